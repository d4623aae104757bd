// The arithmetic of the text an input stream holds, kept apart so that its limits can be
// checked without holding gigabytes.
#pragma once

#include <vovoze/imported/EInetStream.h>

namespace vovoze::detail {

// The largest block a stream reads at once, whatever its GetBufferSize asks.
inline constexpr unsigned int kMaxHeldBlock = 16u * 1024 * 1024;

// The block to read for a stream whose GetBufferSize is `asked`: at least 16 bytes, at most
// kMaxHeldBlock.
unsigned int HeldBlockSize(unsigned int asked);

// The capacity for `held` unextracted characters, one more `block` and the terminating zero,
// grown from `capacity` (doubled, so that the copies stay linear; `capacity` itself when it is
// enough). Throws EInetException naming `position` when the whole would pass Chaine::MaxLength.
unsigned int HeldCapacity(unsigned int capacity, unsigned int held, unsigned int block,
                          EInetStreamPosition const& position);

}  // namespace vovoze::detail
