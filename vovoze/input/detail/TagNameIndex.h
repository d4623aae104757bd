// The names of the attributes of one tag, for finding a repeated one in constant time however
// many the tag has: an open-addressed table of indexes into the tag's attribute table, kept from
// tag to tag (emptied in constant time, grown as a tag needs it), so that reading many tags with
// many attributes allocates nothing.
#pragma once

#include <vovoze/support/Chaine.h>

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace vovoze::detail {

class TagNameIndex {
public:
    // The number of names held.
    unsigned int Size() const noexcept { return m_count; }

    // Forgets every name.
    void Clear() noexcept
    {
        m_count = 0;
        if (++m_stamp == 0) {
            // (Once in four billion tags: the stamps start again.)
            for (Entry& e : m_entries) e.stamp = 0;
            m_stamp = 1;
        }
    }

    // The index given to `name` (whose text is `names(index)`'s), or -1 when it has none.
    template <class Names>
    int Find(std::string_view name, Names const& names) const noexcept
    {
        if (m_entries.empty()) return -1;
        std::uint32_t hash = Hash(name);
        std::size_t mask = m_entries.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Entry const& e = m_entries[i];
            if (e.stamp != m_stamp) return -1;
            if (e.hash == hash) {
                Chaine const& other = names(e.index);
                if (other.Length() == name.size() && std::memcmp(other.c_str(), name.data(), name.size()) == 0)
                    return static_cast<int>(e.index);
            }
        }
    }

    // Gives `index` to `name`, a name not held yet; `names` gives the text of every index held.
    template <class Names>
    void Add(std::string_view name, unsigned int index, Names const& names)
    {
        if ((m_count + 1) * 2 > m_entries.size()) Grow(names);
        Place(Hash(name), index);
        ++m_count;
    }

private:
    struct Entry {
        std::uint32_t stamp = 0;  // the entry is in use when it bears the current stamp
        std::uint32_t hash = 0;
        std::uint32_t index = 0;
    };

    static std::uint32_t Hash(std::string_view name) noexcept
    {
        std::uint32_t h = 2166136261u;
        for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        return h;
    }

    void Place(std::uint32_t hash, unsigned int index) noexcept
    {
        std::size_t mask = m_entries.size() - 1;
        std::size_t i = hash & mask;
        while (m_entries[i].stamp == m_stamp) i = (i + 1) & mask;
        m_entries[i] = Entry{m_stamp, hash, index};
    }

    template <class Names>
    void Grow(Names const& names)
    {
        // The held names are the indexes below m_count: placed again in a table twice as large.
        std::size_t size = m_entries.empty() ? 64 : m_entries.size() * 2;
        m_entries.assign(size, Entry{});
        m_stamp = 1;
        for (unsigned int i = 0; i < m_count; ++i) Place(Hash(names(i).View()), i);
    }

    std::vector<Entry> m_entries;  // a power of two in size, at most half full
    std::uint32_t m_stamp = 1;
    unsigned int m_count = 0;
};

}  // namespace vovoze::detail
