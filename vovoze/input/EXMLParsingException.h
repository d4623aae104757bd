// EXMLParsingException: an error found in an XML document, named by a message id of the
// library's string table, with the line and column where it was found.
#pragma once

#include <vovoze/imported/EInetException.h>
#include <vovoze/imported/EInetStream.h>
#include <vovoze/support/Export.h>

class VOVOZE_API EXMLParsingException : public EInetException {
public:
    // The message is the text of string `id` of `module` (the library passes its own handle,
    // VovozeModuleHandle()); line and column are copied from `position`.
    EXMLParsingException(unsigned int id, HINSTANCE module, EInetStreamPosition const& position);
    // The same with the position pointed to; a null pointer gives line 0, column 0.
    EXMLParsingException(unsigned int id, HINSTANCE module, EInetStreamPosition const* position);
    EXMLParsingException(EXMLParsingException const& other);
    EXMLParsingException& operator=(EXMLParsingException const& other);
    ~EXMLParsingException() override;

    // Where the error was found.
    EInetStreamPosition const& Position() const noexcept { return m_position; }

protected:
    // Replaces the message with template 28100 (found through the chain of resource modules)
    // filled with the stored line, the stored column and `text`, each placeholder by its role,
    // whatever order the template of the resource language gives them.
    void SetMsg(Chaine const& text);

private:
    EInetStreamPosition m_position;
};
