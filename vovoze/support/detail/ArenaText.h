// The texts of a tree being read, carved from the tree's arena (BlockArena) rather than one
// allocation each. Such a string behaves as any other: copies share it, a change of a shared one
// copies it to the heap, a text that outgrows its piece moves to the heap, and it may be dropped
// on any thread. Its piece is one owner of the arena, so the arena lives as long as the last
// string or level carved from it, whatever became of the tree.
#pragma once

#include <vovoze/support/Chaine.h>
#include <vovoze/support/detail/BlockArena.h>

#include <string_view>

namespace vovoze::detail {

struct ArenaText {
    // The longest text carved from an arena: a longer one costs little to allocate beside its
    // copy, and would leave more of a block unused when it does not fit.
    static constexpr unsigned int kLongest = 1024;
    // A copy of `length` bytes (1 to kLongest) of `text`, carved from `arena`.
    static Chaine Copy(BlockArena& arena, char const* text, unsigned int length);
    // Whether the buffer of `text` was carved from an arena.
    static bool IsCarved(Chaine const& text) noexcept { return text.Rep()->arena != 0; }
};

// A copy of `text` for the tree being built on this thread (BlockArena::Building): carved from
// its arena when a tree is being built, else on the heap as any string.
inline Chaine TreeText(std::string_view text)
{
    unsigned int const length = static_cast<unsigned int>(text.size());
    if (BlockArena* arena = BlockArena::Building(); arena && length && text.size() <= ArenaText::kLongest)
        return ArenaText::Copy(*arena, text.data(), length);
    return Chaine(text);
}

// `text` for the tree being built on this thread: a copy carved from its arena when a tree is
// being built, else `text` itself, shared. A caller that fills one string again and again keeps
// its buffer for the next text while the tree takes a copy.
inline Chaine ForTree(Chaine const& text)
{
    if (BlockArena* arena = BlockArena::Building(); arena && !text.IsEmpty() && text.Length() <= ArenaText::kLongest)
        return ArenaText::Copy(*arena, text.c_str(), text.Length());
    return text;
}

}  // namespace vovoze::detail
