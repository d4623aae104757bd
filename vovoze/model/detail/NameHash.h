// HashName: the hash of element and attribute names for the object model's tables (the index of
// a level's children, the visit counts of a cursor, the attribute lookup of a copy). Seeded once
// per process, so that no document can be prepared whose names all land in one slot.
#pragma once

#include <cstdint>
#include <string_view>

namespace vovoze::detail {

std::uint64_t HashName(std::string_view name) noexcept;

}  // namespace vovoze::detail
