// What code built outside the library sees of a read tree's arena (BlockArena, whose own header
// is internal): the arena of the tree being built on this thread, and the two calls that carve a
// piece from it and give one back. The calls are reached through the arena itself, so that a
// container template instantiated in a caller's program needs none of the library's internal
// symbols; such a program has its own (always null) copy of the thread's arena, so its
// containers carve nothing, yet drop pieces carved by the library as the library would.
#pragma once

#include <cstddef>

namespace vovoze::detail {

struct PieceSource {
    // `bytes` (at most `largest`) aligned for 8 bytes, the arena gaining an owner. Only on the
    // thread building the tree. Throws std::bad_alloc.
    void* (*carve)(PieceSource& source, std::size_t bytes);
    // One owner (a piece) lets go; the last frees the arena's blocks. Any thread.
    void (*release)(PieceSource& source) noexcept;
    // The largest piece carved; a larger one is the caller's to allocate.
    std::size_t largest;
};

// The arena of the tree being built on this thread, null when none is. Read for every value the
// parser makes, so it is reached the short way even from the shared library (initial-exec: a word
// in the static thread storage, which glibc keeps room for in libraries loaded later too) rather
// than through a call per read.
inline thread_local PieceSource* t_buildingTree __attribute__((tls_model("initial-exec"))) = nullptr;

// Tells whether a table's storage was carved from a tree's arena (for the library's own checks).
struct ArenaTables {
    template <class Table>
    static bool IsCarved(Table const& table) noexcept
    {
        return table.m_block && (table.m_block->room & Table::kCarved);
    }
    // Empties `table` as RemoveAll does, except that the entries of a block it alone holds are
    // handed to `drop`, which ends their lives (a caller destroying a tree gives their texts
    // back its own way) before the block is freed.
    template <class Table, class Drop>
    static void Empty(Table& table, Drop&& drop) noexcept
    {
        auto* b = table.m_block;
        if (!b) return;
        table.m_block = nullptr;
        if (--b->shares != 0) return;
        auto* e = b->Entries();
        for (unsigned int i = b->size; i-- > 0;) drop(e[i]);
        Table::FreeBlock(b);
    }
};

}  // namespace vovoze::detail
