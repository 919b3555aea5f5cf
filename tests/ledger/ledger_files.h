#pragma once
// Ledger bytes built by hand for the tests: plain fields laid out in file order, then sealed
// with the home key by a key stream written here, apart from the program's own cipher.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kttest {

class PlainLedger {
  public:
    PlainLedger& bytes(std::string_view b) {
        for (const char c : b) data_.push_back(static_cast<std::uint8_t>(c));
        return *this;
    }
    PlainLedger& u8(std::uint8_t v) {
        data_.push_back(v);
        return *this;
    }
    PlainLedger& u16(std::uint16_t v) {
        u8(static_cast<std::uint8_t>(v));
        return u8(static_cast<std::uint8_t>(v >> 8));
    }
    PlainLedger& u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v));
        return u16(static_cast<std::uint16_t>(v >> 16));
    }
    PlainLedger& text(std::string_view t) {
        u32(static_cast<std::uint32_t>(t.size()));
        return bytes(t);
    }
    // A whole entry: marker, four texts, a date whose eight fields are `first`, first + 1, ...
    PlainLedger& entry(std::string_view enigma, std::string_view answer, std::uint16_t first = 2012,
                       std::uint8_t marker = 1) {
        u8(marker).text(enigma).text("riddle").text("someone").text(answer);
        for (std::uint16_t i = 0; i < 8; ++i) u16(static_cast<std::uint16_t>(first + i));
        return *this;
    }
    const std::vector<std::uint8_t>& plain() const { return data_; }

    // Everything after the 5-byte magic goes through the home key stream "Varuroz\0".
    std::vector<std::uint8_t> sealed() const {
        static constexpr char kStream[] = "Varuroz";  // eight bytes with its zero
        std::vector<std::uint8_t> out = data_;
        for (std::size_t i = 5; i < out.size(); ++i) {
            out[i] = static_cast<std::uint8_t>(out[i] - static_cast<std::uint8_t>(kStream[(i - 5) % 8]));
        }
        return out;
    }

  private:
    std::vector<std::uint8_t> data_;
};

// The start of every well-formed ledger: magic, year, player name.
inline PlainLedger ledger_head(std::string_view player, std::uint16_t year = 2012) {
    PlainLedger p;
    p.bytes("KT271").u16(year).text(player);
    return p;
}

// The tests use the built-in home key, whatever the environment says.
inline void use_default_home_key() { ::unsetenv("KTPICTURE_HOME_KEY"); }

}  // namespace kttest
