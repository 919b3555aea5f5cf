#include "codec/writer/file_check.h"

#include "core/container_header.h"

namespace kt {
namespace {

// The CRC is a remainder of polynomials over two elements, modulo
// P = x^16 + x^12 + x^5 + 1. Going on from a register r over n more bytes is
//   crc(r, M) = r * x^(8n) + crc(0, M)   (mod P),
// and crc(0, M) = crc(0xFFFF, M) + 0xFFFF * x^(8n), which joins a piece's own check to the
// register without reading the piece again.
constexpr std::uint32_t POLY = 0x11021;

// a * b mod P.
std::uint16_t multiply(std::uint16_t a, std::uint16_t b) {
    std::uint32_t product = 0;
    for (int bit = 0; bit < 16; ++bit) {
        if ((b >> bit) & 1u) product ^= std::uint32_t{a} << bit;
    }
    for (int bit = 31; bit >= 16; --bit) {
        if ((product >> bit) & 1u) product ^= POLY << (bit - 16);
    }
    return static_cast<std::uint16_t>(product);
}

// x^(8n) mod P.
std::uint16_t shift_of(std::uint64_t n) {
    std::uint16_t result = 1;
    std::uint16_t square = 0x0100;  // x^8
    for (; n > 0; n >>= 1) {
        if ((n & 1u) != 0) result = multiply(result, square);
        square = multiply(square, square);
    }
    return result;
}

}  // namespace

void FileCheck::add(const std::uint8_t* bytes, std::size_t n) {
    if (n > 0) add_checked(crc16_ccitt(bytes, n), n);
}

std::uint16_t FileCheck::join(std::uint16_t first, std::uint16_t second, std::uint64_t second_length) {
    if (second_length == 0) return first;
    return static_cast<std::uint16_t>(multiply(static_cast<std::uint16_t>(first ^ 0xFFFF), shift_of(second_length)) ^
                                      second);
}

void FileCheck::add_checked(std::uint16_t crc, std::uint64_t n) { crc_ = join(crc_, crc, n); }

void FileCheck::add_zeros(std::uint64_t n) { crc_ = multiply(crc_, shift_of(n)); }

}  // namespace kt
