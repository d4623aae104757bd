// ESaveInetFile: the Internet backup settings, "SaveInet.xml" in the settings folder.
//
// The file is a Windows-1252 XML document with the root "INetSave" and the children Password
// (the password protected under the key text Crypt.SaveInetKey, as 64 upper-case hexadecimal
// digits) and ContactMail, in this order. On reading, the root's name is not checked, the last
// child of a name counts, and a missing child, or an empty Password, gives the empty text.
//
// Every read and write handles the whole file. A write replaces the file atomically (mode
// 0600). Errors are not thrown: ReadTo and WriteFrom return false, and a failed ReadTo leaves
// the holder as it was. No locks: callers that share the file serialise calls.
#pragma once

#include <vovoze/support/Chaine.h>
#include <vovoze/support/Export.h>

class ESaveInetConfig;

class VOVOZE_API ESaveInetFile {
public:
    // The name is kept, copied and assigned, but the file is always the one in the settings
    // folder.
    ESaveInetFile(Chaine const& fileName = Chaine());
    ESaveInetFile(ESaveInetFile const& other);
    ESaveInetFile& operator=(ESaveInetFile const& other);
    ~ESaveInetFile();

    // Reads the file: SetPassword, then SetMail. True when the file was read.
    bool ReadTo(ESaveInetConfig& config) const;
    // Writes the holder's password and contact mail. False, leaving the previous file as it
    // was, when the password is too long for its protected form or on any file error.
    bool WriteFrom(ESaveInetConfig const& config) const;

    // The name given to the constructor.
    Chaine const& FileName() const noexcept { return m_fileName; }

protected:
    // "SaveInet.xml".
    Chaine GetDefaultFileName() const;

private:
    Chaine m_fileName;
};
