// The texts of a tree being read, carved from the tree's arena (BlockArena) rather than one
// allocation each. Such a string behaves as any other: copies share it, a change of a shared one
// copies it to the heap, a text that outgrows its piece moves to the heap, and it may be dropped
// on any thread. Its piece is one owner of the arena, so the arena lives as long as the last
// string or level carved from it, whatever became of the tree.
#pragma once

#include <vovoze/support/Chaine.h>
#include <vovoze/support/detail/BlockArena.h>

#include <cstddef>
#include <cstring>
#include <string_view>

namespace vovoze::detail {

struct ArenaText {
    // The longest text carved from an arena: a longer one costs little to allocate beside its
    // copy, and would leave more of a block unused when it does not fit.
    static constexpr unsigned int kLongest = 1024;
    // A copy of `length` bytes (1 to kLongest) of `text`, carved from `arena`. (Defined with
    // Chaine, whose own small functions it then uses inline.)
    static Chaine Copy(BlockArena& arena, char const* text, unsigned int length);
    // Makes `target` such a copy; its old buffer is released.
    static void Assign(Chaine& target, BlockArena& arena, char const* text, unsigned int length);
    // Whether the buffer of `text` was carved from an arena.
    static bool IsCarved(Chaine const& text) noexcept { return text.Rep()->arena != 0; }
    // The arena that a text of `length` bytes for the tree being built is carved from: that of
    // the tree being built on this thread; null when none is, or the text is empty or longer
    // than kLongest (it is then made as any string).
    static BlockArena* ArenaFor(std::size_t length) noexcept
    {
        BlockArena* arena = BlockArena::Building();
        return arena && length && length <= kLongest ? arena : nullptr;
    }

    // The buffer a copy of the string whose buffer is `data` (not the empty one) holds. A string
    // carved from an arena is copied to the heap, unless a tree is being built on this thread
    // (the builder's own copies, which the tree keeps): a string kept from a tree must not keep
    // the whole tree's arena alive. Should the heap refuse, the copy shares the carved buffer.
    // Any other buffer is shared, its count raised.
    static char* Shared(char* data) noexcept;

private:
    // The buffer of such a copy, counted once.
    static char* Carve(BlockArena& arena, char const* text, unsigned int length);
};

// A copy of `text` for the tree being built on this thread (BlockArena::Building): carved from
// its arena when a tree is being built (ArenaFor), else on the heap as any string.
inline Chaine TreeText(std::string_view text)
{
    if (BlockArena* arena = ArenaText::ArenaFor(text.size()))
        return ArenaText::Copy(*arena, text.data(), static_cast<unsigned int>(text.size()));
    return Chaine(text);
}

// Makes `target` a copy of `text` for the tree being built on this thread: carved from its arena
// when a tree is being built; else in `target`'s own buffer when it is unshared and large enough
// (a string filled again and again keeps its buffer), or a new one on the heap.
inline void SetTreeText(Chaine& target, std::string_view text)
{
    unsigned int const length = static_cast<unsigned int>(text.size());
    if (BlockArena* arena = ArenaText::ArenaFor(length))
        ArenaText::Assign(target, *arena, text.data(), length);
    else if (length)
        // (The old text is copied only into a new buffer of a shared or empty string.)
        std::memcpy(target.GetBufferSetLength(length), text.data(), length);
    else
        target.Truncate(0);
}

// Makes `target` hold `text` for the tree being built on this thread: a copy carved from its
// arena when a tree is being built, else `text` itself, shared. A caller that fills one string
// again and again keeps its buffer for the next text while the tree takes a copy.
inline void SetForTree(Chaine& target, Chaine const& text)
{
    if (BlockArena* arena = ArenaText::ArenaFor(text.Length()))
        ArenaText::Assign(target, *arena, text.c_str(), text.Length());
    else
        target = text;
}

}  // namespace vovoze::detail
