// The texts of a tree being read, carved from the tree's arena (BlockArena) rather than one
// allocation each. Such a string behaves as any other: copies share it, a change of a shared one
// copies it to the heap, a text that outgrows its piece moves to the heap, and it may be dropped
// on any thread. Its piece is one owner of the arena, so the arena lives as long as the last
// string or level carved from it, whatever became of the tree.
#pragma once

#include <vovoze/support/Chaine.h>
#include <vovoze/support/detail/BlockArena.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace vovoze::detail {

struct ArenaText {
    // The longest text carved from an arena: a longer one costs little to allocate beside its
    // copy, and would leave more of a block unused when it does not fit.
    static constexpr unsigned int kLongest = 1024;
    // A copy of `length` bytes (1 to kLongest) of `text`, carved from `arena`.
    static Chaine Copy(BlockArena& arena, char const* text, unsigned int length)
    {
        Chaine result;
        result.m_data = Carve(arena, text, length);
        return result;
    }
    // Makes `target` such a copy; its old buffer is released. (Inline, as the parser gives
    // every attribute value and text of a tree being read through here.)
    static void Assign(Chaine& target, BlockArena& arena, char const* text, unsigned int length)
    {
        char* data = Carve(arena, text, length);
        // The shared empty buffer, the only one whose count is 0, has nothing to release.
        if (__atomic_load_n(&target.Rep()->refs, __ATOMIC_RELAXED) != 0) target.Release();
        target.m_data = data;
    }
    // Makes `target` share the text of `source`, as `target = source` does; inline for the
    // parser's copies of the names it keeps (of heap buffers, most often into an empty string).
    static void Share(Chaine& target, Chaine const& source) noexcept
    {
        char* data = source.m_data;
        if (data == target.m_data) return;
        Chaine::Header* h = source.Rep();
        if (__atomic_load_n(&h->refs, __ATOMIC_RELAXED) == 0 || h->arena) {
            target = source;  // the empty buffer, or an arena's (copied or shared as it decides)
            return;
        }
        __atomic_fetch_add(&h->refs, 1, __ATOMIC_RELAXED);
        if (__atomic_load_n(&target.Rep()->refs, __ATOMIC_RELAXED) != 0) target.Release();
        target.m_data = data;
    }
    // `target`'s buffer for `length` bytes (not 0), as GetBufferSetLength gives it: inline when
    // the string alone holds a buffer large enough, which a string filled again and again does.
    static char* SetLength(Chaine& target, unsigned int length)
    {
        Chaine::Header* h = target.Rep();
        if (length == 0 || !target.Owned() || h->capacity < length) return target.GetBufferSetLength(length);
        h->length = length;
        target.m_data[length] = 0;
        return target.m_data;
    }
    // Shortens `target` to `length` bytes (at most its length), as Truncate does: inline when the
    // string alone holds its buffer.
    static void Shorten(Chaine& target, unsigned int length)
    {
        Chaine::Header* h = target.Rep();
        if (length >= h->length) return;
        if (!target.Owned()) {
            target.Truncate(length);
            return;
        }
        h->length = length;
        target.m_data[length] = 0;
    }
    // Lets go of `count` holds (1 or more) on the buffer whose header is `h` (not the shared
    // empty one), its count just read as `refs`: the last hold frees it, to its arena or to the
    // heap. (A count equal to the holds of its only holder stays so, nobody else holding the
    // buffer to copy it: the sole holder frees without the costlier atomic decrement.)
    static void LetGo(Chaine::Header* h, std::uint32_t refs, std::uint32_t count = 1) noexcept
    {
        if (refs != count && __atomic_fetch_sub(&h->refs, count, __ATOMIC_ACQ_REL) != count) return;
        if (h->arena)
            BlockArena::Of(h, h->arena)->Release();
        else
            std::free(h);
    }

    // The releases of one destruction of a read tree on this thread, made while it lives (the
    // walk that destroys the tree holds one). A text that the tree alone holds, carved from the
    // arena whose releases this thread holds back (BlockArena::Deferring), is only counted, and
    // so is a piece of that arena: they are given back with the arena's deferred releases when
    // this ends. When no arena's releases are held back, those of the first arena met are, from
    // then on (a tree whose top level is too large for its arena). A text held more than once
    // (the name shared by many elements) has its holds gathered here and let go together, in
    // one atomic operation for many holds rather than one each: a few buffers at a time, a
    // buffer that meets the place of one gathered more than once let go at once.
    class Releases {
    public:
        Releases() noexcept : m_deferring(BlockArena::Deferring()) {}
        Releases(Releases const&) = delete;
        Releases& operator=(Releases const&) = delete;
        ~Releases()
        {
            for (Held const& held : m_held)
                if (held.header) LetGo(held.header, __atomic_load_n(&held.header->refs, __ATOMIC_ACQUIRE), held.count);
            if (m_released != 0) BlockArena::CountDeferred(m_released);
            if (m_began) BlockArena::EndDeferring();
        }

        // Ends `text`'s hold on its buffer, as its destructor would; `text` is left as a
        // destroyed string, not to be used again.
        void Drop(Chaine& text) noexcept
        {
            Chaine::Header* h = text.Rep();
            std::uint32_t const refs = __atomic_load_n(&h->refs, __ATOMIC_ACQUIRE);
            if (refs == 0) return;  // the shared empty buffer
            if (refs == 1) {
                if (!h->arena)
                    std::free(h);
                else
                    Piece(*BlockArena::Of(h, h->arena));
                return;
            }
            // (Holds gathered here keep the count above them: it is at least 2 here.)
            Held& held = m_held[(reinterpret_cast<std::uintptr_t>(h) * 0x9E3779B97F4A7C15u) >> (64 - kHeldBits)];
            if (held.header == h) {
                ++held.count;
                return;
            }
            if (held.count > 1) {
                // The place holds a buffer met more than once: it stays, and this one goes now.
                LetGo(h, refs);
                return;
            }
            if (held.header) LetGo(held.header, __atomic_load_n(&held.header->refs, __ATOMIC_ACQUIRE), held.count);
            held = Held{h, 1};
        }
        // One piece of `arena` let go.
        void Piece(BlockArena& arena) noexcept
        {
            if (&arena != m_deferring && !m_deferring && BlockArena::BeginDeferring(arena)) {
                m_deferring = &arena;
                m_began = true;
            }
            if (&arena == m_deferring)
                ++m_released;
            else
                arena.Release();
        }

    private:
        struct Held {
            Chaine::Header* header;
            std::uint32_t count;
        };
        static constexpr unsigned int kHeldBits = 5;
        BlockArena const* m_deferring;
        bool m_began = false;
        std::size_t m_released = 0;
        Held m_held[1u << kHeldBits] = {};
    };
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
    static char* Carve(BlockArena& arena, char const* text, unsigned int length)
    {
        using Header = Chaine::Header;
        // The piece is rounded up to whole 8 bytes, and the text may use the rest of it.
        std::size_t const bytes = (sizeof(Header) + length + 1 + 7) & ~std::size_t(7);
        std::uint32_t offset = 0;
        auto* h = static_cast<Header*>(arena.AllocateText(bytes, offset));
        h->refs = 1;
        h->length = length;
        h->capacity = static_cast<std::uint32_t>(bytes - sizeof(Header) - 1);
        h->arena = offset;  // never 0: the block starts with the arena's address
        char* data = reinterpret_cast<char*>(h + 1);
        // Most values are short: up to 16 bytes they are copied as two words that may overlap,
        // without a call.
        if (length >= 8 && length <= 16) {
            std::memcpy(data, text, 8);
            std::memcpy(data + length - 8, text + length - 8, 8);
        } else if (length >= 4 && length < 8) {
            std::memcpy(data, text, 4);
            std::memcpy(data + length - 4, text + length - 4, 4);
        } else {
            std::memcpy(data, text, length);
        }
        data[length] = 0;
        return data;
    }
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
