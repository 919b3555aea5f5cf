#include <gtest/gtest.h>

#include "core/text_1252.h"

namespace {

TEST(Text1252, Utf8BecomesWindows1252WithQuestionMarksForTheRest) {
    const struct {
        const char* what;
        std::string utf8;
        std::string stored;
    } cases[] = {
        {"ASCII", "LA LETTRE E", "LA LETTRE E"},
        {"Latin-1 letters", "Zoé à ÿ", "Zo\xE9 \xE0 \xFF"},
        {"the 80-9F letters", "€ Œ š Ÿ ™ …", "\x80 \x8C \x9A \x9F \x99 \x85"},
        {"no Windows-1252 form", "Bob★ ĉ 😀", "Bob? ? ?"},
        {"C1 control", "\xC2\x81", "?"},
        {"lone continuation byte", "a\x80z", "a?z"},
        {"truncated sequence", "a\xC3", "a?"},
        {"overlong slash", "\xC0\xAF", "??"},
        {"surrogate", "\xED\xA0\x80", "???"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "????"},
        {"Latin-1 byte given as is", "\xE9t\xE9", "?t?"},
        {"zero byte kept", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kt::utf8_to_1252(c.utf8), c.stored);
    }
}

TEST(Text1252, EveryDefinedByteComesBackThroughUtf8) {
    for (int b = 1; b < 256; ++b) {
        SCOPED_TRACE(b);
        const std::string one(1, static_cast<char>(b));
        const bool undefined = b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
        const std::string utf8 = kt::cp1252_to_utf8(one);
        if (undefined) {
            EXPECT_EQ(utf8, "\xEF\xBF\xBD");  // U+FFFD
        } else {
            EXPECT_EQ(kt::utf8_to_1252(utf8), one);
        }
    }
    EXPECT_EQ(kt::cp1252_to_utf8("Andr\xE9 \x80"), "André €");
}

// A typed password, in the dialog or at the prompt, as the bytes its key is made of.
TEST(PasswordBytes, Windows1252WhenEveryCharacterHasAByteThereElseUtf8) {
    struct Case {
        const char* typed;  // UTF-8, as a field or a terminal gives it
        std::string bytes;
    };
    const Case cases[] = {
        {"secret", "secret"},
        {"\xC3\xA9", "\xE9"},                                              // é
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xE9 \x80"},                      // € is 80 in Windows-1252
        {"\xC5\x93\xC3\xBF\xE2\x80\x94", "\x9C\xFF\x97"},                  // œ ÿ and an em dash
        {"?", "?"},                                                        // a question mark is one of its own
        {"\xC3\xA9\xC5\x82", "\xC3\xA9\xC5\x82"},                          // ł has no byte: all of it stays UTF-8
        {"\xE2\x82\xAC\xF0\x9F\x98\x80", "\xE2\x82\xAC\xF0\x9F\x98\x80"},  // nor has an emoji
        {"\xC2\x81", "\xC2\x81"},                                          // U+0081: Windows-1252 leaves 81 undefined
        {"a\xE9", "a\xE9"},                                                // not UTF-8 at all: the bytes as they are
    };
    for (const Case& c : cases) EXPECT_EQ(kt::password_bytes(c.typed), c.bytes) << c.typed;
}

}  // namespace
