// Holders of settings that the settings files keep: ESaveInetConfig (the Internet backup's
// password and contact mail) and QORWebIdent (the user's web identity). Values; the fields are
// public and may be read directly.
#pragma once

#include <vovoze/support/Chaine.h>
#include <vovoze/support/Export.h>

class VOVOZE_API ESaveInetConfig {
public:
    ESaveInetConfig();
    ESaveInetConfig(ESaveInetConfig const& other);
    ESaveInetConfig& operator=(ESaveInetConfig const& other);
    virtual ~ESaveInetConfig();

    void SetPassword(Chaine const& password) { m_password = password; }
    void SetMail(Chaine const& mail) { m_mail = mail; }
    Chaine const& GetPassword() const noexcept { return m_password; }
    Chaine const& GetMail() const noexcept { return m_mail; }

    Chaine m_password;
    Chaine m_mail;  // the contact mail address
};

class VOVOZE_API QORWebIdent {
public:
    QORWebIdent();
    QORWebIdent(QORWebIdent const& other);
    QORWebIdent& operator=(QORWebIdent const& other);
    virtual ~QORWebIdent();

    void SetUsername(Chaine const& userName) { m_userName = userName; }
    void SetPassword(Chaine const& password) { m_password = password; }
    Chaine const& GetUsername() const noexcept { return m_userName; }
    Chaine const& GetPassword() const noexcept { return m_password; }

    Chaine m_userName;
    Chaine m_password;
};
