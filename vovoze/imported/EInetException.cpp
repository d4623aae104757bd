/*
 * Builds an exception's text from a given string or a string resource, and shows it through one
 * handler shared by all exceptions, held in an atomic pointer so that it can be replaced while
 * other threads display.
 */
#include <vovoze/imported/EInetException.h>
#include <vovoze/imported/EResourceModules.h>

#include <atomic>
#include <cstdio>

namespace {

void DisplayOnStandardError(HWND, Chaine const& message)
{
    std::fwrite(message.c_str(), 1, message.Length(), stderr);
    std::fputc('\n', stderr);
}

std::atomic<EMessageDisplayHandler> g_display{&DisplayOnStandardError};

}  // namespace

EInetException::EInetException() = default;

EInetException::EInetException(Chaine const& message) : m_message(message) {}

EInetException::EInetException(char const* message) : m_message(message) {}

EInetException::EInetException(unsigned int id, HINSTANCE module) : m_id(id)
{
    if (!LoadResourceString(module, id, m_message)) m_message = Chaine::Format("Message %u", id);
}

EInetException::EInetException(EInetException const& other) = default;

EInetException& EInetException::operator=(EInetException const& other) = default;

EInetException::~EInetException() = default;

void EInetException::DisplayMsg(HWND window) const { g_display.load()(window, m_message); }

void EInetException::SetDisplayHandler(EMessageDisplayHandler handler)
{
    // A null handler restores the default, so the pointer is never null and DisplayMsg can call it
    // unchecked.
    g_display.store(handler ? handler : &DisplayOnStandardError);
}
