#include "common/SameText.h"

#include <gtest/gtest.h>

#include <string>

using namespace tarnis;

// Every length the word-at-a-time comparison treats differently, each with a difference at every place: one changed
// byte anywhere must tell two texts apart, and texts of other lengths are never the same.
TEST(SameText, findsADifferenceAtEveryPlaceOfEveryLength)
{
    for (std::size_t n = 0; n <= 80; ++n) {
        std::string a;
        for (std::size_t i = 0; i < n; ++i)
            a += static_cast<char>('a' + i % 26);
        const std::string copy = a;
        EXPECT_TRUE(sameText(a, copy)) << n;
        EXPECT_FALSE(sameText(a, a + "x")) << n;
        for (std::size_t at = 0; at < n; ++at) {
            std::string b = a;
            b[at] = static_cast<char>(b[at] ^ 0x80);
            EXPECT_FALSE(sameText(a, b)) << n << " at " << at;
        }
    }
}
