// Asking the memory ahead for the parts of a tree that writing its children reads.
//
// A tree built by calls holds each element's name, value, attribute table, attribute texts and
// level of children in small blocks of their own, spread over the heap: met one after the other
// as the writer reaches them, each is a wait for the memory. The writer walks the children of a
// level in order, so it knows what comes next: before writing child `next` it asks for the
// element records a few siblings ahead, for the blocks those records point to two siblings
// ahead (the records have arrived by then), and for the texts the attribute tables point to one
// sibling ahead (the tables have arrived by then). These are hints only: nothing is read that
// the walk would not read itself a moment later, and nothing changes what is written.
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
// Attribute texts asked for per element (the first ones: most elements have a few).
inline constexpr unsigned int kPrefetchAttributes = 4;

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

// The texts an element's attribute table points to (the table asked for before).
[[gnu::always_inline]] inline void PrefetchAttributeTexts(EXMLElement const& element) noexcept
{
    FNamedArray<EVariant> const& attributes = element.Attributes();
    unsigned int const count = attributes.Size();
    for (unsigned int i = 0; i < count && i < kPrefetchAttributes; ++i) {
        PrefetchText(attributes.NameAt(i));
        if (Chaine const* text = attributes.ValueAt(i).TextIfText()) PrefetchText(*text);
    }
}

// Before child `next` of `children[0..count)` is written.
[[gnu::always_inline]] inline void PrefetchAhead(EXMLElement const* children, unsigned int next,
                                                 unsigned int count) noexcept
{
    if (next + kPrefetchRecords < count) {
        char const* record = reinterpret_cast<char const*>(children + next + kPrefetchRecords);
        __builtin_prefetch(record);
        __builtin_prefetch(record + sizeof(EXMLElement) - 1);
    }
    if (next + kPrefetchBlocks < count) PrefetchBlocks(children[next + kPrefetchBlocks]);
    if (next + kPrefetchTexts < count) PrefetchAttributeTexts(children[next + kPrefetchTexts]);
}

// Before the first child of a level is written: what PrefetchAhead would have asked for by then.
[[gnu::always_inline]] inline void PrefetchLevel(EXMLElement const* children, unsigned int count) noexcept
{
    for (unsigned int i = 0; i < count && i < kPrefetchRecords; ++i) {
        char const* record = reinterpret_cast<char const*>(children + i);
        __builtin_prefetch(record);
        __builtin_prefetch(record + sizeof(EXMLElement) - 1);
    }
    for (unsigned int i = 0; i < count && i < kPrefetchBlocks; ++i) PrefetchBlocks(children[i]);
    for (unsigned int i = 0; i < count && i < kPrefetchTexts; ++i) PrefetchAttributeTexts(children[i]);
}

}  // namespace vovoze::detail
