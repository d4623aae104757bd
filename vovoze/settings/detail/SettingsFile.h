// Pieces shared by the settings files: where a file lives, how its password is stored, and how
// a file is replaced without ever leaving a damaged one behind.
#pragma once

#include <vovoze/support/Chaine.h>

namespace vovoze::detail {

// Names and built-in values of the key texts under which each kind of file protects its
// password (process-wide settings, so that a host can choose its own).
inline constexpr char kProxyKeySetting[] = "Crypt.ProxyKey";
inline constexpr char kProxyKeyDefault[] = "Px7#kQ2!mZ";  // 10 characters
inline constexpr char kSaveInetKeySetting[] = "Crypt.SaveInetKey";
inline constexpr char kSaveInetKeyDefault[] = "Sv4$Inet-9rT&bK2w";  // 17 characters
inline constexpr char kWebIdentKeySetting[] = "Crypt.WebIdentKey";
inline constexpr char kWebIdentKeyDefault[] = "Wi8@Ident#3qLx5v";  // 16 characters

// The key text of a kind of file: the setting `name`, or `builtIn` when it is not set.
Chaine KeyText(char const* name, char const* builtIn);

// `folder` and `name` joined with "/" (none when the folder is empty or already ends with
// one), then normalised.
Chaine JoinPath(Chaine const& folder, Chaine const& name);

// Lexical normalisation: repeated "/" and "." steps dropped, ".." steps resolved against the
// step before them ("/.." stays "/"; leading ".." of a relative path are kept). An empty
// result is ".".
Chaine NormalisePath(Chaine const& path);

// The path of `fileName` in the settings folder; `forWriting` creates the folder.
Chaine SettingsFilePath(Chaine const& fileName, bool forWriting);

// The 64 upper-case hexadecimal digits of `password` protected under `key`.
// Throws EInetException when the protected form cannot hold the password.
Chaine ProtectPassword(Chaine const& password, Chaine const& key);

// The password held by `digits` under `key`: up to 32 bytes are read from pairs of digits
// (either case; a character that is not a digit counts as 0; an odd last digit is ignored),
// the rest of the 32 bytes being zero.
Chaine RevealPassword(Chaine const& digits, Chaine const& key);

// True when `text` is exactly 64 hexadecimal digits (either case).
bool IsProtectedForm(Chaine const& text);

// The largest settings file that is read.
inline constexpr long long kMaxSettingsFileSize = 1024 * 1024;

// The bytes of the settings file at `path`, read only when it is safe to: a regular file
// (opened without blocking, so that a FIFO or a device in its place is refused, not waited on)
// of at most kMaxSettingsFileSize bytes, owned by the caller or root and writable by nobody
// else, in a folder of which the same holds. Throws EInetException saying why otherwise.
Chaine ReadSettingsBytes(Chaine const& path);

// Records why the calling thread's settings operation failed and returns false; and forgets
// it when an operation starts (see LastSettingsFileError).
bool SettingsFailure(Chaine const& reason);
void ClearSettingsFailure() noexcept;

// Replaces the file at `path` by `bytes`: they are written to a new file (mode 0600) in the
// same folder, flushed to disk and renamed over `path`, so that readers see the old file or
// the new one, never a part. Throws EInetException (the old file untouched) on any failure.
void ReplaceFile(Chaine const& path, Chaine const& bytes);

}  // namespace vovoze::detail
