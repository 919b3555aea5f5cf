// Names as the program shows them and names it agrees to write.
#include "core/names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ShownName, EscapesWhatCouldSteerATerminalAndKeepsValidUtf8Readable) {
    struct Case {
        std::string name;
        std::string shown;
    } cases[] = {
        {"story.txt", "story.txt"},
        {"", ""},
        {"a b~", "a b~"},
        // C0 controls and DEL.
        {"\x1b[2J", "\\x1B[2J"},
        {"\x1b]0;owned\x07", "\\x1B]0;owned\\x07"},
        {"line\nbreak", "line\\x0Abreak"},
        {"tab\there\r", "tab\\x09here\\x0D"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"\x7f", "\\x7F"},
        // C1 controls are two UTF-8 bytes, both escaped; the first and last of the range.
        {"\xc2\x9b"
         "31m",
         "\\xC2\\x9B31m"},
        {"\xc2\x80", "\\xC2\\x80"},
        {"\xc2\x9f", "\\xC2\\x9F"},
        {"\xc2\xa0", "\xc2\xa0"},  // U+00A0, the first after them, is no control
        // Valid UTF-8 of every length stays as it is.
        {"caf\xc3\xa9.txt", "caf\xc3\xa9.txt"},
        {"\xe2\x82\xac", "\xe2\x82\xac"},
        {"\xf0\x9f\x96\xbc", "\xf0\x9f\x96\xbc"},
        {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},  // U+10FFFF
        // Bytes that are not valid UTF-8, one by one.
        {"\xff", "\\xFF"},
        {"a\xfe"
         "b",
         "a\\xFEb"},
        {"\x9b", "\\x9B"},  // a lone C1 byte as Latin-1 writes it
        {"\xc3", "\\xC3"},  // cut short at the end
        {"\xe2\x82"
         "x",
         "\\xE2\\x82x"},                               // cut short before another byte
        {"\xc0\xaf", "\\xC0\\xAF"},                    // overlong '/'
        {"\xe0\x80\xaf", "\\xE0\\x80\\xAF"},           // overlong, three bytes
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},           // a surrogate
        {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
        {"\xf5\x80\x80\x80", "\\xF5\\x80\\x80\\x80"},
        {"\xc3\xa9\xff\xc3\xa9", "\xc3\xa9\\xFF\xc3\xa9"},
    };
    for (const Case& c : cases) EXPECT_EQ(kt::shown_name(c.name), c.shown) << c.shown;
}

TEST(ShownName, CharactersThatHideOrTurnTextAroundAreWrittenAsCodePoints) {
    // A right-to-left override makes "gpj.exe" read as "exe.jpg"; zero-width and isolate
    // characters make two different names look alike. Their neighbours stay readable.
    struct Case {
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {"photo\xe2\x80\xaegpj.exe", "photo\\u202Egpj.exe"},  // U+202E right-to-left override
        {"\xe2\x80\x8b", "\\u200B"},                          // zero-width space, first of its range
        {"\xe2\x80\x8f", "\\u200F"},                          // right-to-left mark, last
        {"\xe2\x80\x90", "\xe2\x80\x90"},                     // U+2010 hyphen: readable
        {"\xe2\x80\xa7", "\xe2\x80\xa7"},                     // U+2027 just before the separators
        {"a\xe2\x80\xa8"
         "b",
         "a\\u2028b"},                                       // line separator
        {"\xe2\x80\xaa\xe2\x80\xac", "\\u202A\\u202C"},      // embedding and its pop
        {"\xe2\x80\xaf", "\xe2\x80\xaf"},                    // U+202F narrow no-break space: readable
        {"\xe2\x81\xa0", "\\u2060"},                         // word joiner
        {"x\xe2\x81\xa6y\xe2\x81\xa9", "x\\u2066y\\u2069"},  // an isolate and its pop
        {"\xe2\x81\xaa", "\xe2\x81\xaa"},                    // U+206A, past the isolates
        {"\xef\xbb\xbfname", "\\uFEFFname"},                 // byte-order mark
        {"\xef\xbb\xbe", "\xef\xbb\xbe"},                    // U+FEFE: readable
        {"\xe2\x80\xae\x1b", "\\u202E\\x1B"},                // with a control byte after it
    };
    for (const Case& c : cases) EXPECT_EQ(kt::shown_name(c.name), c.shown) << c.shown;
}

TEST(ShownName, NoControlByteEverComesOut) {
    // Every one- and two-byte name: what comes out is printable ASCII or valid UTF-8 beyond C1.
    for (int a = 0; a < 256; ++a) {
        for (int b = -1; b < 256; ++b) {
            std::string name(1, static_cast<char>(a));
            if (b >= 0) name += static_cast<char>(b);
            const std::string shown = kt::shown_name(name);
            for (std::size_t i = 0; i < shown.size(); ++i) {
                const auto c = static_cast<unsigned char>(shown[i]);
                ASSERT_FALSE(c < 0x20 || c == 0x7F) << a << " " << b;
                if (c == 0xC2 && i + 1 < shown.size()) {
                    ASSERT_GE(static_cast<unsigned char>(shown[i + 1]), 0xA0) << a << " " << b;
                }
            }
        }
    }
}

TEST(SafeFileName, OnlyANameInTheFolderItself) {
    struct Case {
        std::string name;
        bool safe;
    } cases[] = {
        {"story.txt", true},    {"caf\xc3\xa9", true}, {".hidden", true},
        {"...", true},          {"", false},           {".", false},
        {"..", false},          {"a/b", false},        {"../x", false},
        {"/etc/passwd", false}, {"a\\b", false},       {"line\nbreak", false},
        {"\x1b[2J", false},     {"tab\t", false},      {std::string("a\0b", 3), false},
    };
    for (const Case& c : cases) EXPECT_EQ(kt::is_safe_file_name(c.name), c.safe) << kt::shown_name(c.name);
}

}  // namespace
