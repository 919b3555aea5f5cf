/*
 * Converts text between UTF-8 and Windows-1252, one character at a time, using decode_utf8 and
 * append_utf8 from names.h. One table for bytes 80 to 9F serves both directions. utf8_to_1252 and
 * password_bytes share to_1252, but password_bytes gives back the typed bytes unchanged as soon as
 * one character has no single-byte form.
 */
#include "core/text_1252.h"

#include <array>
#include <cstdint>

#include "core/names.h"

namespace kt {
namespace {

// Code points of bytes 80 to 9F; 0 marks the five bytes without one.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88-8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98-9F
};

constexpr char32_t kReplacement = 0xFFFD;

// The Windows-1252 byte of a code point, or '?'.
char to_1252(char32_t c) {
    // Below 80, and from A0 to FF, a code point is its own byte; for example, U+00E9 gives E9.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
        // Zero entries mark bytes with no code point, so they are never matched.
        if (kHighControls[i] != 0 && kHighControls[i] == c) return static_cast<char>(0x80 + i);
    }
    return '?';
}

}  // namespace

std::string utf8_to_1252(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t length;
        const char32_t c = decode_utf8(utf8, i, length);
        // A length of 0 means a malformed sequence, so one byte becomes '?' and decoding resumes
        // at the next byte.
        if (length == 0) {
            out += '?';
            ++i;
        } else {
            out += to_1252(c);
            i += length;
        }
    }
    return out;
}

std::string password_bytes(std::string_view typed, bool* converted) {
    std::string out;
    out.reserve(typed.size());
    for (std::size_t i = 0; i < typed.size();) {
        std::size_t length;
        const char32_t c = decode_utf8(typed, i, length);
        const char b = length == 0 ? '?' : to_1252(c);
        // A '?' is a failure only when the character typed was not itself '?', so "a?" converts
        // while U+4E2D returns the input whole.
        if (length == 0 || (b == '?' && c != U'?')) {
            if (converted != nullptr) *converted = false;
            return std::string(typed);
        }
        out += b;
        i += length;
    }
    if (converted != nullptr) *converted = true;
    return out;
}

std::string cp1252_to_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (const char ch : text) {
        const auto b = static_cast<std::uint8_t>(ch);
        // Only 80 to 9F need the table; every other byte is its own code point.
        if (b >= 0x80 && b < 0xA0) {
            const char32_t c = kHighControls[b - 0x80];
            append_utf8(out, c != 0 ? c : kReplacement);
        } else {
            append_utf8(out, b);
        }
    }
    return out;
}

}  // namespace kt
