// NameTable: a map from names to 32-bit numbers, found in constant time however many names it
// holds (open addressing with linear probing over HashName). The cursor keeps its visit counts in
// one, and a copy of many attributes finds its targets through one. Names are compared byte for
// byte. A plain value: copies are deep.
#pragma once

#include <vovoze/support/Chaine.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace vovoze::detail {

class NameTable {
public:
    NameTable() = default;

    // Number of names held.
    unsigned int Size() const noexcept { return m_used; }
    // The number of `name`, or null when the name is not held. Valid until the next Insert.
    std::uint32_t const* Find(std::string_view name) const noexcept;
    // The number of `name`, inserted as `value` when the name is not held yet. The reference
    // holds until the next Insert.
    std::uint32_t& Insert(Chaine const& name, std::uint32_t value);
    // Forgets every name (and frees the table).
    void Clear() noexcept;
    // Makes room for `count` names in all, so that inserting them never grows the table again.
    void Reserve(unsigned int count);

private:
    struct Slot {
        Chaine name;
        std::uint32_t value = 0;
        std::uint32_t tag = 0;  // the low bits of the name's hash with bit 0 set; 0 while free
    };
    static std::uint32_t TagOf(std::uint64_t hash) noexcept { return static_cast<std::uint32_t>(hash >> 32) | 1; }
    // The slot of `name`, or the free slot where it would go; the table must not be empty.
    unsigned int SlotOf(std::string_view name, std::uint64_t hash) const noexcept;
    void Rehash(unsigned int capacity);

    std::vector<Slot> m_slots;  // a power of two in size, or empty
    unsigned int m_used = 0;
};

}  // namespace vovoze::detail
