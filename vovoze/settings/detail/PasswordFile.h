// The files that keep one protected password beside plain texts (the Internet backup settings
// and the web identity): one reader and one writer, driven by the file's layout.
#pragma once

#include <vovoze/support/Chaine.h>

#include <functional>
#include <span>

namespace vovoze::detail {

// One child of the root, in the file's order: its name, and whether it holds the protected
// password (64 hexadecimal digits) rather than plain text.
struct PasswordFileField {
    char const* name;
    bool password;
};

// What tells one kind of file from another.
struct PasswordFileLayout {
    char const* root;        // the root element written (not checked on reading)
    char const* keySetting;  // the key text's setting, and its built-in value
    char const* keyDefault;
    std::span<PasswordFileField const> fields;
};

// Recovers a password stored in a form older than the 64 digits; given the stored text.
using EarlierPasswordForm = std::function<Chaine(Chaine&)>;

// Reads the file `fileName` of the settings folder into `values` (one per field, in the
// layout's order), each from the last child of its name, empty when missing. An empty password
// element is the empty password; a text that is not 64 digits goes to `earlier` when one is
// given. On failure, false with the reason recorded, and `values` untouched.
bool ReadPasswordFile(PasswordFileLayout const& layout, Chaine const& fileName, std::span<Chaine> values,
                      EarlierPasswordForm const& earlier = {});

// Writes `values` (one per field) as the file `fileName` of the settings folder, replacing it
// atomically. On failure (a password too long to protect, a folder that cannot be written, no
// space left), false with the reason recorded, and the old file untouched.
bool WritePasswordFile(PasswordFileLayout const& layout, Chaine const& fileName, std::span<Chaine const> values);

}  // namespace vovoze::detail
