// EInetException: the base of every exception the library throws or passes on. It carries a
// message text (and, when built from a string id, that id). Thrown by value.
#pragma once

#include <vovoze/imported/Platform.h>
#include <vovoze/support/Chaine.h>
#include <vovoze/support/Export.h>

#include <exception>

// Receives the messages that DisplayMsg shows; by default they go to standard error.
using EMessageDisplayHandler = void (*)(HWND window, Chaine const& message);

class VOVOZE_API EInetException : public std::exception {
public:
    EInetException();
    explicit EInetException(Chaine const& message);
    explicit EInetException(char const* message);
    // The message is the text of string `id` of `module` in the resource language; an id the
    // module lacks gives a message naming the id.
    EInetException(unsigned int id, HINSTANCE module);
    EInetException(EInetException const& other);
    EInetException& operator=(EInetException const& other);
    ~EInetException() override;

    Chaine const& Message() const noexcept { return m_message; }
    // The string id the message came from, 0 when it was given as text.
    unsigned int MessageId() const noexcept { return m_id; }
    char const* what() const noexcept override { return m_message.c_str(); }

    // Shows the message (hands it to the display handler; there is no window here).
    virtual void DisplayMsg(HWND window) const;

    static void SetDisplayHandler(EMessageDisplayHandler handler);

protected:
    void SetMessage(Chaine const& message) { m_message = message; }

private:
    Chaine m_message;
    unsigned int m_id = 0;
};
