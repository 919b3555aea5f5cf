// The whole-file check built from pieces against one CRC of the whole file.
#include "codec/writer/file_check.h"

#include <gtest/gtest.h>

#include "core/container_header.h"
#include "tests/support/bytes.h"

namespace {

using kttest::Bytes;

TEST(FileCheck, PiecesGiveTheCheckOfTheWholeFile) {
    // Each piece is added as bytes, as bytes whose own check is known, or as zeros; the result
    // must be the plain CRC of all of them in a row.
    enum class As { BYTES, CHECKED, ZEROS };
    struct Piece {
        As as;
        Bytes bytes;
    };
    const Bytes letters = kttest::letters(1000);
    const Bytes odd = {0x00, 0xFF, 0x10, 0x21, 0x80};
    const std::vector<std::vector<Piece>> cases = {
        {},
        {{As::BYTES, kttest::text("123456789")}},
        {{As::CHECKED, kttest::text("123456789")}},
        {{As::BYTES, kttest::text("1234")}, {As::CHECKED, kttest::text("56789")}},
        {{As::ZEROS, Bytes(7, 0)}, {As::CHECKED, odd}},
        {{As::CHECKED, letters}, {As::ZEROS, Bytes(3000, 0)}, {As::BYTES, odd}, {As::CHECKED, odd}},
        {{As::BYTES, Bytes{0x4D, 0x5A}}, {As::CHECKED, letters}, {As::ZEROS, Bytes(1, 0)}, {As::CHECKED, Bytes(65, 0)}},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        kt::FileCheck check;
        Bytes whole;
        for (const Piece& piece : cases[k]) {
            whole.insert(whole.end(), piece.bytes.begin(), piece.bytes.end());
            switch (piece.as) {
                case As::BYTES:
                    check.add(piece.bytes.data(), piece.bytes.size());
                    break;
                case As::CHECKED:
                    check.add_checked(kt::crc16_ccitt(piece.bytes.data(), piece.bytes.size()), piece.bytes.size());
                    break;
                case As::ZEROS:
                    check.add_zeros(piece.bytes.size());
                    break;
            }
        }
        EXPECT_EQ(check.value(), kt::crc16_ccitt(whole.data(), whole.size())) << "case " << k;
    }
    // A long run of zeros, as a part may end with, costs no time and gives the same check.
    kt::FileCheck zeros;
    zeros.add_zeros(std::uint64_t{3} << 30);
    zeros.add_zeros(12345);
    const Bytes some(12345, 0);
    kt::FileCheck stepped;
    stepped.add_zeros(std::uint64_t{3} << 30);
    stepped.add(some.data(), some.size());
    EXPECT_EQ(zeros.value(), stepped.value());
}

}  // namespace
