// QORWebIdentFile: the user's web identity, "QORWebIdent.xml" in the settings folder.
//
// The file is a Windows-1252 XML document with the root "IWebIdent" and the children Password
// (the password protected under the key text Crypt.WebIdentKey, as 64 upper-case hexadecimal
// digits) and Username, in this order. On reading, the root's name is not checked, the last
// child of a name counts, and a missing child, or an empty Password, gives the empty text. A
// Password that is not exactly 64 hexadecimal digits is taken for the earlier stored form:
// Base64 of the password with the case of its ASCII letters swapped.
//
// Every read and write handles the whole file. A write replaces the file atomically (mode
// 0600); new files always hold the protected form. Errors are not thrown: ReadTo and WriteFrom
// return false, and a failed ReadTo leaves the holder as it was. No locks: callers that share
// the file serialise calls.
#pragma once

#include <vovoze/support/Chaine.h>
#include <vovoze/support/Export.h>

class QORWebIdent;

class VOVOZE_API QORWebIdentFile {
public:
    // The name is kept, copied and assigned, but the file is always the one in the settings
    // folder.
    QORWebIdentFile(Chaine const& fileName = Chaine());
    QORWebIdentFile(QORWebIdentFile const& other);
    QORWebIdentFile& operator=(QORWebIdentFile const& other);
    ~QORWebIdentFile();

    // Reads the file: SetPassword, then SetUsername. True when the file was read.
    bool ReadTo(QORWebIdent& identity) const;
    // Writes the holder's password and user name. False, leaving the previous file as it was,
    // when the password is too long for its protected form or on any file error.
    bool WriteFrom(QORWebIdent const& identity) const;

    // The name given to the constructor.
    Chaine const& FileName() const noexcept { return m_fileName; }

protected:
    // "QORWebIdent.xml".
    Chaine GetDefaultFileName() const;

private:
    // The password held in the earlier stored form `text` (left unchanged): Base64-decoded,
    // then the case of its ASCII letters swapped.
    Chaine Deryptage(Chaine& text) const;

    Chaine m_fileName;
};
