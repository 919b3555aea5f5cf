// A password typed in the main dialog, as the bytes its key is made of.
#include <gtest/gtest.h>

#include <string>

#include "shell/password.h"

namespace {

TEST(TypedPasswordBytes, Windows1252WhenEveryCharacterHasAByteThereElseUtf8) {
    struct Case {
        const char* typed;  // UTF-8, as the field holds it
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
    for (const Case& c : cases) EXPECT_EQ(kt::typed_password_bytes(c.typed), c.bytes) << c.typed;
}

}  // namespace
