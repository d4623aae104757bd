/*
 * Stores names in a power-of-two table probed linearly, where a zero tag marks a free slot. Insert
 * looks the name up first, then makes room and probes again, since growth moves the slots.
 */
#include <vovoze/model/detail/NameTable.h>

#include <vovoze/model/detail/NameHash.h>

#include <utility>

namespace vovoze::detail {

unsigned int NameTable::SlotOf(std::string_view name, std::uint64_t hash) const noexcept
{
    unsigned int mask = static_cast<unsigned int>(m_slots.size()) - 1;
    // The slot comes from the low bits of the hash and the tag from the high half, so names
    // sharing a slot usually differ in tag.
    unsigned int slot = static_cast<unsigned int>(hash) & mask;
    std::uint32_t const tag = TagOf(hash);
    // The tag settles most mismatches without reading the name's text.
    for (;;) {
        Slot const& s = m_slots[slot];
        if (s.tag == 0 || (s.tag == tag && s.name == name)) return slot;
        slot = (slot + 1) & mask;
    }
}

std::uint32_t const* NameTable::Find(std::string_view name) const noexcept
{
    if (m_used == 0) return nullptr;
    Slot const& s = m_slots[SlotOf(name, HashName(name))];
    return s.tag ? &s.value : nullptr;
}

void NameTable::Rehash(unsigned int capacity)
{
    // Allocated before the swap, so a failure leaves the table unchanged.
    std::vector<Slot> old(capacity);
    old.swap(m_slots);
    for (Slot& s : old) {
        if (!s.tag) continue;
        Slot& to = m_slots[SlotOf(s.name.View(), HashName(s.name.View()))];
        to.name = std::move(s.name);
        to.value = s.value;
        to.tag = s.tag;
    }
}

// Eight slots take six names; asking for seven gives sixteen.
void NameTable::Reserve(unsigned int count)
{
    // At most three quarters full.
    unsigned int capacity = m_slots.empty() ? 8 : static_cast<unsigned int>(m_slots.size());
    while (capacity / 4 * 3 < count) capacity *= 2;
    if (capacity > m_slots.size()) Rehash(capacity);
}

std::uint32_t& NameTable::Insert(Chaine const& name, std::uint32_t value)
{
    std::uint64_t hash = HashName(name.View());
    if (!m_slots.empty()) {
        Slot& s = m_slots[SlotOf(name.View(), hash)];
        // A name already held keeps its number, and `value` is ignored.
        if (s.tag) return s.value;
    }
    Reserve(m_used + 1);
    Slot& s = m_slots[SlotOf(name.View(), hash)];
    s.name = name;
    s.value = value;
    s.tag = TagOf(hash);
    ++m_used;
    return s.value;
}

void NameTable::Clear() noexcept
{
    // Swapping with a temporary releases the storage, which clear() would keep.
    std::vector<Slot>().swap(m_slots);
    m_used = 0;
}

}  // namespace vovoze::detail
