#pragma once
// The whole-file check of a parted file: the CRC-16/CCITT-FALSE of every byte extraction writes
// back, in order, part after part (known headers and trimmed zero runs included). It is built
// from pieces as the parts are made, most of them already checked on their own, so that no byte
// is read twice for it.
#include <cstddef>
#include <cstdint>

namespace kt {

class FileCheck {
  public:
    // Bytes of the file, read here.
    void add(const std::uint8_t* bytes, std::size_t n);
    // `n` bytes whose own CRC-16/CCITT-FALSE (from its usual start) is `crc`.
    void add_checked(std::uint16_t crc, std::uint64_t n);
    // `n` zero bytes.
    void add_zeros(std::uint64_t n);
    // The check of every byte added so far.
    std::uint16_t value() const { return crc_; }

    // The check of two pieces in a row, from the check of each and the second one's length.
    static std::uint16_t join(std::uint16_t first, std::uint16_t second, std::uint64_t second_length);

  private:
    std::uint16_t crc_ = 0xFFFF;
};

}  // namespace kt
