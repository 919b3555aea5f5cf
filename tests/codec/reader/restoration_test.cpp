/*
 * Tests for turning rectangle records back into files. Each test builds a record from header
 * fields with make_record, then runs restore_file (or add_restored_bytes or apply_ips_patch)
 * inside a fresh temporary current directory. It then checks the returned result, the captured
 * standard output and the files left behind. The cases cover plain files with trailing zeros,
 * known headers put back in front, parted files gathered in one OutputFile, and refused names and
 * non-regular targets. They also cover I/O failures and IPS patches, either applied to an existing
 * target or written out as a patch file.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>

#include "codec/reader/restoration.h"
#include "codec/writer/probes.h"
#include "core/results.h"
#include "tests/codec/reader/reader_test_util.h"
#include "tests/support/here.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace kt;
using kttest::Bytes;
using kttest::capture_stdout;
using kttest::concat;
using kttest::counting;
using kttest::make_record;
using kttest::RecordFields;
using kttest::text;
namespace fs = std::filesystem;

// What one restoration returned together with everything it printed to standard output.
struct Restored {
    int result;
    std::string out;
};

// Restores with the options of a default kttest::Here. got.result is assigned inside the captured
// lambda, so it is set by the time capture_stdout returns the printed text.
Restored restore(const RecordFields& fields) {
    const RectanglePtr r = make_record(fields);
    Restored got{};
    got.out = capture_stdout([&] { got.result = restore_file(r.get(), kttest::Here().options); });
    return got;
}

// Restoration writes into the current directory: every test runs in a fresh one.
class Restoration : public ::testing::Test {
  protected:
    // Declared before `here` because members are built in declaration order, and `here` needs
    // dir.path() to exist when it is built.
    kttest::TempDir dir;
    kttest::ChangeDir here{dir.path()};
    Bytes file(const std::string& name) const { return kttest::read_file(dir / name); }
    std::vector<std::string> files() const { return kttest::list_dir(dir.path()); }
};

// The payload ends in LF, CR, LF so the test also checks that line-end bytes come back byte for
// byte. The second restore checks that stub_added_size appends exactly that many zero bytes after
// the payload.
TEST_F(Restoration, WritesPayloadThenTrimmedZeros) {
    const Bytes payload = concat({counting(300), {0x0A, 0x0D, 0x0A}});  // line ends pass unchanged
    Restored r = restore({.name = "plain.txt", .payload = payload});
    EXPECT_EQ(r.result, kt::RESULT_OK);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(file("plain.txt"), payload);

    r = restore({.name = "stub.bin", .payload = payload, .stub_added_size = 5000});
    EXPECT_EQ(r.result, kt::RESULT_OK);
    EXPECT_EQ(file("stub.bin"), concat({payload, Bytes(5000, 0)}));
}

// The known-header kind goes in the high 16 bits of params, for example kind 4 gives params
// 0x00040000. With KNOW_HEADER set, the file must be the kind's template, then the payload, then
// the 3 stub zeros, and the kind's own message must be printed.
TEST_F(Restoration, PutsEachKnownHeaderBackInFront) {
    const Bytes payload = counting(50);
    struct Case {
        std::uint16_t kind;
        std::string message;
    } cases[] = {
        {1,
         "You use :\nkkrunchy best compressor ever ;) DUD KT271 Newbies on the scene !\nk.exe copy farbrausch "
         "header\n"},
        {2, "k.exe copy mingwin win32 header\n"},
        {3, "k.exe copy mz header yeah ! save 2 bytes ;)\n"},
        {4, "k.exe copy ips 'PATCH' header yeah ! save 5 bytes ;)\n"},
    };
    for (const Case& k : cases) {
        const Restored r = restore({.name = "k.exe",
                                    .payload = payload,
                                    .flags = KNOW_HEADER | VERSION_1,
                                    .params = std::uint32_t{k.kind} << 16,
                                    .stub_added_size = 3});
        EXPECT_EQ(r.result, kt::RESULT_OK) << k.kind;
        EXPECT_EQ(r.out, k.message);
        const auto header = known_header_template(k.kind);
        EXPECT_EQ(file("k.exe"), concat({Bytes(header.begin(), header.end()), payload, Bytes(3, 0)})) << k.kind;
    }
    // Pins the length of the kind-2 template at 130 bytes.
    EXPECT_EQ(known_header_template(2).size(), 130u);
}

// Kinds 0, 5 and 0xFFFF fall outside the four templates tested above, so each must fail with
// RESULT_DOES_NOT_FIT and leave the existing keep.bin unchanged.
TEST_F(Restoration, UnknownKnownHeaderLeavesAnExistingFileAlone) {
    kttest::write_file(dir / "keep.bin", text("precious"));
    for (std::uint16_t kind : std::initializer_list<std::uint16_t>{0, 5, 0xFFFF}) {
        const Restored r = restore({.name = "keep.bin",
                                    .payload = counting(10),
                                    .flags = KNOW_HEADER | VERSION_1,
                                    .params = std::uint32_t{kind} << 16});
        EXPECT_EQ(r.result, kt::RESULT_DOES_NOT_FIT) << kind;
        EXPECT_EQ(r.out, "Error : unknow header id\n");
        EXPECT_EQ(file("keep.bin"), text("precious"));
    }
    // Kind 7 on a name that does not exist yet must return the raw value -4 and create nothing, as
    // the directory listing below confirms.
    EXPECT_EQ(restore({.name = "new.bin", .payload = {1}, .flags = KNOW_HEADER | VERSION_1, .params = 7u << 16}).result,
              -4);
    EXPECT_EQ(files(), std::vector<std::string>{"keep.bin"});
}

// For PARTED_FILE, params holds the part index. Every part is appended to one OutputFile opened on
// the final name, and p.bin keeps its old content until commit.
TEST_F(Restoration, PartsGoIntoOneOutputThatTakesTheNameWhenWhole) {
    kttest::write_file(dir / "p.bin", text("old content"));
    const std::uint16_t parted = PARTED_FILE | VERSION_1;
    const kttest::Here out_here;
    kt::OutputFile out;
    ASSERT_EQ(out.open(out_here.folder, "p.bin"), kt::RESULT_OK);
    // Part 1 has a stub of 2, so the expected file is "zero", "one", two zero bytes, then "two".
    const RecordFields parts[] = {
        {.name = "p.bin", .payload = text("zero"), .flags = parted, .params = 0},
        {.name = "p.bin", .payload = text("one"), .flags = parted, .params = 1, .stub_added_size = 2},
        {.name = "p.bin", .payload = text("two"), .flags = parted, .params = 2},
    };
    for (const RecordFields& part : parts) {
        const RectanglePtr r = make_record(part);
        EXPECT_EQ(kt::add_restored_bytes(r.get(), out, kttest::out()), kt::RESULT_OK);
        EXPECT_EQ(file("p.bin"), text("old content")) << "nothing shows before the last part is in";
    }
    EXPECT_EQ(out.commit(kt::Existing::REPLACE), kt::RESULT_OK);
    EXPECT_EQ(file("p.bin"), concat({text("zero"), text("one"), Bytes(2, 0), text("two")}));
    // After commit, only the named file may remain in the directory.
    EXPECT_EQ(files(), std::vector<std::string>{"p.bin"}) << "no temporary file is left";

    // A whole file replaces whatever was there, when replacing is asked for; else it is kept.
    EXPECT_EQ(restore({.name = "p.bin", .payload = text("whole")}).result, kt::RESULT_OK);
    EXPECT_EQ(file("p.bin"), text("whole"));
    // With Existing::KEEP, a whole file whose name is already taken is refused, details.kept is
    // set, and the earlier content stays.
    const RectanglePtr again = make_record({.name = "p.bin", .payload = text("again")});
    kt::RestoreDetails details;
    EXPECT_EQ(restore_file(again.get(), kttest::Here(kt::Existing::KEEP).options, &details), kt::RESULT_REFUSED);
    EXPECT_TRUE(details.kept);
    EXPECT_EQ(file("p.bin"), text("whole"));
}

// Both encryption flags are tested. The payload is still written unchanged, and only a warning is
// printed.
TEST_F(Restoration, StillEncipheredPayloadIsWrittenAfterAWarning) {
    for (std::uint16_t flag : std::initializer_list<std::uint16_t>{CRYPTED, KT271_CRYPTED}) {
        const Restored r =
            restore({.name = "c.bin", .payload = counting(20), .flags = static_cast<std::uint16_t>(flag | VERSION_1)});
        EXPECT_EQ(r.result, kt::RESULT_OK);
        EXPECT_EQ(r.out, "Warning : writing crypted file !\n");
        EXPECT_EQ(file("c.bin"), counting(20));
    }
}

// Each name is tried both as a plain file and as a patch, because the payload starts with "PATCH".
// Both must be refused with the same message.
TEST_F(Restoration, RefusesNamesThatCouldLeaveTheOutputDirectory) {
    fs::create_directory(dir / "sub");
    // The name as stored, and as the message shows it: control bytes escaped.
    const std::pair<std::string, std::string> names[] = {
        {"", ""},
        {".", "."},
        {"..", ".."},
        {"sub/x", "sub/x"},
        {"../escape", "../escape"},
        {"/tmp/abs", "/tmp/abs"},
        {"..\\win", "..\\win"},
        {"a\\b", "a\\b"},
        {"tab\tname", "tab\\x09name"},
        {"new\nline", "new\\x0Aline"},
        {std::string("esc\x1b", 4), "esc\\x1B"},
    };
    for (const auto& [name, shown] : names) {
        for (std::uint16_t flags : std::initializer_list<std::uint16_t>{VERSION_1, PATCH | VERSION_1}) {
            const Restored r = restore({.name = name, .payload = text("PATCHdata"), .flags = flags});
            EXPECT_EQ(r.result, kt::RESULT_REFUSED) << name;
            EXPECT_EQ(r.out, "Cannot write " + shown + " unsafe file name...\n");
        }
    }
    // Nothing may be created by any refused name, not even inside the existing sub folder.
    EXPECT_EQ(files(), std::vector<std::string>{"sub"});
    EXPECT_TRUE(kttest::list_dir(dir / "sub").empty());
    // Names that merely look odd are fine.
    for (const std::string name : {"...", ".hidden", "a..b", "caf\xc3\xa9", "x\x7f"}) {
        EXPECT_EQ(restore({.name = name, .payload = {1}}).result, kt::RESULT_OK) << name;
    }
}

// The four things placed in the way are a link to a file outside, a link to nothing, a directory
// and a FIFO. Each must be refused as a plain file and as a patch target.
TEST_F(Restoration, NeverWritesThroughALinkNorIntoAnythingButARegularFile) {
    // Where the file or the patch's target should go, something that is not a regular file
    // stands: each is refused like an unsafe name, and nothing outside changes.
    kttest::TempDir outside;
    kttest::write_file(outside / "victim", text("keep"));
    fs::create_symlink(outside / "victim", dir / "link");
    fs::create_symlink(outside / "nothing-yet", dir / "dangling");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    for (const char* name : {"link", "dangling", "folder", "pipe"}) {
        for (std::uint16_t flags : std::initializer_list<std::uint16_t>{VERSION_1, PATCH | VERSION_1}) {
            const Restored r = restore({.name = name, .payload = text("PATCH\0\0\0\0\1xEOF"), .flags = flags});
            EXPECT_EQ(r.result, kt::RESULT_REFUSED) << name << " " << flags;
            EXPECT_EQ(r.out, std::string("Cannot write ") + name + " unsafe file name...\n") << flags;
        }
    }
    // A later part, added to the end of the file, is refused the same way.
    const Restored part = restore({.name = "link", .payload = {1}, .flags = PARTED_FILE | VERSION_1, .params = 1});
    EXPECT_EQ(part.result, kt::RESULT_REFUSED);
    EXPECT_EQ(kttest::read_file(outside / "victim"), text("keep"));
    EXPECT_EQ(kttest::list_dir(outside.path()), std::vector<std::string>{"victim"});
    // A patch with no target, whose patch file's name is a link: refused too.
    fs::create_symlink(outside / "victim", dir / "patch_t.ips");
    const Restored patch = restore({.name = "t", .payload = text("PATCH\0\0\0\0\1xEOF"), .flags = PATCH | VERSION_1});
    EXPECT_EQ(patch.result, kt::RESULT_REFUSED);
    EXPECT_EQ(kttest::read_file(outside / "victim"), text("keep"));
}

// The test enters a directory and then removes it, so creating any file in the current directory
// fails.
TEST_F(Restoration, OutputThatCannotBeOpenedIsAnIoError) {
    // The current directory is gone: nothing can be created in it.
    fs::create_directory(dir / "gone");
    kttest::ChangeDir in_gone(dir / "gone");
    fs::remove(dir / "gone");
    const Restored r = restore({.name = "x.bin", .payload = {1, 2, 3}});
    EXPECT_EQ(r.result, kt::RESULT_CANNOT_OPEN);
    EXPECT_EQ(r.out, "Cannot write x.bin I/O error...\n");
    // A null record gives RESULT_MISSING.
    EXPECT_EQ(restore_file(nullptr, kttest::Here().options), kt::RESULT_MISSING);
}

// The soft file-size limit is set to 4096 bytes. SIGXFSZ is ignored so that writes past the limit
// fail with an error instead of ending the process.
TEST_F(Restoration, FullDiskIsAnIoErrorNotASuccess) {
    // A file size limit stands in for a full disk; the signal it sends is ignored so that the
    // writes fail instead.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    struct Case {
        const char* what;
        Bytes payload;
        std::uint32_t stub;
    } cases[] = {
        {"payload past the limit", counting(10000), 0},
        {"zeros past the limit", counting(100), 100000},
    };
    for (const Case& c : cases) {
        const Restored r = restore({.name = "full.bin", .payload = c.payload, .stub_added_size = c.stub});
        EXPECT_EQ(r.result, kt::RESULT_CANNOT_OPEN) << c.what;
        EXPECT_EQ(r.out, "Cannot write full.bin I/O error...\n") << c.what;
    }
    // The saved limit and the previous handler are put back once both cases have run.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
}

// 4 payload bytes plus 0xFFFFFFFF zeros would make 0x100000003 bytes, which must be refused before
// anything is created. With 0xFFFFFFFF - 4 zeros the file is exactly 0xFFFFFFFF bytes, which must
// succeed.
TEST_F(Restoration, TrailingZerosTakeNoTimeToWrite) {
    // Up to 4 GiB of zeros come back as zeros: the file is made longer, nothing is written.
    // One more byte than the writer accepts, and nothing is written at all.
    const Restored too_long = restore({.name = "sparse.bin", .payload = text("head"), .stub_added_size = 0xFFFFFFFFu});
    EXPECT_EQ(too_long.result, kt::RESULT_DOES_NOT_FIT);
    EXPECT_TRUE(files().empty());
    const std::uint32_t zeros = 0xFFFFFFFFu - 4;
    const Restored r = restore({.name = "sparse.bin", .payload = text("head"), .stub_added_size = zeros});
    ASSERT_EQ(r.result, kt::RESULT_OK);
    EXPECT_EQ(fs::file_size(dir / "sparse.bin"), std::uint64_t{4} + zeros);
    std::FILE* f = std::fopen((dir / "sparse.bin").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Reads one byte a million bytes into the zero tail, which must be 0.
    std::fseek(f, 4 + 1000000, SEEK_SET);
    EXPECT_EQ(std::fgetc(f), 0);
    std::fclose(f);
}

// The 46-character name comes back as its first 42 characters. That is all of the name field when
// it is completely filled.
TEST_F(Restoration, NameFillingTheWholeFieldIsUsedWhole) {
    const std::string name(42, 'n');
    EXPECT_EQ(restore({.name = name + "-cut", .payload = {1}}).result, kt::RESULT_OK);
    EXPECT_EQ(files(), std::vector<std::string>{name});
}

// IPS records: 3-byte big-endian offset, 2-byte big-endian size, then the bytes; size 0 is a
// run: 2-byte count and the value.
Bytes copy_record(std::uint32_t offset, const Bytes& bytes) {
    // Example: offset 2 with "xyz" gives 00 00 02 00 03 'x' 'y' 'z'. The casts keep only the low
    // 24 bits of offset and the low 16 bits of the length.
    const auto n = bytes.size();
    return concat({{static_cast<std::uint8_t>(offset >> 16), static_cast<std::uint8_t>(offset >> 8),
                    static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)},
                   bytes});
}
// Example: run_record(0x10, 3, 0x41) gives 00 00 10 00 00 00 03 41.
Bytes run_record(std::uint32_t offset, std::uint16_t count, std::uint8_t value) {
    return {static_cast<std::uint8_t>(offset >> 16),
            static_cast<std::uint8_t>(offset >> 8),
            static_cast<std::uint8_t>(offset),
            0,
            0,
            static_cast<std::uint8_t>(count >> 8),
            static_cast<std::uint8_t>(count),
            value};
}
// IPS end marker.
const Bytes kEof = text("EOF");

// By default the "PATCH" magic is left out of the payload. KNOW_HEADER with kind 4 in params' high
// half supplies it instead, since kind 4 is the 'PATCH' header. Otherwise the payload itself
// starts with "PATCH".
RecordFields patch(const Bytes& records, bool magic_left_out = true) {
    RecordFields s{.name = "game.rom", .payload = records, .flags = PATCH | VERSION_1};
    if (magic_left_out) {
        s.flags |= KNOW_HEADER;
        s.params = 4u << 16;
    } else {
        s.payload = concat({text("PATCH"), records});
    }
    return s;
}

// The target is 32 + 1 + 10 = 43 bytes. After patching, bytes 2 to 4 hold "xyz" and bytes 0x10 to
// 0x12 hold 0x41. A run prints Size 0 first, then its count and its value in decimal (65).
TEST_F(Restoration, AppliesCopyAndRunRecordsInPlace) {
    const Bytes target = concat({counting(0x20), {0x0A}, counting(10)});  // 43 bytes with a line feed
    for (bool left_out : {true, false}) {
        kttest::write_file(dir / "game.rom", target);
        const Restored r =
            restore(patch(concat({copy_record(2, text("xyz")), run_record(0x10, 3, 0x41), kEof}), left_out));
        EXPECT_EQ(r.result, kt::RESULT_OK);
        EXPECT_EQ(r.out,
                  "game.rom found patching...\n"
                  "Offset : 0x2, Size : 3\n"
                  "Offset : 0x10, Size : 0\n"
                  "RLE compression : 3, Value : 65\n");
        Bytes expected = target;
        std::copy_n(text("xyz").begin(), 3, expected.begin() + 2);
        std::fill_n(expected.begin() + 0x10, 3, 0x41);
        EXPECT_EQ(file("game.rom"), expected);
        // Both ways of carrying the magic must leave only the target behind, with no temporary
        // file.
        EXPECT_EQ(files(), std::vector<std::string>{"game.rom"}) << "no temporary file left";
    }
}

// "abc" is 3 bytes. The copy at offset 6 fills bytes 3 to 5 with zeros. The run at offset 9 leaves
// bytes 7 and 8 as zeros and writes 7 to bytes 9 and 10, giving 11 bytes in all.
TEST_F(Restoration, PatchBeyondTheEndGrowsTheTargetWithZeros) {
    kttest::write_file(dir / "game.rom", text("abc"));
    EXPECT_EQ(restore(patch(concat({copy_record(6, text("Z")), run_record(9, 2, 7), kEof}))).result, kt::RESULT_OK);
    EXPECT_EQ(file("game.rom"), concat({text("abc"), Bytes(3, 0), text("Z"), Bytes(2, 0), Bytes(2, 7)}));
}

TEST_F(Restoration, EndMarkerStopsTheRecords) {
    kttest::write_file(dir / "game.rom", text("0123456789"));
    // "EOF" at the very end ends the loop before it is read as a record.
    Restored r = restore(patch(concat({copy_record(0, text("A")), kEof})));
    EXPECT_EQ(r.out, "game.rom found patching...\nOffset : 0x0, Size : 1\n");
    // "EOF" with a truncation length after it is printed as a record and stops the loop; the
    // records after it are never applied.
    r = restore(patch(concat({copy_record(1, text("B")), kEof, {0, 0, 4}, copy_record(2, text("C"))})));
    EXPECT_EQ(r.result, kt::RESULT_OK);
    EXPECT_EQ(r.out, "game.rom found patching...\nOffset : 0x1, Size : 1\nOffset : 0x454F46, Size : 0\n");
    EXPECT_EQ(file("game.rom"), text("AB23456789"));
}

// In each case a valid first record comes before a broken one. The target must still be unchanged
// afterwards, so no part of a corrupt patch may reach it, and no temporary file may be left.
TEST_F(Restoration, CorruptedPatchLeavesTheTargetAsItWas) {
    struct Case {
        const char* what;
        Bytes records;
        const char* out;
    } cases[] = {
        {"copy one byte short", concat({copy_record(0, text("ok")), {0, 0, 4, 0, 2, 'x'}}),
         "Offset : 0x0, Size : 2\nOffset : 0x4, Size : 2\nIPS corrupted\n"},
        {"copy size beyond the payload", concat({copy_record(0, text("ok")), {0, 0, 1, 0, 9, 'a', 'b'}}),
         "Offset : 0x0, Size : 2\nOffset : 0x1, Size : 9\nIPS corrupted\n"},
        {"run cut short", concat({copy_record(0, text("ok")), {0, 0, 5, 0, 0, 0, 3}}),
         "Offset : 0x0, Size : 2\nOffset : 0x5, Size : 0\nIPS corrupted\n"},
    };
    for (const auto& k : cases) {
        kttest::write_file(dir / "game.rom", text("0123456789"));
        const Restored r = restore(patch(k.records));
        EXPECT_EQ(r.result, kt::RESULT_DOES_NOT_FIT) << k.what;
        EXPECT_EQ(r.out, std::string("game.rom found patching...\n") + k.out) << k.what;
        EXPECT_EQ(file("game.rom"), text("0123456789")) << k.what;
        EXPECT_EQ(files(), std::vector<std::string>{"game.rom"}) << k.what;
    }
}

// 0640 permissions must survive the patch being applied to the target.
TEST_F(Restoration, PatchedTargetKeepsItsPermissions) {
    kttest::write_file(dir / "game.rom", text("0123456789"));
    const auto perms = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(dir / "game.rom", perms);
    EXPECT_EQ(restore(patch(concat({copy_record(0, text("A")), kEof}))).result, kt::RESULT_OK);
    EXPECT_EQ(fs::status(dir / "game.rom").permissions(), perms);
}

// When game.rom is missing, "PATCH" plus the records are written to patch_game.rom.ips, whether or
// not the magic was left out. Any earlier patch file is removed each time because an existing one
// is refused, as the end of this test shows.
TEST_F(Restoration, PatchWithoutItsTargetIsWrittenAsAPatchFile) {
    const Bytes records = concat({copy_record(0, text("A")), kEof});
    for (bool left_out : {true, false}) {
        RecordFields s = patch(records, left_out);
        s.stub_added_size = 100;  // not used for a patch file
        fs::remove(dir / "patch_game.rom.ips");
        const Restored r = restore(s);
        EXPECT_EQ(r.result, kt::RESULT_OK);
        EXPECT_EQ(r.out, "game.rom not found writing patch_game.rom.ips...\n");
        EXPECT_EQ(file("patch_game.rom.ips"), concat({text("PATCH"), records}));
    }
    EXPECT_EQ(files(), std::vector<std::string>{"patch_game.rom.ips"});
    // A patch file already there is another file: it is kept.
    kttest::write_file(dir / "patch_game.rom.ips", text("mine"));
    EXPECT_EQ(restore(patch(records)).result, kt::RESULT_REFUSED);
    EXPECT_EQ(file("patch_game.rom.ips"), text("mine"));
}

// Each of these must be refused by apply_ips_patch: a null record, a null target name, a payload
// without the PATCH flag, a 2-byte payload too short for the magic, and a record claiming size 10
// with no data. None of them may create a file.
TEST_F(Restoration, PatchRefusals) {
    const RectanglePtr ok = make_record(patch(concat({copy_record(0, text("A")), kEof})));
    const kttest::Here out;
    EXPECT_EQ(apply_ips_patch(nullptr, "t", out.options), kt::RESULT_REFUSED);
    EXPECT_EQ(apply_ips_patch(ok.get(), nullptr, out.options), kt::RESULT_REFUSED);
    const RectanglePtr no_flag = make_record({.payload = text("PATCHxyz")});
    EXPECT_EQ(apply_ips_patch(no_flag.get(), "t", out.options), kt::RESULT_REFUSED);
    const RectanglePtr tiny = make_record({.payload = text("PA"), .flags = PATCH | VERSION_1});
    EXPECT_EQ(apply_ips_patch(tiny.get(), "t", out.options), kt::RESULT_REFUSED);
    RectangleRecord empty;
    empty.header.flags = PATCH;
    empty.header.size = 10;
    EXPECT_EQ(apply_ips_patch(&empty, "t", out.options), kt::RESULT_REFUSED);
    EXPECT_TRUE(files().empty());
}

}  // namespace
