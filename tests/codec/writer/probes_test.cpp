/*
 * Checks the byte probes that classify an input before it is written. `probe_executable` sorts
 * bytes into ELF, DOS or PE by their magic bytes and by whether the PE offset stored at bytes
 * 60..63 points inside the data. `detect_known_header` and `is_ips_patch` recognise fixed headers
 * only when at least one byte follows them. `known_header_length` gives how many bytes each kind
 * covers, and for the packed kind it also prints a greeting to the stream it is given. The fixed
 * templates are checked to carry the shared stamp and a stub whose PE offset points at its own
 * "PE".
 */
#include <gtest/gtest.h>

#include <cstring>

#include "codec/writer/probes.h"
#include "core/container_header.h"
#include "tests/support/bytes.h"
#include "tests/support/here.h"

namespace {

using namespace kt;
using kttest::Bytes;
using kttest::capture_stdout;
using kttest::concat;
using kttest::letters;
using kttest::text;

// An executable whose PE header offset (bytes 60..63) is `pe`, `size` bytes long, "PE" at pe
// when it fits.
Bytes dos_with_pe_at(std::uint32_t pe, std::size_t size) {
    // The letters filler matches no probe, so only the bytes set below decide the kind.
    Bytes b = letters(size);
    b[0] = 'M';
    b[1] = 'Z';
    // The PE offset is stored little-endian in the four bytes the DOS header keeps for it.
    store_u32le(&b[60], pe);
    // The sum is taken in 64 bits so an offset near 2^32 cannot wrap to a small index, and "PE" is
    // written only when both of its bytes fit.
    if (std::uint64_t{pe} + 2 <= size) {
        b[pe] = 'P';
        b[pe + 1] = 'E';
    }
    return b;
}

Bytes stub_template() {
    auto t = known_header_template(KNOWN_DOS_STUB);
    return Bytes(t.begin(), t.end());
}

TEST(Probes, ExecutableKinds) {
    Bytes elf = concat({{0x7F, 'E', 'L', 'F'}, letters(12)});
    // Dropping the last byte turns a 16-byte ELF into 15 bytes, which must no longer count as ELF.
    Bytes elf15(elf.begin(), elf.end() - 1);
    Bytes not_elf = elf;
    not_elf[2] = 'X';
    Bytes pe_past_end = dos_with_pe_at(200, 100);
    Bytes pe_three_left = dos_with_pe_at(97, 100);  // offset + 4 > size
    // 96 + 4 = 100 exactly fills the buffer, so the bound is offset + 4 <= size.
    Bytes pe_four_left = dos_with_pe_at(96, 100);
    Bytes pe_far = dos_with_pe_at(0x100, 0x200);
    Bytes no_pe_sig = dos_with_pe_at(0x80, 0x200);
    no_pe_sig[0x81] = 'X';
    Bytes mz64 = dos_with_pe_at(32, 64);  // even "PE" at its offset: too short to look
    struct Case {
        const char* what;
        const Bytes& data;
        int kind;
    } cases[] = {
        {"ELF of 16 bytes", elf, EXE_ELF},
        {"ELF of 15 bytes", elf15, EXE_NONE},
        {"0x7F without ELF", not_elf, EXE_NONE},
        {"MZ of 64 bytes", mz64, EXE_DOS},
        {"PE offset past the end", pe_past_end, EXE_DOS},
        {"PE offset leaves 3 bytes", pe_three_left, EXE_DOS},
        {"PE offset leaves 4 bytes", pe_four_left, EXE_PE},
        {"PE header at 0x100", pe_far, EXE_PE},
        {"PE offset without PE", no_pe_sig, EXE_DOS},
        {"plain text", letters(100), EXE_NONE},
    };
    // Each case binds to a buffer by reference, and the size is narrowed to the 32-bit length the
    // probe takes.
    for (const Case& c : cases)
        EXPECT_EQ(probe_executable(c.data.data(), static_cast<std::uint32_t>(c.data.size())), c.kind) << c.what;
    // A null buffer with a non-zero size must read nothing and report no executable.
    EXPECT_EQ(probe_executable(nullptr, 100), EXE_NONE);
    // A huge offset must not wrap around into the data.
    Bytes wrap = dos_with_pe_at(0xFFFFFFFE, 100);
    // In 32-bit arithmetic 0xFFFFFFFE + 4 would come out as 2, so a DOS result shows the bound is
    // checked without wrapping.
    EXPECT_EQ(probe_executable(wrap.data(), 100), EXE_DOS);
}

TEST(Probes, KnownHeaderKindsNeedOneMoreByte) {
    // The packed header text is 14 bytes long, matching the length `known_header_length` reports
    // for that kind.
    const Bytes packed = text("MZBDE KT271 PE");
    Bytes stub = stub_template();
    Bytes other_stub = stub;
    // One flipped bit deep inside the stub makes it fall back to a plain MZ, so the whole stub is
    // compared, not just its start.
    other_stub[100] ^= 1;
    struct Case {
        const char* what;
        Bytes data;
        std::uint16_t kind;
    } cases[] = {
        {"packed PE + 1 byte", concat({packed, {0x01}}), KNOWN_PACKED_PE},
        {"packed PE alone", packed, KNOWN_MZ},
        {"DOS stub + 1 byte", concat({stub, {0x01}}), KNOWN_DOS_STUB},
        {"DOS stub alone", stub, KNOWN_MZ},
        {"another DOS stub", concat({other_stub, {0x01}}), KNOWN_MZ},
        {"PATCH + 1", text("PATCH!"), KNOWN_IPS},
        {"PATCH alone", text("PATCH"), KNOWN_NONE},
        {"PATCx", text("PATCx!"), KNOWN_NONE},
        {"xATCH", text("xATCH!"), KNOWN_NONE},
        {"MZ + 1", text("MZ!"), KNOWN_MZ},
        {"MZ alone", text("MZ"), KNOWN_NONE},
        {"nothing", letters(200), KNOWN_NONE},
    };
    for (const Case& c : cases) {
        const auto size = static_cast<std::uint32_t>(c.data.size());
        EXPECT_EQ(detect_known_header(c.data.data(), size), c.kind) << c.what;
        // `is_ips_patch` must agree with `detect_known_header` and answer 1 for the IPS cases
        // only.
        EXPECT_EQ(is_ips_patch(c.data.data(), size), c.kind == KNOWN_IPS ? 1 : 0) << c.what;
    }
    EXPECT_EQ(detect_known_header(nullptr, 10), KNOWN_NONE);
    EXPECT_EQ(is_ips_patch(nullptr, 10), 0);
}

TEST(Probes, KnownHeaderLengthsAndGreeting) {
    std::uint32_t length = 0;
    // The greeting goes to the stream passed in, which is captured from stdout here; the DOS stub
    // kind prints nothing.
    EXPECT_EQ(capture_stdout([&] { length = known_header_length(KNOWN_PACKED_PE, kttest::out()); }),
              "You use :\nkkrunchy best compressor ever ;) DUD KT271 Newbies on the scene !\n");
    EXPECT_EQ(length, 14u);
    EXPECT_EQ(capture_stdout([&] { length = known_header_length(KNOWN_DOS_STUB, kttest::out()); }), "");
    EXPECT_EQ(length, 130u);
    EXPECT_EQ(known_header_length(KNOWN_MZ, kttest::out()), 2u);
    EXPECT_EQ(known_header_length(KNOWN_IPS, kttest::out()), 5u);
    // Kind 0 and the out-of-range kind 5 both have length 0.
    EXPECT_EQ(known_header_length(0, kttest::out()), 0u);
    EXPECT_EQ(known_header_length(5, kttest::out()), 0u);
}

// The stamp fills bytes 2..11 of both templates.
TEST(Probes, TemplatesCarryTheStamp) {
    const auto packed = known_header_template(KNOWN_PACKED_PE);
    const auto stub = known_header_template(KNOWN_DOS_STUB);
    EXPECT_EQ(std::memcmp(packed.data() + 2, PE_STAMP.data(), 10), 0);
    EXPECT_EQ(std::memcmp(stub.data() + 2, PE_STAMP.data(), 10), 0);
    // The stub's PE offset of 0x80 is 128, exactly where "PE" sits in it.
    EXPECT_EQ(load_u32le(stub.data() + 60), 0x80u);
    EXPECT_EQ(std::memcmp(stub.data() + 78, "This program cannot be run in DOS mode.\r\r\n$", 43), 0);
    EXPECT_EQ(stub[128], 'P');
    EXPECT_EQ(stub[129], 'E');
}

}  // namespace
