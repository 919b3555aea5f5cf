/*
 * Runs generate_images on chosen and random inputs and checks the pictures it writes, the lines it
 * prints, its result and the log it fills. The Generation fixture makes a temporary folder the
 * current one and captures stdout for each run; read_picture decodes each written picture
 * independently and slices out the stored payload. reference_cut_lines models the cut rules as a
 * plain walk over every byte, and cut_lines_of pulls the matching lines from real output so the
 * two can be compared. TrickleInput and FailingInput feed the stream form of generate_images, and
 * run_generation and generate_here gather what such a run leaves behind.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>

#include "codec/writer/generation.h"
#include "codec/writer/probes.h"
#include "core/cipher.h"
#include "core/container_header.h"
#include "core/picture_size.h"
#include "core/results.h"
#include "tests/support/bytes.h"
#include "tests/support/decode.h"
#include "tests/support/here.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace kt;
using kttest::Bytes;
using kttest::capture_stdout;
using kttest::concat;
using kttest::letters;
using kttest::repeat;
using kttest::text;

// One picture written by the driver, decoded independently; the rectangle fills it.
struct Picture {
    ContainerHeader header;
    Bytes payload;
    // Width and height stay 0 when the decoded bytes are shorter than one header, so a test
    // expecting 27 x 2 fails instead of reading a header that is not there.
    int width = 0, height = 0;
};

Picture read_picture(const std::filesystem::path& path) {
    const kttest::Decoded d = kttest::decode_picture(path.string());
    Picture p;
    if (d.rgb.size() < HEADER_SIZE) return p;
    p.width = d.width;
    p.height = d.height;
    p.header = decode_header(d.rgb.data());
    // The header's data_offset and size pick the stored bytes out of the whole rectangle, so tests
    // compare payloads without the header or the fill after it.
    p.payload.assign(d.rgb.begin() + p.header.data_offset, d.rgb.begin() + p.header.data_offset + p.header.size);
    return p;
}

// generate_images' arguments besides the data, each with the value ktpic gives by default.
struct Settings {
    // The generate helper copies these into GenerationSettings. The stub_min of 2000 is why a
    // 3000-zero run cuts in these tests and a run of exactly 2000 does not.
    std::uint32_t max_w = 4096;
    std::uint32_t max_h = 4096;
    bool force = false;
    std::uint32_t stub_min = 2000;
    const char* password = nullptr;
    const char* output_name = nullptr;
};

class Generation : public ::testing::Test {
  protected:
    kttest::TempDir dir;
    // Declared after dir, so the folder exists before it becomes current, and on destruction the
    // old current folder comes back before the temporary one is removed.
    kttest::ChangeDir cd{dir.path()};
    std::string out;

    int generate(const Bytes& data, const Settings& s = {}) {
        int result = 0;
        // out is replaced on every call, so a test that runs twice reads only the second run's
        // lines.
        out = capture_stdout([&] {
            const kttest::Here here;
            kt::GenerationSettings settings = here.settings();
            settings.output_name = s.output_name;
            settings.max_width = s.max_w;
            settings.max_height = s.max_h;
            settings.force = s.force;
            settings.stub_min = s.stub_min;
            settings.password = s.password;
            result = generate_images("f.bin", data.data(), static_cast<std::uint32_t>(data.size()), settings);
        });
        return result;
    }
    // Lists the fixture's folder, which is also the current folder, so bare picture names land
    // here unless a test changes folder again.
    std::vector<std::string> files() const { return kttest::list_dir(dir.path()); }
};

TEST_F(Generation, OneByteFileGivesOneSmallPicture) {
    // A single picture gets no part number in its name; 27 x 2 is the smallest rectangle a
    // one-byte payload takes.
    EXPECT_EQ(generate({0x42}), 1);
    EXPECT_EQ(files(), std::vector<std::string>{"f.bin.bmp"});
    const Picture p = read_picture(dir / "f.bin.bmp");
    EXPECT_EQ(p.width, 27);
    EXPECT_EQ(p.height, 2);
    EXPECT_EQ(p.payload, Bytes{0x42});
    EXPECT_NE(out.find("Writing f.bin.bmp ...\n"), std::string::npos);
}

TEST_F(Generation, LongZeroRunCutsAfterItsFirstNonZeroByte) {
    // The run starts at byte 100 (0x64), and the cut falls on the first 0x41 after it, so part 0
    // holds 100 + 3000 + 1 = 3101 bytes and part 1 the last 99.
    const Bytes data = concat({repeat(100, 0x41), repeat(3000, 0), repeat(100, 0x41)});
    EXPECT_EQ(generate(data), 2);
    EXPECT_EQ(files(), (std::vector<std::string>{"f.bin0.bmp", "f.bin1.bmp"}));
    EXPECT_NE(out.find("f.bin: detected 3000 stub at 0x64 split file here... (part 0)\n"), std::string::npos);
    EXPECT_NE(out.find("f.bin: final part (part 1)\n"), std::string::npos);

    const Picture first = read_picture(dir / "f.bin0.bmp");
    const Picture second = read_picture(dir / "f.bin1.bmp");
    EXPECT_EQ(first.payload, Bytes(data.begin(), data.begin() + 3101));
    EXPECT_EQ(second.payload, Bytes(data.begin() + 3101, data.end()));
    for (const Picture* p : {&first, &second}) EXPECT_EQ(p->header.flags, PARTED_FILE | VERSION_1);
    // params carries the part number, 0 for the first part and 1 for the second.
    EXPECT_EQ(first.header.params, 0u);
    EXPECT_EQ(second.header.params, 1u);
}

TEST_F(Generation, RunsThatCauseNoCut) {
    struct Case {
        const char* what;
        Bytes data;
        bool stub_message;
    } cases[] = {
        {"run of exactly Stub Min", concat({repeat(100, 0x41), repeat(2000, 0), repeat(100, 0x41)}), false},
        {"cut on the last byte", concat({repeat(100, 0x41), repeat(3000, 0), {0x41}}), true},
        {"run reaching the end", concat({repeat(100, 0x41), repeat(3000, 0)}), false},
    };
    for (const Case& c : cases) {
        // Each case gets its own folder so that its single f.bin.bmp is not confused with the
        // previous case's picture.
        kttest::TempDir sub;
        kttest::ChangeDir here(sub.path());
        EXPECT_EQ(generate(c.data), 1) << c.what;
        EXPECT_EQ(kttest::list_dir(sub.path()), std::vector<std::string>{"f.bin.bmp"}) << c.what;
        // With a cut that lands on the final byte, the stub line is still printed, yet only one
        // picture is written and it carries no PARTED_FILE flag.
        EXPECT_EQ(out.find("detected 3000 stub at 0x64 split file here... (part 0)") != std::string::npos,
                  c.stub_message)
            << c.what;
        EXPECT_EQ(read_picture(sub / "f.bin.bmp").header.flags, VERSION_1) << c.what;
    }
}

TEST_F(Generation, SizeCutsHoldTwoBytesMoreThanTheLimit) {
    // 31 x 3: the limit is 3 x 31 x 2 = 186 bytes, so parts of 188 bytes.
    const Bytes data = letters(1000);
    // At 31 x 3 the limit is min(93 x 2, 279 - 80 - 2) = 186. A cut comes once a part is 187 bytes
    // past its start, so parts hold 188 bytes: five full parts make 940, and the sixth holds 60.
    EXPECT_EQ(generate(data, {.max_w = 31, .max_h = 3}), 6);
    std::vector<std::string> expected;
    for (int k = 0; k < 6; ++k) expected.push_back("f.bin" + std::to_string(k) + ".bmp");
    EXPECT_EQ(files(), expected);
    for (std::uint32_t k = 0; k < 6; ++k) {
        const Picture p = read_picture(dir / expected[k]);
        const std::size_t start = 188 * k, end = std::min<std::size_t>(start + 188, 1000);
        EXPECT_EQ(p.payload, Bytes(data.begin() + start, data.begin() + end)) << k;
        EXPECT_EQ(p.header.part_number(), k);
        EXPECT_LE(p.width, 31);
        EXPECT_LE(p.height, 3);
    }
    std::size_t size_messages = 0;
    for (std::size_t at = 0;
         (at = out.find("split file here to respect width and height contrainsts", at)) != std::string::npos; ++at) {
        ++size_messages;
    }
    EXPECT_EQ(size_messages, 5u);
    EXPECT_NE(out.find("f.bin: final part (part 5)\n"), std::string::npos);
}

TEST_F(Generation, AtTheNarrowestWidthPartsAreCutAByteShorterSoThatTheyFit) {
    // 27 x 3: a row of 81 bytes cannot hold the header and two bytes more, so the limit is
    // 243 - 80 - 2 = 161 bytes and parts of 163 bytes fill their rectangle exactly.
    const Bytes data = letters(1000);
    // The limit is min(81 x 2 = 162, 243 - 82 = 161) = 161, giving parts of 163 bytes. Six of them
    // make 978, and a seventh holds the last 22.
    ASSERT_EQ(generate(data, {.max_w = 27, .max_h = 3}), 7);
    for (std::uint32_t k = 0; k < 7; ++k) {
        const Picture p = read_picture(dir / ("f.bin" + std::to_string(k) + ".bmp"));
        const std::size_t start = 163 * k, end = std::min<std::size_t>(start + 163, 1000);
        EXPECT_EQ(p.payload, Bytes(data.begin() + start, data.begin() + end)) << k;
        EXPECT_EQ(p.width, 27);
        EXPECT_LE(p.height, 3);
    }
}

TEST_F(Generation, IpsPatchIsNeverCut) {
    // Longer than the 31 x 3 limit but fits a 31 x 3 rectangle without its magic.
    const Bytes patch = concat({text("PATCH"), letters(190)});
    // The 195 bytes pass the 188-byte part size, but as a patch they are never cut: 190 bytes
    // after the magic plus the 80-byte header fit in the 279 bytes of 31 x 3.
    EXPECT_EQ(generate(patch, {.max_w = 31, .max_h = 3}), 1);
    EXPECT_EQ(files(), std::vector<std::string>{"f.bin.bmp"});
    EXPECT_EQ(read_picture(dir / "f.bin.bmp").header.flags, PATCH | KNOW_HEADER | VERSION_1);

    kttest::TempDir sub;
    kttest::ChangeDir here(sub.path());
    // 300 bytes after the magic plus 80 header bytes make 380, more than 279, so the whole run
    // fails and no picture is left.
    EXPECT_EQ(generate(concat({text("PATCH"), letters(300)}), {.max_w = 31, .max_h = 3}), kt::RESULT_DOES_NOT_FIT);
    EXPECT_TRUE(kttest::list_dir(sub.path()).empty());
}

TEST_F(Generation, PasswordsAndTheHomeKey) {
    const Bytes data = letters(500);
    EXPECT_EQ(generate(data, {.password = "secret"}), 1);
    EXPECT_NE(out.find("f.bin: crypting with '***' password\n"), std::string::npos);
    // The password may reach stdout only as the '***' mask.
    EXPECT_EQ(out.find("secret"), std::string::npos) << "the password must never be printed";
    Picture p = read_picture(dir / "f.bin.bmp");
    EXPECT_EQ(p.header.flags, CRYPTED | VERSION_1);
    // Deciphering the stored payload with the same password must give back the input bytes.
    kt::KeyStream("secret").decipher(p.payload.data(), p.payload.size());
    EXPECT_EQ(p.payload, data);

    // A password equal to the home key is flagged KT271_CRYPTED instead of CRYPTED and printed as
    // home crypting.
    EXPECT_EQ(generate(data, {.password = home_key()}), 1);
    EXPECT_NE(out.find("f.bin: home crypting ;)\n"), std::string::npos);
    p = read_picture(dir / "f.bin.bmp");
    EXPECT_EQ(p.header.flags, KT271_CRYPTED | VERSION_1);
}

TEST_F(Generation, HomeKeyComesFromTheSetting) {
    // The home key is read from the environment at run time. unsetenv runs even when an EXPECT
    // above fails, so later tests see no setting.
    setenv("KTPICTURE_HOME_KEY", "Elsewhere", 1);
    EXPECT_EQ(generate(letters(50), {.password = "Elsewhere"}), 1);
    EXPECT_EQ(read_picture(dir / "f.bin.bmp").header.flags, KT271_CRYPTED | VERSION_1);
    EXPECT_EQ(generate(letters(50), {.password = "Varuroz"}), 1);
    EXPECT_EQ(read_picture(dir / "f.bin.bmp").header.flags, CRYPTED | VERSION_1);
    unsetenv("KTPICTURE_HOME_KEY");
}

TEST_F(Generation, ForceModeStoresOnePlainPicture) {
    const Bytes data = concat({repeat(100, 0x41), repeat(3000, 0), repeat(100, 0x41), repeat(10, 0)});
    // Force stores the whole input in one picture, with no cut at the 3000-zero run and no cipher
    // even though a password is given.
    EXPECT_EQ(generate(data, {.force = true, .password = "secret"}), 1);
    EXPECT_EQ(out.find("crypting"), std::string::npos);
    EXPECT_EQ(files(), std::vector<std::string>{"f.bin.bmp"});
    const Picture p = read_picture(dir / "f.bin.bmp");
    EXPECT_EQ(p.header.flags, FORCE | VERSION_1);
    EXPECT_EQ(p.payload, data);

    // 200 bytes plus the 80-byte header make 280, one more than the 279 bytes of 31 x 3, so the
    // forced run is refused.
    EXPECT_EQ(generate(letters(3 * 31 * 3 - 79), {.max_w = 31, .max_h = 3, .force = true}), kt::RESULT_REFUSED);
}

TEST_F(Generation, RefusedArgumentsPrintAndWriteNothing) {
    const Bytes data = letters(10);
    struct Case {
        const char* what;
        std::uint32_t max_w, max_h, stub_min;
    } cases[] = {
        {"Stub Min 79", 4096, 4096, 79},
        {"width 26", 26, 4096, 2000},
        {"height 1", 4096, 1, 2000},
        {"maximum beyond 32 bits", 65536, 65536, 2000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(generate(data, {.max_w = c.max_w, .max_h = c.max_h, .stub_min = c.stub_min}), kt::RESULT_REFUSED)
            << c.what;
        // A refused argument prints nothing at all, not even a partial line.
        EXPECT_EQ(out, "") << c.what;
    }
    struct Missing {
        const char* what;
        const char* name;
        const std::uint8_t* bytes;
        std::uint32_t size;
    } missing[] = {
        {"no data", "f", nullptr, 10},
        {"no name", nullptr, data.data(), 10},
        {"no byte", "f", data.data(), 0},
    };
    for (const Missing& m : missing) {
        int result = 0;
        // Called directly, because generate always passes a non-null name and real bytes.
        out = capture_stdout([&] { result = generate_images(m.name, m.bytes, m.size, kttest::Here().settings()); });
        EXPECT_EQ(result, kt::RESULT_REFUSED) << m.what;
        EXPECT_EQ(out, "") << m.what;
        EXPECT_EQ(files(), std::vector<std::string>{}) << m.what;
    }
    // 80 is the smallest Stub Min accepted, one above the refused 79.
    EXPECT_EQ(generate(data, {.stub_min = 80}), 1) << "Stub Min 80 is accepted";
    EXPECT_EQ(files(), std::vector<std::string>{"f.bin.bmp"});
}

TEST_F(Generation, OutputNameNamesThePicturesOnly) {
    const Bytes data = concat({repeat(100, 0x41), repeat(3000, 0), repeat(100, 0x41)});
    EXPECT_EQ(generate(data, {.output_name = "out"}), 2);
    EXPECT_EQ(files(), (std::vector<std::string>{"out0.bmp", "out1.bmp"}));
    const Picture p = read_picture(dir / "out1.bmp");
    // output_name changes only the file names; the header keeps the input's name, read here up to
    // its first zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.header.name.data())), "f.bin");
}

TEST_F(Generation, LaterPartsKeepEveryByte) {
    // The second part starts like a Windows executable, the third with the IPS magic.
    Bytes exe = letters(200);
    exe[0] = 'M';
    exe[1] = 'Z';
    // The PE offset at byte 60 points to byte 12, where "PE" is written, so the part looks like an
    // MZ executable with a PE header.
    store_u32le(&exe[60], 12);
    exe[12] = 'P';
    exe[13] = 'E';
    const Bytes gap = repeat(3000, 0);
    const Bytes data = concat({letters(50), gap, {0x41}, exe, gap, {0x41}, text("PATCH"), letters(30)});
    // Part 0 ends at the 0x41 after the first gap (3051 bytes). Part 1 starts with exe and ends at
    // the 0x41 after the second gap, and part 2 starts with the IPS magic.
    EXPECT_EQ(generate(data), 3);
    const Picture second = read_picture(dir / "f.bin1.bmp");
    const Picture third = read_picture(dir / "f.bin2.bmp");
    EXPECT_EQ(second.header.flags, PARTED_FILE | EXECUTABLE | KNOW_HEADER | VERSION_1);
    EXPECT_EQ(second.header.known_header_kind(), KNOWN_MZ);
    // The first two payload bytes are the 200-byte exe without its leading "MZ", which the
    // KNOW_HEADER flag and known_header_kind stand for.
    EXPECT_EQ(Bytes(second.payload.begin(), second.payload.begin() + 198), Bytes(exe.begin() + 2, exe.end()));
    // A later part that starts with the IPS magic gets KNOW_HEADER but not the PATCH flag a whole
    // patch file gets.
    EXPECT_EQ(third.header.flags, PARTED_FILE | KNOW_HEADER | VERSION_1);
    EXPECT_EQ(third.header.part_number(), 2);
}

TEST_F(Generation, UnwritablePicturesCountNothing) {
    const Bytes data = letters(10);
    // The named folder does not exist, so the only picture cannot be written and the result is a
    // refusal rather than a count.
    EXPECT_EQ(generate(data, {.output_name = "no-such-dir/x"}), kt::RESULT_REFUSED);
    EXPECT_TRUE(files().empty());
}

}  // namespace

namespace {

// The walk as a plain loop over every byte, giving only the lines that announce cuts; the
// driver skips ahead over runs and must announce the very same cuts.
std::string reference_cut_lines(const Bytes& data, std::uint32_t max_w, std::uint32_t max_h, std::uint32_t stub_min) {
    // The same limit the driver uses: the smaller of all rows but one and the whole picture less
    // the header and two bytes, e.g. 186 at 31 x 3.
    const std::uint64_t limit =
        std::min(kt::row_bytes(max_w) * (max_h - 1), kt::picture_bytes(max_w, max_h) - kt::HEADER_SIZE - 2);
    // The patch test is made once on the whole input, so a patch is never cut and shows a line
    // only at its last byte.
    const bool ips = kt::is_ips_patch(data.data(), static_cast<std::uint32_t>(data.size())) != 0;
    std::string lines;
    std::uint64_t part_start = 0, zero_run = 0, run_start = 0, part = 0;
    char line[200];
    for (std::uint64_t i = 0; i < data.size(); ++i) {
        // A stub cut needs a zero run longer than stub_min and a non-zero byte at i; the cut
        // includes that byte in the ending part.
        const bool stub = zero_run > stub_min && data[i] != 0;
        // A size cut comes when i is more than limit bytes past the part's start, so the ending
        // part holds limit + 2 bytes.
        const bool size = i - part_start > limit;
        // The last byte always ends a part; for a patch it is the only place where a stub or size
        // line can appear.
        if ((!ips && (stub || size)) || i + 1 == data.size()) {
            if (stub)
                std::snprintf(line, sizeof line, "f.bin: detected %llu stub at 0x%llX split file here... (part %llu)\n",
                              static_cast<unsigned long long>(zero_run), static_cast<unsigned long long>(run_start),
                              static_cast<unsigned long long>(part));
            else if (size)
                std::snprintf(line, sizeof line,
                              "f.bin: split file here to respect width and height contrainsts... (part %llu)\n",
                              static_cast<unsigned long long>(part));
            else if (part != 0)
                std::snprintf(line, sizeof line, "f.bin: final part (part %llu)\n",
                              static_cast<unsigned long long>(part));
            else
                line[0] = '\0';
            // line is empty for a single-part input that ends with neither condition, so such a
            // run adds nothing.
            lines += line;
            ++part;
            // zero_run is cleared at every cut, so a run is counted again from zero after it.
            part_start = i + 1;
            zero_run = 0;
        } else if (data[i] == 0) {
            // run_start keeps the index of the run's first zero, which the stub line prints in
            // hex.
            if (zero_run == 0) run_start = i;
            ++zero_run;
        } else {
            zero_run = 0;
        }
    }
    return lines;
}

std::string cut_lines_of(const std::string& out) {
    std::string lines;
    std::size_t at = 0;
    while (at < out.size()) {
        const std::size_t end = out.find('\n', at);
        // Each kept line includes its newline, as in the reference lines.
        const std::string line = out.substr(at, end - at + 1);
        // Only the lines that announce an end of part are kept; writing lines and cipher lines are
        // dropped.
        if (line.find("split file here") != std::string::npos || line.find("final part") != std::string::npos)
            lines += line;
        at = end + 1;
    }
    return lines;
}

}  // namespace

TEST_F(Generation, CutsMatchAPlainByteByByteWalk) {
    std::mt19937 engine(2024);
    auto rng = [&] { return static_cast<std::uint32_t>(engine()); };
    for (int round = 0; round < 150; ++round) {
        // stub_min lies in 80..119, width in 28..37 and height in 2..7, so cuts come often in
        // inputs of up to 3000 bytes.
        const std::uint32_t stub_min = 80 + rng() % 40;
        const std::uint32_t max_w = 28 + rng() % 10, max_h = 2 + rng() % 6;
        Bytes data;
        if (rng() % 8 == 0) data = text("PATCH");
        const std::size_t target = 1 + rng() % 3000;
        while (data.size() < target) {
            // Runs of zeros around the threshold, between runs of other bytes.
            const std::size_t zeros = rng() % 3 == 0 ? stub_min - 2 + rng() % 5 : rng() % 4;
            data.insert(data.end(), zeros, 0);
            const std::size_t other = 1 + rng() % 300;
            for (std::size_t i = 0; i < other; ++i) data.push_back(static_cast<std::uint8_t>(1 + rng() % 255));
        }
        // A trailing run reaches the end with no non-zero byte after it, which must not cut.
        if (rng() % 4 == 0) data.insert(data.end(), stub_min + rng() % 50, 0);
        const std::string expected = reference_cut_lines(data, max_w, max_h, stub_min);
        if (generate(data, {.max_w = max_w, .max_h = max_h, .stub_min = stub_min}) >= 0) {
            // A negative result means a part failed; the lines printed before it must equal the
            // start of the reference.
            ASSERT_EQ(cut_lines_of(out), expected) << "round " << round;
        } else {
            // A part that does not fit stops the walk: the cuts announced so far still agree.
            const std::string got = cut_lines_of(out);
            ASSERT_EQ(got, expected.substr(0, got.size())) << "round " << round;
        }
    }
}

namespace {

// The bytes of a file given a few at a time, as a pipe may give them: 1 to 13 bytes a read.
class TrickleInput : public kt::InputSource {
  public:
    explicit TrickleInput(const Bytes& bytes) : bytes_(bytes) {}
    std::int64_t read(std::uint8_t* to, std::size_t n, std::string&) override {
        // Reads cycle through 1 to 13 bytes a call and return 0 once every byte is given.
        n = std::min({n, bytes_.size() - at_, std::size_t{1} + reads_++ % 13});
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), n, to);
        at_ += n;
        return static_cast<std::int64_t>(n);
    }

  private:
    // Held by reference, so the Bytes must outlive the input.
    const Bytes& bytes_;
    std::size_t at_ = 0;
    std::size_t reads_ = 0;
};

// Gives `good` bytes of letters, then fails.
class FailingInput : public kt::InputSource {
  public:
    explicit FailingInput(std::size_t good) : good_(good) {}
    std::int64_t read(std::uint8_t* to, std::size_t n, std::string& why) override {
        // A read at the end of the good bytes fails, filling why, instead of returning 0.
        if (at_ == good_) {
            why = "the disk went away";
            return kt::READ_FAILED;
        }
        n = std::min(n, good_ - at_);
        // Letters follow the absolute position, so the bytes do not depend on how the reads are
        // split.
        for (std::size_t i = 0; i < n; ++i) to[i] = static_cast<std::uint8_t>('A' + (at_ + i) % 26);
        at_ += n;
        return static_cast<std::int64_t>(n);
    }

  private:
    std::size_t good_;
    std::size_t at_ = 0;
};

// What a generation printed and wrote: its result, its lines and every picture's bytes.
struct RunResult {
    int result = 0;
    std::string out;
    std::vector<std::pair<std::string, Bytes>> pictures;
    // Defaulted equality compares result, printed lines and every picture's name and bytes, so two
    // runs are equal only if they wrote identical pictures.
    bool operator==(const RunResult&) const = default;
};

RunResult run_generation(kt::InputSource& input, const Settings& s) {
    // Each run gets its own folder; its pictures are read before the folder is removed on return.
    kttest::TempDir dir;
    kttest::ChangeDir cd(dir.path());
    RunResult run;
    run.out = capture_stdout([&] {
        const kttest::Here here;
        kt::GenerationSettings settings = here.settings();
        settings.max_width = s.max_w;
        settings.max_height = s.max_h;
        settings.stub_min = s.stub_min;
        run.result = generate_images("f.bin", input, settings);
    });
    for (const std::string& name : kttest::list_dir(dir.path())) {
        run.pictures.emplace_back(name, kttest::read_file(dir / name));
    }
    return run;
}

// Runs generate_images of `input` under `name` in the current folder, the codec's lines
// captured and dropped, the default settings changed by `adjust`: its result and its log.
struct Generated {
    int result = 0;
    kt::GenerationLog log;
};
Generated generate_here(const char* name, kt::InputSource& input,
                        const std::function<void(kt::GenerationSettings&)>& adjust) {
    Generated run;
    capture_stdout([&] {
        const kttest::Here here;
        kt::GenerationSettings settings = here.settings();
        // adjust runs after the default settings are built, so each test changes only what it
        // names.
        adjust(settings);
        run.result = generate_images(name, input, settings, &run.log);
    });
    return run;
}

}  // namespace

TEST(GenerationInput, BytesInSmallPiecesGiveTheSamePictures) {
    // Zero runs of every length up to past the stub minimum, between bytes of any value; the
    // walk meets the end of what it holds in the middle of runs and of words.
    std::mt19937 engine(77);
    auto rng = [&] { return static_cast<std::uint32_t>(engine()); };
    for (int round = 0; round < 60; ++round) {
        const Settings s{.max_w = 28 + rng() % 10, .max_h = 2 + rng() % 6, .stub_min = 80 + rng() % 40};
        Bytes data;
        const std::size_t target = 1 + rng() % 4000;
        while (data.size() < target) {
            // Random bytes may themselves be zero, so runs can be one longer than the inserted
            // zeros.
            data.insert(data.end(), rng() % 3 == 0 ? rng() % (s.stub_min + 40) : rng() % 20, 0);
            const std::size_t other = 1 + rng() % 200;
            for (std::size_t i = 0; i < other; ++i) data.push_back(static_cast<std::uint8_t>(rng()));
        }
        MemoryInput whole(data.data(), data.size());
        TrickleInput pieces(data);
        const RunResult expected = run_generation(whole, s);
        // Reading in small pieces must give exactly the pictures and lines of reading everything
        // at once.
        ASSERT_EQ(run_generation(pieces, s), expected) << "round " << round;
        if (expected.result >= 0) {
            ASSERT_EQ(cut_lines_of(expected.out), reference_cut_lines(data, s.max_w, s.max_h, s.stub_min))
                << "round " << round;
        }
    }
}

TEST(GenerationInput, AnIpsPatchLargerThanAnyPictureIsReadToItsEnd) {
    // Never cut, it cannot be held whole: the walk still reads it through to say why it ends,
    // then gives up as the image builder would.
    struct Case {
        const char* what;
        Bytes data;
        std::string line;
    } cases[] = {
        {"letters", concat({text("PATCH"), letters(1300000)}),
         "f.bin: split file here to respect width and height contrainsts... (part 0)\n"},
        {"a long run before the last byte", concat({text("PATCH"), letters(1300000), repeat(3000, 0), {0x41}}),
         "f.bin: detected 3000 stub at 0x13D625 split file here... (part 0)\n"},
    };
    for (const Case& c : cases) {
        MemoryInput input(c.data.data(), c.data.size());
        const RunResult run = run_generation(input, {.max_w = 31, .max_h = 3});
        EXPECT_EQ(run.result, kt::RESULT_DOES_NOT_FIT) << c.what;
        // The only line is the one that ends part 0; no picture is written, so nothing else is
        // printed.
        EXPECT_EQ(run.out, c.line) << c.what;
        EXPECT_TRUE(run.pictures.empty()) << c.what;
    }
}

TEST(GenerationInput, AReadThatFailsStopsTheRunAndSaysWhy) {
    kttest::TempDir dir;
    kttest::ChangeDir cd(dir.path());
    FailingInput input(1000);
    const auto [result, log] = generate_here("f.bin", input, [](kt::GenerationSettings& settings) {
        settings.max_width = 31;
        settings.max_height = 3;
    });
    EXPECT_EQ(result, kt::RESULT_CANNOT_OPEN);
    EXPECT_EQ(log.failure, kt::GenerationFailure::unreadable);
    EXPECT_EQ(log.input_failed, "the disk went away");
    // bytes_read counts every byte delivered before the failing read, here all 1000.
    EXPECT_EQ(log.bytes_read, 1000u);
    // The parts that ended before the failure were written, but none takes its name: the
    // folder is as it was.
    EXPECT_TRUE(log.written.empty());
    EXPECT_TRUE(kttest::list_dir(dir.path()).empty());
}

// Every run that puts no picture in place names its failure, which the front ends only put in
// words; the log's fields give the details.
TEST(GenerationInput, EveryFailedRunNamesItsFailure) {
    const Bytes small = letters(1000);
    const Bytes patch = concat({text("PATCH"), letters(1200000)});  // never cut, larger than any 27 x 2 picture
    struct Case {
        const char* what;
        const char* name;
        const Bytes* data;
        std::uint32_t max_w, max_h;
        bool force;
        const char* output_name;
        bool taken;  // a file that is not a picture of f.bin stands at f.bin.bmp
        kt::GenerationFailure failure;
        int result;
    } cases[] = {
        {"made", "f.bin", &small, 31, 3, false, nullptr, false, kt::GenerationFailure::none, 6},
        {"width 26", "f.bin", &small, 26, 3, false, nullptr, false, kt::GenerationFailure::settings,
         kt::RESULT_REFUSED},
        {"a name with a folder", "../f.bin", &small, 31, 3, false, nullptr, false, kt::GenerationFailure::name,
         kt::RESULT_REFUSED},
        {"no byte", "f.bin", nullptr, 31, 3, false, nullptr, false, kt::GenerationFailure::empty, kt::RESULT_REFUSED},
        {"larger than one picture, forced", "f.bin", &small, 27, 2, true, nullptr, false,
         kt::GenerationFailure::too_large, kt::RESULT_REFUSED},
        {"a patch larger than any picture", "f.bin", &patch, 27, 2, false, nullptr, false,
         kt::GenerationFailure::does_not_fit, kt::RESULT_DOES_NOT_FIT},
        {"another file at the picture's name", "f.bin", &small, 4096, 4096, false, nullptr, true,
         kt::GenerationFailure::kept, kt::RESULT_REFUSED},
        {"a picture name with a folder", "f.bin", &small, 4096, 4096, false, "no-such-dir/x", false,
         kt::GenerationFailure::cannot_write, kt::RESULT_REFUSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kttest::TempDir dir;
        kttest::ChangeDir cd(dir.path());
        // "mine" stands at the picture's name and is not a picture of f.bin, so the run keeps it
        // and fails as kept.
        if (c.taken) kttest::write_file(dir / "f.bin.bmp", text("mine"));
        const Bytes none;
        // A null data pointer stands for an empty input.
        const Bytes& data = c.data != nullptr ? *c.data : none;
        MemoryInput input(data.data(), data.size());
        const Generated run = generate_here(c.name, input, [&](kt::GenerationSettings& settings) {
            settings.max_width = c.max_w;
            settings.max_height = c.max_h;
            settings.force = c.force;
            settings.output_name = c.output_name;
        });
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.log.failure, c.failure);
    }
}

// The driver decides which names it stores: a name that could leave the folder, or one longer
// than the name field, is refused before anything is read, rather than cut or written.
TEST(GenerationInput, NamesThatCannotBeStoredAreRefusedBeforeAnythingIsRead) {
    struct Case {
        std::string name;
        kt::NameRefusal refused;
    };
    // A name exactly as long as the name field is stored; one character more is refused as too
    // long.
    const std::string longest(kt::NAME_FIELD_SIZE, 'n');
    const Case cases[] = {
        {longest, kt::NameRefusal::none},
        {longest + "x", kt::NameRefusal::too_long},
        {"..", kt::NameRefusal::unsafe},
        {"a/b", kt::NameRefusal::unsafe},
        {std::string("tab\there"), kt::NameRefusal::unsafe},
        {"../" + longest, kt::NameRefusal::unsafe},  // both: the unsafe refusal is told
    };
    const std::vector<std::uint8_t> data(100, 7);
    for (const Case& c : cases) {
        EXPECT_EQ(kt::name_refusal(c.name), c.refused) << c.name;
        kttest::TempDir dir;
        kttest::ChangeDir cd(dir.path());
        MemoryInput input(data.data(), data.size());
        const auto [result, log] = generate_here(c.name.c_str(), input, [](kt::GenerationSettings&) {});
        EXPECT_EQ(log.name_refused, c.refused) << c.name;
        if (c.refused == kt::NameRefusal::none) {
            EXPECT_EQ(result, 1) << c.name;
            continue;
        }
        EXPECT_EQ(result, kt::RESULT_REFUSED) << c.name;
        // The log's why is the same text name_refusal_text gives for that refusal.
        EXPECT_EQ(log.why, kt::name_refusal_text(c.refused)) << c.name;
        EXPECT_EQ(log.bytes_read, 0u) << c.name;
        EXPECT_TRUE(kttest::list_dir(dir.path()).empty()) << c.name;
    }
}

TEST(GenerationInput, TheObserverFollowsTheRun) {
    struct Seen : kt::GenerationObserver {
        std::vector<std::string> events;
        std::uint64_t last_read = 0;
        void input_read(const kt::GenerationProgress& p) override {
            // Each report of reading must show more bytes than the last one.
            EXPECT_GT(p.bytes_read, last_read);
            last_read = p.bytes_read;
        }
        void part_ends(const kt::GenerationProgress& p) override {
            events.push_back("part after " + std::to_string(p.pictures));
        }
        void picture_done(const kt::GenerationProgress& p) override {
            // expected is filled by each picture's report; a missing value would print 0 instead
            // of 6.
            events.push_back("picture " + std::to_string(p.pictures) + " of " + std::to_string(p.expected.value_or(0)));
        }
    } seen;
    kttest::TempDir dir;
    kttest::ChangeDir cd(dir.path());
    const Bytes data = letters(1000);  // six parts at 31 x 3
    MemoryInput input(data.data(), data.size());
    capture_stdout([&] {
        const kttest::Here here;
        kt::GenerationSettings settings = here.settings();
        settings.max_width = 31;
        settings.max_height = 3;
        settings.observer = &seen;
        EXPECT_EQ(generate_images("f.bin", input, settings), 6);
    });
    std::vector<std::string> expected;
    for (int k = 0; k < 6; ++k) {
        expected.push_back("part after " + std::to_string(k));
        // Each part ends before its picture is done, so the events alternate, starting with part
        // after 0.
        expected.push_back("picture " + std::to_string(k + 1) + " of 6");
    }
    EXPECT_EQ(seen.events, expected);
    EXPECT_EQ(seen.last_read, 1000u);
}

TEST(GenerationInput, AStopEndsTheRunBeforeItsNextPictureAndLeavesNothing) {
    // Set by another thread while the run goes on; here by the observer once some pictures are
    // written, or before the run begins (nothing is then read), in both modes. The pictures
    // written before the stop never take their names.
    struct StopAfter : kt::GenerationObserver {
        std::atomic<bool> stop{false};
        std::uint32_t after = 0;
        std::size_t pictures_done = 0;
        void picture_done(const kt::GenerationProgress& p) override {
            pictures_done = p.pictures;
            // Setting stop inside picture_done means the run stops before writing the next
            // picture, so after 2 leaves exactly 2 done.
            if (p.pictures >= after) stop = true;
        }
    };
    const Bytes data = letters(1000);  // six parts at 31 x 3
    MemoryInput whole_input(data.data(), data.size());
    const RunResult whole = run_generation(whole_input, {.max_w = 31, .max_h = 3});
    ASSERT_EQ(whole.pictures.size(), 6u);

    struct Case {
        std::uint32_t after;
        bool force;
        std::size_t written;
    } cases[] = {{0, false, 0}, {2, false, 2}, {5, false, 5}, {0, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.after) + (c.force ? " forced" : ""));
        kttest::TempDir dir;
        kttest::ChangeDir cd(dir.path());
        StopAfter observer;
        observer.after = c.after;
        // With after 0, stop is already set before the run starts, so nothing is read.
        observer.stop = c.after == 0;
        MemoryInput input(data.data(), data.size());
        const auto [result, log] = generate_here("f.bin", input, [&](kt::GenerationSettings& settings) {
            // A forced run makes one picture, so the stop given before the run is the only case it
            // can show.
            settings.max_width = c.force ? 4096 : 31;
            settings.max_height = c.force ? 4096 : 3;
            settings.force = c.force;
            settings.observer = &observer;
            settings.stop = &observer.stop;
        });
        EXPECT_EQ(result, kt::RESULT_STOPPED);
        EXPECT_EQ(log.failure, kt::GenerationFailure::stopped);
        if (c.after == 0) {
            EXPECT_EQ(log.bytes_read, 0u) << "nothing read";
        }
        EXPECT_TRUE(log.input_failed.empty());
        EXPECT_EQ(observer.pictures_done, c.written);
        // Pictures written before the stop are listed nowhere and leave no file behind.
        EXPECT_TRUE(log.written.empty());
        EXPECT_TRUE(kttest::list_dir(dir.path()).empty());
    }
}
