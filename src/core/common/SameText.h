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
    const auto word = [](const char* at) {
        std::uint64_t w;
        std::memcpy(&w, at, 8);
        return w;
    };
    if (n >= 8) {
        // Whole words, the last one overlapping the one before it rather than a loop over the bytes left.
        for (std::size_t i = 0; i + 8 < n; i += 8) {
            if (word(a.data() + i) != word(b.data() + i))
                return false;
        }
        return word(a.data() + n - 8) == word(b.data() + n - 8);
    }
    if (n >= 4) {
        std::uint32_t x[2];
        std::uint32_t y[2];
        std::memcpy(&x[0], a.data(), 4);
        std::memcpy(&x[1], a.data() + n - 4, 4);
        std::memcpy(&y[0], b.data(), 4);
        std::memcpy(&y[1], b.data() + n - 4, 4);
        return x[0] == y[0] && x[1] == y[1];
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

} // namespace tarnis
