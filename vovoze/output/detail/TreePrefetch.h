// Asking the memory ahead for the parts of a tree that writing its children reads.
//
// A tree built by calls holds each element's name, value, attribute table, attribute texts and
// level of children in small blocks of their own, spread over the heap: met one after the other
// as the writer reaches them, each is a wait for the memory. The writer walks the children of a
// level in order, so it knows what comes next: before writing child `next` it asks, at falling
// distances ahead, for the element records, then for the blocks those records point to (the
// records have arrived by then), then for the attribute texts and the records of the element's
// first children, then for those children's blocks: each stage reads only what an earlier
// stage asked for. These are hints only: nothing is read that the walk would not read itself a
// moment later, and nothing changes what is written.
#pragma once

#include <vovoze/imported/EVariant.h>
#include <vovoze/model/EXMLElement.h>
#include <vovoze/support/Chaine.h>
#include <vovoze/support/FNamedArray.h>

namespace vovoze::detail {

// How far ahead of the child being written each part is asked for.
inline constexpr unsigned int kPrefetchRecords = 8;
inline constexpr unsigned int kPrefetchBlocks = 4;
inline constexpr unsigned int kPrefetchTexts = 2;
inline constexpr unsigned int kPrefetchChildBlocks = 1;
// Attribute texts asked for per element (the first ones: most elements have a few).
inline constexpr unsigned int kPrefetchAttributes = 4;
// Children of an element whose records and blocks are asked for with the element's (a small
// level is written right after its element's start tag, too soon for its own walk to ask for
// them in time).
inline constexpr unsigned int kPrefetchChildren = 4;

// A text's length (held just before its bytes) and its first bytes.
[[gnu::always_inline]] inline void PrefetchText(Chaine const& text) noexcept
{
    char const* bytes = text.c_str();
    __builtin_prefetch(bytes - sizeof(unsigned int));
    __builtin_prefetch(bytes);
}

// The blocks an element's record points to: name, value text, attribute table, level.
[[gnu::always_inline]] inline void PrefetchBlocks(EXMLElement const& element) noexcept
{
    PrefetchText(element.Name());
    if (Chaine const* text = element.Value().TextIfText()) PrefetchText(*text);
    FNamedArray<EVariant> const& attributes = element.Attributes();
    if (attributes.HasStorage()) {
        char const* entries = reinterpret_cast<char const*>(&attributes.NameAt(0));
        __builtin_prefetch(entries - 16);  // the table's size, just before its entries
        __builtin_prefetch(entries + 48);
    }
    if (void const* level = element.LevelAddress()) {
        __builtin_prefetch(level);
        __builtin_prefetch(static_cast<char const*>(level) + 64);
    }
}

// An element record: its first and last bytes.
[[gnu::always_inline]] inline void PrefetchRecord(EXMLElement const* element) noexcept
{
    char const* record = reinterpret_cast<char const*>(element);
    __builtin_prefetch(record);
    __builtin_prefetch(record + sizeof(EXMLElement) - 1);
}

// The texts an element's attribute table points to and its first children's records (the table
// and the level asked for before).
[[gnu::always_inline]] inline void PrefetchTexts(EXMLElement const& element) noexcept
{
    FNamedArray<EVariant> const& attributes = element.Attributes();
    unsigned int const count = attributes.Size();
    for (unsigned int i = 0; i < count && i < kPrefetchAttributes; ++i) {
        PrefetchText(attributes.NameAt(i));
        if (Chaine const* text = attributes.ValueAt(i).TextIfText()) PrefetchText(*text);
    }
    if (element.LevelAddress()) {
        EXMLElement::ChildRange<EXMLElement const> const children = element.Children();
        for (unsigned int i = 0; i < children.size() && i < kPrefetchChildren; ++i)
            PrefetchRecord(children.begin() + i);
    }
}

// The blocks of an element's first children (their records asked for before).
[[gnu::always_inline]] inline void PrefetchChildBlocks(EXMLElement const& element) noexcept
{
    if (!element.LevelAddress()) return;
    EXMLElement::ChildRange<EXMLElement const> const children = element.Children();
    for (unsigned int i = 0; i < children.size() && i < kPrefetchChildren; ++i) PrefetchBlocks(children.begin()[i]);
}

// Before child `next` of `children[0..count)` is written.
[[gnu::always_inline]] inline void PrefetchAhead(EXMLElement const* children, unsigned int next,
                                                 unsigned int count) noexcept
{
    if (next + kPrefetchRecords < count) PrefetchRecord(children + next + kPrefetchRecords);
    if (next + kPrefetchBlocks < count) PrefetchBlocks(children[next + kPrefetchBlocks]);
    if (next + kPrefetchTexts < count) PrefetchTexts(children[next + kPrefetchTexts]);
    if (next + kPrefetchChildBlocks < count) PrefetchChildBlocks(children[next + kPrefetchChildBlocks]);
}

// Before the first child of a level is written: what PrefetchAhead would have asked for by then.
[[gnu::always_inline]] inline void PrefetchLevel(EXMLElement const* children, unsigned int count) noexcept
{
    for (unsigned int i = 0; i < count && i < kPrefetchRecords; ++i) PrefetchRecord(children + i);
    for (unsigned int i = 0; i < count && i < kPrefetchBlocks; ++i) PrefetchBlocks(children[i]);
    for (unsigned int i = 0; i < count && i < kPrefetchTexts; ++i) PrefetchTexts(children[i]);
    for (unsigned int i = 0; i < count && i < kPrefetchChildBlocks; ++i) PrefetchChildBlocks(children[i]);
}

}  // namespace vovoze::detail
