// The order the file chooser lists names in: as a person reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ui/name_order.h"

namespace {

TEST(CompareNamesAsRead, CaseAndAccentsFoldedNumbersByValue) {
    // In the order a person reads them.
    const std::vector<std::string> sorted = {
        "01.txt",
        "2.txt",
        "10.txt",
        "a2",
        "a10",
        "a1000.bin",
        "\xC3\x82me",  // Âme
        "B.txt",
        "b.txt",
        "c",
        "\xC3\x87"
        "a",  // Ça
        "e1",
        "E2",
        "\xC3\xA9"
        "3",                      // é3
        "\xC3\xA9t\xC3\xA9.txt",  // été.txt
        "f.txt",
        "\xC5\x93uvre",  // œuvre, read "oeuvre"
        "p\xC5\x82"
        "aski",  // płaski, ł read as l
        "pr",
        "z",
        "Z\xC3\xA8"
        "bre",           // Zèbre
        "\xE2\x82\xAC",  // € is no letter: after them
        "\xFF"
        "bad",  // a byte that is not UTF-8: after every character
    };
    std::vector<std::string> names = sorted;
    std::shuffle(names.begin(), names.end(), std::mt19937(271));
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return kt::compare_names_as_read(a, b) < 0; });
    EXPECT_EQ(names, sorted);
}

TEST(CompareNamesAsRead, NamesEqualAsReadStillHaveAnOrder) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"a", "a", 0},
        {"a1", "a01", 1},  // the same number: the bytes decide ('1' after '0')
        {"\xC3\xA9t\xC3\xA9", "ete", 1},
        {"E", "e", -1},
        {"x9y", "x10", -1},  // 9 before 10, whatever follows
        {"a", "a0", -1},     // a shorter name first
        {"a00", "a0", 1},
        {"v1.10", "v1.9", 1},                                        // each run of digits by its value
        {"12345678901234567890123", "12345678901234567890124", -1},  // longer than any integer
    };
    for (const Case& c : cases) {
        const int got = kt::compare_names_as_read(c.a, c.b);
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " / " << c.b;
        const int back = kt::compare_names_as_read(c.b, c.a);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " / " << c.a;
    }
}

}  // namespace
