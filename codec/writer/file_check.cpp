/*
 * Folds each piece's CRC into the running check by its length, so bytes checked elsewhere and zero
 * runs are never read again.
 */
#include "codec/writer/file_check.h"

#include "core/container_header.h"

namespace kt {

void FileCheck::add(const std::uint8_t* bytes, std::size_t n) {
    if (n > 0) add_checked(crc16_ccitt(bytes, n), n);
}

std::uint16_t FileCheck::join(std::uint16_t first, std::uint16_t second, std::uint64_t second_length) {
    // An empty second piece changes nothing, so its check is ignored.
    if (second_length == 0) return first;
    return crc16_ccitt_combine(first, second, second_length);
}

void FileCheck::add_checked(std::uint16_t crc, std::uint64_t n) { crc_ = join(crc_, crc, n); }

void FileCheck::add_zeros(std::uint64_t n) { crc_ = crc16_ccitt_zeros(crc_, n); }

}  // namespace kt
