// Processing instructions: EXMLPI (a target and a data text), EXMLPIStylesheet (the
// "xml-stylesheet" instruction, its data computed from href, type and encoding) and EXMLPIList
// (the ordered instructions an element holds).
//
// The XML declaration is not an instruction of this model; the document writer produces it.
// Everything here is a value: copies share storage until changed (plain share counts, one thread
// at a time). Nothing here throws, except for memory exhaustion.
#pragma once

#include <vovoze/imported/EInetEncodedBuffer.h>
#include <vovoze/support/Chaine.h>
#include <vovoze/support/Export.h>
#include <vovoze/support/PTableau.h>

class VOVOZE_API EXMLPI {
public:
    // An instruction with an empty target and empty data (what EXMLPIList extends itself with).
    EXMLPI();
    // An instruction written `<?target data?>`; the data is written without escaping.
    EXMLPI(Chaine const& target, Chaine const& data);
    EXMLPI(EXMLPI const& other);
    EXMLPI& operator=(EXMLPI const& other);
    virtual ~EXMLPI();

    Chaine const& Target() const noexcept { return m_target; }
    Chaine const& Data() const noexcept { return m_data; }
    // Replaces the data; the target never changes except by assignment.
    EXMLPI& SetData(Chaine const& data);

protected:
    Chaine m_target;
    Chaine m_data;
};

// The "xml-stylesheet" instruction. Its data is always `href="..." type="..."`, followed by
// ` charset="..."` when an encoding is set; href and type are inserted without escaping.
class VOVOZE_API EXMLPIStylesheet : public EXMLPI {
public:
    // SetSheet(href, type), then the encoding (0 for none).
    explicit EXMLPIStylesheet(Chaine const& href, Chaine type = Chaine(),
                              EInetEncodedBuffer::eType encoding = EInetEncodedBuffer::eDetect);
    EXMLPIStylesheet(EXMLPIStylesheet const& other);
    EXMLPIStylesheet& operator=(EXMLPIStylesheet const& other);
    ~EXMLPIStylesheet() override;

    // Stores href and type; an empty type is guessed from the href ("text/css" when it contains
    // ".css" in any case, else "text/xsl" when it contains ".xsl", else left empty).
    EXMLPIStylesheet& SetSheet(Chaine const& href, Chaine type);
    // Stores the encoding named in the charset pseudo-attribute (0 for none).
    EXMLPIStylesheet& SetEncoding(EInetEncodedBuffer::eType encoding);

    Chaine const& Href() const noexcept { return m_href; }
    Chaine const& Type() const noexcept { return m_type; }
    EInetEncodedBuffer::eType Encoding() const noexcept { return m_encoding; }

private:
    // Recomputes the data from href, type and encoding (hides EXMLPI::SetData: the data of a
    // stylesheet is never set directly).
    void SetData();

    Chaine m_href;
    Chaine m_type;
    EInetEncodedBuffer::eType m_encoding;
};

// The instructions of one element, in insertion order. Targets are compared without regard to
// case. No storage until the first instruction is added; copies share it until changed.
class VOVOZE_API EXMLPIList {
public:
    EXMLPIList();
    EXMLPIList(EXMLPIList const& other);
    EXMLPIList& operator=(EXMLPIList const& other);
    virtual ~EXMLPIList();

    // Appends a copy of an instruction (a stylesheet is kept as its target and data).
    EXMLPIList& Add(Chaine const& target, Chaine const& data);
    EXMLPIList& Add(EXMLPI const& pi);

    unsigned int Size() const noexcept { return m_items.Size(); }
    // Number of instructions with that target (case-insensitive).
    unsigned int Size(Chaine const& target) const;
    bool Exist(Chaine const& target) const;
    bool IsEmpty() const noexcept { return m_items.IsEmpty(); }
    // The instructions in list order, for range-for. The non-const form first gives the list
    // storage of its own (when it has any), so that changes made through it stay in this list;
    // adding an instruction ends a range's validity.
    EXMLPI const* begin() const noexcept { return m_items.begin(); }
    EXMLPI const* end() const noexcept { return m_items.end(); }
    EXMLPI* begin() { return m_items.IsEmpty() ? nullptr : m_items.Items().data(); }
    EXMLPI* end() { return m_items.IsEmpty() ? nullptr : m_items.Items().data() + m_items.Size(); }
    // Removes every instruction (and drops the storage).
    void Clear() noexcept { m_items.RemoveAll(); }

    // The instruction at `position`; at or past the end, the list is first extended with empty
    // instructions up to `position + 1` entries. 0xFFFFFFFF is the last instruction (an empty
    // list first gets one empty instruction).
    EXMLPI& operator[](unsigned int position);
    // The instruction at `position` (0xFFFFFFFF: the last); past the end, or 0xFFFFFFFF on an
    // empty list, gives the shared empty instruction.
    EXMLPI const& operator[](unsigned int position) const;
    // The index-th instruction (list order) whose target equals `target` without regard to case.
    // When there is none: the const form gives the shared empty instruction (empty target and
    // data); the non-const form gives a scratch instruction of the calling thread, emptied each
    // time it is handed out, so that writes to it change no list and no other caller.
    EXMLPI& Get(Chaine const& target, unsigned int index);
    EXMLPI const& Get(Chaine const& target, unsigned int index) const;
    EXMLPI& operator[](Chaine const& target) { return Get(target, 0); }
    EXMLPI const& operator[](Chaine const& target) const { return Get(target, 0); }

    // The shared empty instruction handed out by the const lookups of a missing instruction.
    static EXMLPI const& EmptyPI() noexcept;

private:
    // Position of the index-th instruction with that target, or -1.
    int Find(Chaine const& target, unsigned int index) const;

    PTableau<EXMLPI> m_items;
};
