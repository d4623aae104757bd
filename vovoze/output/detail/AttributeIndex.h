// The name lookup of a writer element's attribute table: a short table is searched in order (a
// few inline comparisons), a longer one through an open-addressed index of its positions, so
// that finding or adding an attribute costs the same whatever the number of attributes.
//
// The index is a power-of-two array of slots, each 0 (free) or a position in the table plus one;
// it is kept at most half full, so probing stays short. It is built when the table first grows
// past kScanned names and then follows every name added; names are never removed, only the whole
// table cleared (with its index).
#pragma once

#include <vovoze/imported/EVariant.h>
#include <vovoze/support/Chaine.h>

#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace vovoze::detail {

class AttributeIndex {
public:
    using Table = std::vector<std::pair<Chaine, EVariant>>;
    using Slots = std::vector<unsigned int>;
    static constexpr unsigned int kNone = 0xFFFFFFFFu;
    // Tables up to this size are searched in order, without an index.
    static constexpr size_t kScanned = 8;

    // Equality of names, inline: the same buffer, or the same length and bytes.
    static bool Same(Chaine const& a, Chaine const& b) noexcept
    {
        return a.c_str() == b.c_str() ||
               (a.Length() == b.Length() && std::memcmp(a.c_str(), b.c_str(), a.Length()) == 0);
    }

    // The position of `name` in `table`, or kNone.
    static unsigned int Find(Table const& table, Slots const& slots, Chaine const& name) noexcept
    {
        if (slots.empty()) {
            for (size_t i = 0; i < table.size(); ++i) {
                if (Same(table[i].first, name)) return static_cast<unsigned int>(i);
            }
            return kNone;
        }
        size_t const mask = slots.size() - 1;
        for (size_t slot = Hash(name) & mask;; slot = (slot + 1) & mask) {
            unsigned int entry = slots[slot];
            if (entry == 0) return kNone;
            if (Same(table[entry - 1].first, name)) return entry - 1;
        }
    }

    // Records the last entry of `table`, just appended with a name it did not hold.
    static void Added(Table const& table, Slots& slots)
    {
        size_t const count = table.size();
        if (slots.empty() && count <= kScanned) return;
        if (2 * count > slots.size()) {
            Rebuild(table, slots);
            return;
        }
        Place(slots, table.back().first, static_cast<unsigned int>(count));
    }

    static uint64_t Hash(Chaine const& name) noexcept
    {
        // Eight bytes at a time, mixed by multiplication; names are short.
        char const* p = name.c_str();
        size_t n = name.Length();
        uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
        for (; n >= 8; n -= 8, p += 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
            h ^= h >> 29;
        }
        if (n) {
            uint64_t word = 0;
            std::memcpy(&word, p, n);
            h ^= word;
        }
        // Every input bit reaches the low bits that choose the slot.
        h = (h ^ (h >> 33)) * 0xFF51AFD7ED558CCDull;
        h = (h ^ (h >> 33)) * 0xC4CEB9FE1A85EC53ull;
        return h ^ (h >> 33);
    }

private:
    static void Place(Slots& slots, Chaine const& name, unsigned int entry) noexcept
    {
        size_t const mask = slots.size() - 1;
        size_t slot = Hash(name) & mask;
        while (slots[slot] != 0) slot = (slot + 1) & mask;
        slots[slot] = entry;
    }

    static void Rebuild(Table const& table, Slots& slots)
    {
        size_t size = 32;
        while (size < 4 * table.size()) size *= 2;
        slots.assign(size, 0);
        for (size_t i = 0; i < table.size(); ++i) Place(slots, table[i].first, static_cast<unsigned int>(i + 1));
    }
};

}  // namespace vovoze::detail
