#include <vovoze/support/detail/BlockArena.h>

#include <vovoze/support/Chaine.h>
#include <vovoze/support/detail/ArenaText.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using vovoze::detail::ArenaText;
using vovoze::detail::BlockArena;

namespace {

struct Piece {
    unsigned char* at;
    std::size_t size;
    unsigned char fill;
};

// Carves pieces of the given sizes, each filled with a byte of its own, then checks that every
// piece still holds its bytes (no two pieces overlap). Pieces for levels and for texts take
// turns: a level's is aligned for any object, a text's for 8 bytes and leads back to its arena.
void CarveAndCheck(BlockArena& arena, std::vector<std::size_t> const& sizes, std::vector<Piece>& pieces)
{
    for (std::size_t size : sizes) {
        unsigned char* at;
        if (pieces.size() % 2 == 0) {
            at = static_cast<unsigned char*>(arena.Allocate(size));
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(at) % alignof(std::max_align_t), 0u);
        } else {
            std::uint32_t offset = 0;
            at = static_cast<unsigned char*>(arena.AllocateText(size, offset));
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(at) % 8, 0u);
            ASSERT_EQ(BlockArena::Of(at, offset), &arena) << "piece of " << size;
        }
        unsigned char const fill = static_cast<unsigned char>(pieces.size() * 37 + 1);
        std::memset(at, fill, size);
        pieces.push_back({at, size, fill});
    }
    for (Piece const& p : pieces)
        for (std::size_t i = 0; i < p.size; ++i) ASSERT_EQ(p.at[i], p.fill) << "piece of " << p.size;
}

void ReleaseAll(BlockArena* arena, std::vector<Piece> const& pieces)
{
    for (std::size_t i = 0; i < pieces.size(); ++i) arena->Release();
    arena->Finish();  // the creator's share
}

}  // namespace

// An arena used again after its last owner let go (one small document after another) carves
// its kept blocks afresh, also for requests that do not fit the block kept at that place.
TEST(BlockArena, ArenasUsedOneAfterAnotherNeverOverlapTheirPieces)
{
    std::vector<std::vector<std::size_t>> const rounds = {
        {16, 100, 4000, 24, 9000, 32768, 48},                 // several blocks, one of the largest pieces
        {32768, 16, 16},                                      // the first kept block is too small
        {1, 2, 3, 4000, 4000, 4000, 4000, 4000, 4000, 4000},  // across the kept blocks and beyond
        {8, 9, 8, 17, 8, 8, 24},                              // texts of 8 bytes between levels
        {},                                                   // nothing carved
        {8},
    };
    for (auto const& sizes : rounds) {
        BlockArena* arena = BlockArena::Create();
        std::vector<Piece> pieces;
        CarveAndCheck(*arena, sizes, pieces);
        ReleaseAll(arena, pieces);
    }
}

// Two arenas alive at once on one thread get distinct storage, and an arena let go on another
// thread than the one that made it is whole there.
TEST(BlockArena, LiveArenasAndOtherThreads)
{
    BlockArena* first = BlockArena::Create();
    std::vector<Piece> firstPieces;
    CarveAndCheck(*first, {64, 5000, 64}, firstPieces);
    ReleaseAll(first, firstPieces);

    BlockArena* a = BlockArena::Create();  // may be the one just let go
    BlockArena* b = BlockArena::Create();
    std::vector<Piece> pieces;
    CarveAndCheck(*a, {64, 5000}, pieces);
    CarveAndCheck(*b, {64, 5000}, pieces);
    std::vector<Piece> const aPieces(pieces.begin(), pieces.begin() + 2);
    std::vector<Piece> const bPieces(pieces.begin() + 2, pieces.end());
    std::thread([&] {
        ReleaseAll(b, bPieces);
        BlockArena* there = BlockArena::Create();
        std::vector<Piece> therePieces;
        CarveAndCheck(*there, {128, 7000}, therePieces);
        ReleaseAll(there, therePieces);
    }).join();
    CarveAndCheck(*a, {}, pieces = aPieces);
    ReleaseAll(a, aPieces);
}

// A text carved from an arena holds exactly its bytes and its terminating zero at every short
// length (they are copied by words that overlap), and may be appended to in place up to the end
// of its piece.
TEST(BlockArena, TextsCarvedAtEveryShortLength)
{
    std::string source;
    for (int i = 0; i < 64; ++i) source += static_cast<char>('A' + i % 50);
    BlockArena* arena = BlockArena::Create();
    {
        std::vector<Chaine> texts;
        for (unsigned int n = 1; n <= 40; ++n) texts.push_back(ArenaText::Copy(*arena, source.data(), n));
        for (unsigned int n = 1; n <= 40; ++n) {
            Chaine& text = texts[n - 1];
            ASSERT_TRUE(ArenaText::IsCarved(text));
            ASSERT_EQ(text.View(), std::string_view(source.data(), n)) << n;
            ASSERT_EQ(text.c_str()[n], 0) << n;
            text += '+';
            ASSERT_EQ(text.ToStdString(), source.substr(0, n) + "+") << n;
        }
    }
    arena->Finish();
}
