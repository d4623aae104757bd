/*
 * Hashes a name eight bytes at a time from a per-process seed, then mixes the result so that both
 * its low and high bits can be used by the tables. Values differ between runs and must not be
 * stored.
 */
#include <vovoze/model/detail/NameHash.h>

#include <chrono>
#include <cstring>
#include <random>

namespace vovoze::detail {

namespace {

std::uint64_t Seed() noexcept
{
    std::uint64_t s = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    // If the random device throws, the clock value alone seeds the hash.
    try {
        std::random_device device;
        s ^= (static_cast<std::uint64_t>(device()) << 32) ^ device();
    } catch (...) {
    }
    return s | 1;
}

}  // namespace

std::uint64_t HashName(std::string_view name) noexcept
{
    static std::uint64_t const seed = Seed();
    constexpr std::uint64_t k = 0x9E3779B97F4A7C15ull;
    // Mixing in the length keeps "a" apart from "a" followed by a zero byte, whose padded tails
    // are equal.
    std::uint64_t h = seed ^ (name.size() * k);
    char const* p = name.data();
    size_t n = name.size();
    while (n >= 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, p, 8);
        h = (h ^ chunk) * k;
        h ^= h >> 29;
        p += 8;
        n -= 8;
    }
    if (n) {
        std::uint64_t chunk = 0;
        std::memcpy(&chunk, p, n);
        h = (h ^ chunk) * k;
        h ^= h >> 29;
    }
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

}  // namespace vovoze::detail
