/*
 * Finds a version number and formats it. GetModuleVersion tries the process settings first, parsed
 * by SetFromText, and for the null module falls back on a note in the main executable's loaded
 * image, which SearchMainProgram finds through the loader's list of objects. The result lands in
 * m_parts, which VersionString turns into text.
 */
#include <vovoze/imported/EFileVersion.h>

#include <vovoze/support/EProcessSettings.h>

#include <link.h>

#include <cstring>

namespace {

constexpr unsigned int kNoteType = 1;
constexpr char kNoteName[] = "VOVOZE";

struct NoteSearch {
    unsigned int parts[4];
    bool found = false;
};

// Rounds up to a multiple of 4, as 7 to 8. Sizes within 3 of 2^32 wrap round to 0, which the
// caller detects.
unsigned int Align4(unsigned int size) { return (size + 3u) & ~3u; }

// Looks through the note segments of the first object that the loader lists: the main program.
int SearchMainProgram(dl_phdr_info* info, size_t, void* data)
{
    auto* search = static_cast<NoteSearch*>(data);
    for (unsigned int i = 0; i < info->dlpi_phnum && !search->found; ++i) {
        ElfW(Phdr) const& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_NOTE) continue;
        // Segment addresses are relative to where the loader placed the object, hence the sum.
        auto const* at = reinterpret_cast<unsigned char const*>(info->dlpi_addr + segment.p_vaddr);
        std::size_t left = segment.p_memsz;
        // A note starts with three 32-bit numbers, 12 bytes: name size, description size and type.
        while (left >= 12) {
            unsigned int header[3];
            std::memcpy(header, at, sizeof header);
            std::size_t nameSpace = Align4(header[0]);
            std::size_t descSpace = Align4(header[1]);
            // The first two tests catch a wrapped Align4, the third a note that runs past its
            // segment. Either way the rest of this segment is given up.
            if (nameSpace < header[0] || descSpace < header[1] || 12 + nameSpace + descSpace > left) break;
            unsigned char const* name = at + 12;
            unsigned char const* desc = name + nameSpace;
            if (header[2] == kNoteType && header[0] == sizeof kNoteName && header[1] == 16 &&
                std::memcmp(name, kNoteName, sizeof kNoteName) == 0) {
                std::memcpy(search->parts, desc, sizeof search->parts);
                search->found = true;
                break;
            }
            // Other notes are stepped over with their padding.
            at += 12 + nameSpace + descSpace;
            left -= 12 + nameSpace + descSpace;
        }
    }
    return 1;  // only the first object
}

}  // namespace

EFileVersion::EFileVersion() = default;

EFileVersion::~EFileVersion() = default;

bool EFileVersion::GetModuleVersion(HINSTANCE module)
{
    std::memset(m_parts, 0, sizeof m_parts);
    if (module) return SetFromText(EProcessSettings::Get("Module.Version"));
    // Text that does not parse counts as absent, and the search goes on to the note.
    if (SetFromText(EProcessSettings::Get("App.Version"))) return true;
    NoteSearch search;
    dl_iterate_phdr(&SearchMainProgram, &search);
    if (search.found) std::memcpy(m_parts, search.parts, sizeof m_parts);
    return search.found;
}

Chaine EFileVersion::VersionString(unsigned long format) const
{
    unsigned int count = (format >= 1 && format <= 3) ? static_cast<unsigned int>(format) : 4;
    Chaine text = Chaine::FromUInt64(m_parts[0]);
    for (unsigned int i = 1; i < count; ++i) {
        text += '.';
        text += Chaine::FromUInt64(m_parts[i]);
    }
    return text;
}

bool EFileVersion::SetFromText(Chaine const& text)
{
    // Parsed into a local array, so m_parts changes only once the whole text is accepted.
    unsigned int parts[4] = {0, 0, 0, 0};
    char const* p = text.c_str();
    char const* end = p + text.Length();
    if (p == end) return false;
    for (unsigned int i = 0;; ++i) {
        // Refuses a fifth part, and a dot with no digit after it, as in "1." or "1..2".
        if (i == 4 || p == end || *p < '0' || *p > '9') return false;
        unsigned long long value = 0;
        while (p != end && *p >= '0' && *p <= '9') {
            value = value * 10 + static_cast<unsigned int>(*p - '0');
            // Tested after each digit, so the 64-bit value cannot overflow however long the number
            // is.
            if (value > 0xFFFFFFFFull) return false;
            ++p;
        }
        parts[i] = static_cast<unsigned int>(value);
        if (p == end) break;
        if (*p != '.') return false;
        ++p;
    }
    std::memcpy(m_parts, parts, sizeof m_parts);
    return true;
}
