#include "ui/name_order.h"

#include <string>

namespace kt {
namespace {

// The letters of the Latin-1 supplement (C0 to FF) without their accents, lower case; an empty
// entry keeps its character.
constexpr const char* kLatin1Letters[64] = {
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",   // C0-CF
    "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "ss",  // D0-DF
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",   // E0-EF
    "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "y",   // F0-FF
};

// The same for Latin Extended-A (100 to 17F), in runs of one letter; '#' marks the two
// ligatures, IJ and OE.
constexpr char kExtendedALetters[] =
    "aaaaaa"
    "cccccccc"
    "dddd"
    "eeeeeeeeee"
    "gggggggg"
    "hhhh"
    "iiiiiiiiii"
    "##"
    "jj"
    "kkk"
    "llllllllll"
    "nnnnnnn"
    "nn"
    "oooooo"
    "##"
    "rrrrrr"
    "ssssssss"
    "tttttt"
    "uuuuuuuuuuuu"
    "ww"
    "yyy"
    "zzzzzz"
    "s";
static_assert(sizeof kExtendedALetters - 1 == 0x80);

// Decodes one UTF-8 character at text[i] and moves i past it; a byte that does not start a
// well-formed one stands for itself, after every character.
char32_t next_character(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 1;
    char32_t c = lead;
    if (lead >= 0xC2 && lead < 0xE0) {
        length = 2, c = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3, c = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead < 0xF5) {
        length = 4, c = lead & 0x07u;
    } else if (lead >= 0x80) {
        ++i;
        return 0x110000 + lead;
    }
    if (text.size() - i < length) {
        ++i;
        return 0x110000 + lead;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return 0x110000 + lead;
        }
        c = (c << 6) | (byte(i + k) & 0x3Fu);
    }
    i += length;
    return c;
}

// The name as it is read: lower case, Latin letters without their accents.
std::u32string folded(std::string_view name) {
    std::u32string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const char32_t c = next_character(name, i);
        if (c >= 'A' && c <= 'Z') {
            out += c - 'A' + 'a';
        } else if (c >= 0xC0 && c <= 0xFF && *kLatin1Letters[c - 0xC0] != '\0') {
            for (const char* letter = kLatin1Letters[c - 0xC0]; *letter != '\0'; ++letter) out += *letter;
        } else if (c >= 0x100 && c <= 0x17F) {
            const char letter = kExtendedALetters[c - 0x100];
            if (letter != '#') {
                out += letter;
            } else {
                out += c <= 0x133 ? U"ij" : U"oe";
            }
        } else {
            out += c;
        }
    }
    return out;
}

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

int sign(int value) { return (value > 0) - (value < 0); }

}  // namespace

int compare_names_as_read(std::string_view a, std::string_view b) {
    const std::u32string x = folded(a);
    const std::u32string y = folded(b);
    std::size_t i = 0, j = 0;
    while (i < x.size() && j < y.size()) {
        if (is_digit(x[i]) && is_digit(y[j])) {
            // Numbers by value: leading zeros aside, the longer run of digits is the larger.
            while (i < x.size() && x[i] == '0') ++i;
            while (j < y.size() && y[j] == '0') ++j;
            const std::size_t x_start = i, y_start = j;
            while (i < x.size() && is_digit(x[i])) ++i;
            while (j < y.size() && is_digit(y[j])) ++j;
            if (i - x_start != j - y_start) return i - x_start < j - y_start ? -1 : 1;
            const int digits = x.compare(x_start, i - x_start, y, y_start, j - y_start);
            if (digits != 0) return sign(digits);
            continue;
        }
        if (x[i] != y[j]) return x[i] < y[j] ? -1 : 1;
        ++i, ++j;
    }
    if (i < x.size() || j < y.size()) return i < x.size() ? 1 : -1;
    return sign(a.compare(b));
}

bool begins_as_read(std::string_view name, std::string_view typed) {
    const std::u32string prefix = folded(typed);
    return folded(name).compare(0, prefix.size(), prefix) == 0;
}

}  // namespace kt
