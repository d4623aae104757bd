#include <vovoze/settings/detail/SettingsTree.h>

#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/imported/EInetException.h>
#include <vovoze/imported/EVariant.h>
#include <vovoze/input/EXMLReader.h>
#include <vovoze/model/EXMLElement.h>
#include <vovoze/output/EXMLOptimizeFOStream.h>
#include <vovoze/settings/detail/SettingsFile.h>

namespace vovoze::detail {

namespace {

constexpr unsigned int kLast = 0xFFFFFFFFu;
constexpr EInetEncodedBuffer::eType kSettingsEncoding = static_cast<EInetEncodedBuffer::eType>(4);
constexpr unsigned long kIndented = 0;

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether the reader, which trims text and folds runs of white space into one space, would
// change `text`.
bool NeedsPreservedSpace(Chaine const& text)
{
    unsigned int const n = text.Length();
    if (n == 0) return false;
    if (IsXmlSpace(text[0]) || IsXmlSpace(text[n - 1])) return true;
    for (unsigned int i = 0; i < n; ++i) {
        if (text[i] != ' ' && IsXmlSpace(text[i])) return true;
        if (text[i] == ' ' && text[i + 1] == ' ') return true;
    }
    return false;
}

}  // namespace

bool ReadSettingsTree(EXMLReader& reader, Chaine const& path)
{
    EInetChaineIStream bytes(ReadSettingsBytes(path));
    reader.Read(&bytes, static_cast<EInetEncodedBuffer::eType>(0));
    return reader.HasData();
}

EVariant const* LastChildValue(EXMLElement const& root, Chaine const& name)
{
    if (!root.Exist(name, 0)) return nullptr;
    return &root.Sub(name, kLast).Value();
}

void SetChild(EXMLElement& root, Chaine const& name, EVariant const& value)
{
    EXMLElement& child = root[name];
    EXMLData::AffectVariant(child.Value(), value);
    // Values with white space that reading would fold keep it (a user name or an address
    // with an odd space must come back as it was).
    if (NeedsPreservedSpace(child.Value().AsChaine())) child.SetAttrib(Chaine("xml:space"), "preserve");
}

void WriteSettingsTree(EXMLReader const& reader, Chaine const& path)
{
    // The document is made in memory first, so that nothing touches the disk before it is whole.
    EInetChaineOStream bytes(kSettingsEncoding);
    {
        EXMLOptimizeFOStream format(bytes, kIndented);
        if (!reader.Write(&format, false)) throw EInetException("No settings to write");
        format.End();
    }
    bytes.End();
    ReplaceFile(path, bytes.Text());
}

}  // namespace vovoze::detail
