#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace tarnis {

// Whether two texts are equal, compared here eight bytes at a time rather than through a call into the C library:
// ids and names of a few dozen bytes are compared for every node a run executes.
[[gnu::always_inline]] inline bool sameText(std::string_view a, std::string_view b)
{
    const std::size_t n = a.size();
    if (n != b.size())
        return false;
    if (n > 64)
        return std::memcmp(a.data(), b.data(), n) == 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x != y)
            return false;
    }
    for (; i < n; ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

} // namespace tarnis
