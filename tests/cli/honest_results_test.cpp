// What ktpic says when not everything it was asked for was done: the exit status, the reason on
// standard error, and what is left on disk. Standard output keeps the codec's lines alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "codec/writer/image_builder.h"
#include "core/container_header.h"
#include "tests/cli/cli_test_util.h"
#include "tests/support/decode.h"
#include "tests/support/saving.h"

namespace {

using kttest::Bytes;
using kttest::contains;
using kttest::ktpic;
using kttest::list_dir;
using kttest::noise;
using kttest::read_file;
using kttest::write_file;
namespace fs = std::filesystem;

// Reads each char as unsigned so UTF-8 bytes above 0x7F never count, then flags the C0 controls
// except newline, plus DEL. For example, "\x1b[2J" is caught at its 0x1B, while "é" (C3 A9)
// passes.
bool has_control_byte(const std::string& text) {
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\n') || b == 0x7F) return true;
    }
    return false;
}

// A file size limit of `kib` KiB stands in for a full disk; the shell ignores the signal it
// sends, so that writes past it fail and the program sees them fail.
std::string disk_of(int kib) { return "trap '' XFSZ; ulimit -f " + std::to_string(kib) + ";"; }

// Each test gets a fresh temporary folder. at() names files inside it, and run() is for commands
// that need shell setup placed before the program.
class Honest : public ::testing::Test {
  protected:
    kttest::TempDir dir;
    fs::path at(const std::string& name) const { return dir / name; }
    kttest::RunResult run(const std::string& args, const std::string& before = "") {
        // `before` is pasted ahead of the quoted program so that settings such as the ulimit of
        // disk_of apply to that one run. `args` is left unquoted, so the shell splits it into
        // words.
        return kttest::run_command("cd '" + dir.path().string() + "' && " + before + " '" + kttest::ktpic_path() +
                                   "' " + args);
    }
    // Makes "f.bin" of `parts` parts, one picture each (f.bin0.bmp ...), and returns its bytes.
    Bytes parted_file(int parts) {
        // Pieces of 500 noise bytes are joined by 200-byte zero runs, longer than the -s 100
        // passed to generate, so each run is a split point. For 4 parts that gives 2600 bytes.
        Bytes data;
        for (int i = 0; i < parts; ++i) {
            // Seeding with i + 1 makes each piece differ, so a part put back in the wrong place
            // would change the bytes.
            const Bytes piece = noise(500, static_cast<std::uint32_t>(i + 1));
            data.insert(data.end(), piece.begin(), piece.end());
            // No zero run follows the last piece, so the number of pictures equals `parts`.
            if (i + 1 < parts) data.insert(data.end(), 200, 0);
        }
        write_file(at("f.bin"), data);
        // This is EXPECT rather than ASSERT because the helper returns a value; a failed generate
        // is recorded, and the calling test goes on.
        EXPECT_EQ(ktpic(dir.path(), "generate -s 100 f.bin").status, 0);
        return data;
    }
};

TEST_F(Honest, AMissingPartIsReportedAndTheFileCountsAsIncomplete) {
    parted_file(4);
    // Each row leaves out some of the four pictures, and the reason always names the
    // lowest-numbered part that is missing: with 0 and 3 given, part 1 is named, not part 2.
    fs::create_directory(at("out"));
    struct Case {
        const char* pictures;
        const char* reason;
    } cases[] = {
        {"f.bin0.bmp f.bin1.bmp f.bin3.bmp", "part 2 of f.bin is missing; nothing of it was written"},
        {"f.bin0.bmp f.bin3.bmp", "part 1 of f.bin is missing; nothing of it was written"},
        {"f.bin2.bmp f.bin3.bmp", "part 0 of f.bin is missing; nothing of it was written"},
        {"f.bin0.bmp", "part 1 of f.bin is missing; nothing of it was written"},
        // The last part carries a mark: without it the file is known to be short.
        {"f.bin0.bmp f.bin1.bmp f.bin2.bmp", "part 3 of f.bin is missing; nothing of it was written"},
    };
    for (const Case& c : cases) {
        // All cases share one "out" folder, so anything a case leaves behind would also fail every
        // case after it.
        const auto r = ktpic(dir.path(), std::string("extract -C out ") + c.pictures);
        EXPECT_EQ(r.status, 1) << c.pictures;
        EXPECT_TRUE(contains(r.err, c.reason)) << c.pictures << "\n" << r.err;
        EXPECT_TRUE(kttest::list_dir(at("out")).empty()) << c.pictures << ": nothing of a file comes back short";
    }
    // All four parts, in any order: whole, status 0.
    const auto r = ktpic(dir.path(), "extract -C out f.bin3.bmp f.bin1.bmp f.bin0.bmp f.bin2.bmp");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(at("out/f.bin")), read_file(at("f.bin")));
}

// info exits 0 even when parts are missing, unlike extract. Gaps are listed, and consecutive
// numbers collapse into a range: found 3 and 5 gives "missing: 0-2, 4". Until the part marked last
// is among the inputs, gaps above the highest part found are not listed; only "the part marked
// last is missing" is printed.
TEST_F(Honest, InfoListsThePartsFoundAndTheGaps) {
    parted_file(6);
    struct Case {
        const char* pictures;
        const char* line;
    } cases[] = {
        {"f.bin0.bmp f.bin1.bmp f.bin3.bmp",
         "f.bin: parts 0, 1, 3 found; missing: 2; the part marked last is missing\n"},
        {"f.bin3.bmp f.bin1.bmp", "f.bin: parts 1, 3 found; missing: 0, 2; the part marked last is missing\n"},
        {"f.bin3.bmp f.bin5.bmp", "f.bin: parts 3, 5 found; missing: 0-2, 4; marked last: 5\n"},
        {"f.bin0.bmp", "f.bin: parts 0 found; the part marked last is missing\n"},
        {"f.bin0.bmp f.bin1.bmp f.bin2.bmp f.bin3.bmp",
         "f.bin: parts 0, 1, 2, 3 found; the part marked last is missing\n"},
        {"f.bin5.bmp f.bin0.bmp f.bin1.bmp f.bin2.bmp f.bin3.bmp f.bin4.bmp",
         "f.bin: parts 0, 1, 2, 3, 4, 5 found; marked last: 5\n"},
    };
    for (const Case& c : cases) {
        const auto r = ktpic(dir.path(), std::string("info ") + c.pictures);
        EXPECT_EQ(r.status, 0) << c.pictures;
        EXPECT_TRUE(contains(r.err, c.line)) << c.pictures << "\n" << r.err;
    }
    // With a single picture, info also prints the rectangle's position line for it.
    const auto r = ktpic(dir.path(), "info f.bin3.bmp");
    EXPECT_TRUE(contains(r.err, "f.bin3.bmp: rectangle at 0x0 (0;0)\n")) << r.err;
}

TEST_F(Honest, InfoTellsARectangleCutAtThePicturesEdge) {
    write_file(at("doc"), noise(3000, 7));
    ASSERT_EQ(ktpic(dir.path(), "generate -W 40 -H 40 doc").status, 0);
    const kttest::Decoded whole = kttest::decode_picture(at("doc.bmp").string());
    // A picture taller than 10 rows ensures that keeping only the top 10 rows cuts into its
    // rectangle.
    ASSERT_GT(whole.height, 10);
    // The bottom rows cut away: the signature is still there, its rectangle is not whole.
    kt::Picture cut{static_cast<std::uint32_t>(whole.width), 10,
                    Bytes(whole.rgb.begin(), whole.rgb.begin() + 3 * whole.width * 10)};
    ASSERT_EQ(kttest::save_picture(cut, at("cut.bmp").string()), kt::RESULT_OK);
    const auto r = ktpic(dir.path(), "info cut.bmp");
    // Nothing decodable is found, so standard output stays empty. The message still gives the size
    // of the full rectangle, taken from the uncut picture.
    EXPECT_EQ(r.status, 1) << "no whole rectangle";
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(contains(r.err, "cut.bmp: a signature at 0x0 (0;0) whose " + std::to_string(whole.width) + "x" +
                                    std::to_string(whole.height) + " rectangle runs past the picture's edge"))
        << r.err;
}

// Three inputs cannot be read: text under a .bmp name, a name that does not exist, and a folder.
// The one good picture is still extracted, and status 1 reports the skipped ones.
TEST_F(Honest, AnUnreadablePictureIsSkippedAndTheOthersExtracted) {
    write_file(at("good"), noise(700, 3));
    ASSERT_EQ(ktpic(dir.path(), "generate good").status, 0);
    write_file(at("bad.bmp"), kttest::text("no picture"));
    fs::create_directory(at("folder.bmp"));
    fs::create_directory(at("out"));
    const auto r = ktpic(dir.path(), "extract -C out bad.bmp good.bmp missing.bmp folder.bmp");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(at("out/good")), read_file(at("good")));
    for (const char* name : {"bad.bmp", "missing.bmp", "folder.bmp"}) {
        EXPECT_TRUE(contains(r.err, std::string("cannot read picture '") + name + "'")) << r.err;
    }
    EXPECT_TRUE(contains(r.err, "'folder.bmp': is a folder")) << r.err;
}

// ulimit -f 4 caps every file at 4 KiB, well below one of these pictures. Each of generate, tile,
// disarm and hide must fail with the system's reason, and the folder listing must match the one
// taken before, so no partial file remains under any name.
TEST_F(Honest, AFullDiskLeavesNoPictureAndSaysSo) {
    write_file(at("f.bin"), noise(20000, 5));
    ASSERT_EQ(ktpic(dir.path(), "generate -W 60 -H 60 -o big f.bin").status, 0);  // big0.bmp, big1.bmp (10 KiB each)
    write_file(at("small"), noise(1000, 6));
    const auto before = list_dir(dir.path());
    for (const char* args : {"generate -W 60 -H 60 f.bin", "tile -o out.bmp big0.bmp big1.bmp",
                             "disarm -o out.bmp big0.bmp", "hide -o out.bmp small big0.bmp"}) {
        const auto r = run(args, disk_of(4));
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_TRUE(contains(r.err, "File too large")) << args << ": the system's reason\n" << r.err;
        EXPECT_EQ(list_dir(dir.path()), before) << args;
    }
}

TEST_F(Honest, AFailedRunStopsAtTheFirstPictureItCannotWriteAndLeavesTheFolderAsItWas) {
    // The pictures from parted_file are removed again, leaving only f.bin, so the listing at the
    // end shows what this run alone left.
    parted_file(4);
    for (int part = 0; part < 4; ++part) fs::remove(at("f.bin" + std::to_string(part) + ".bmp"));
    fs::create_directory(at("f.bin2.bmp"));  // part 2 cannot be written
    const auto r = ktpic(dir.path(), "generate -s 100 f.bin");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, "Writing f.bin2.bmp ...\n"));
    EXPECT_FALSE(contains(r.out, "Writing f.bin3.bmp ...\n")) << "the run ends at the first failure";
    EXPECT_TRUE(contains(r.err, "cannot write 'f.bin2.bmp'")) << r.err;
    // Parts 0 and 1 are written before the failure, yet neither is left under its name; only the
    // blocking folder and the input remain.
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"f.bin", "f.bin2.bmp"}));
}

TEST_F(Honest, EveryRefusalSaysWhy) {
    write_file(at("f"), noise(100, 1));
    write_file(at("empty"), {});
    // A 43-character name is one more than the 42 a picture can store.
    write_file(at(std::string(43, 'n')), noise(100, 2));
    write_file(at("pw"), kttest::text("secret\n"));
    ASSERT_EQ(kttest::save_picture(kttest::gradient(200, 200), at("carrier.bmp").string()), kt::RESULT_OK);
    fs::create_directory(at("folder"));
    // 4 GiB of nothing, refused before a byte of it is read.
    write_file(at("huge"), {});
    // 4294967296 is one more than the 4294967295 bytes the message gives as the limit.
    fs::resize_file(at("huge"), 4294967296u);
    struct Case {
        std::string args;
        int status;
        std::string reason;
    } cases[] = {
        {"generate huge", 1, "larger than the 4294967295 bytes allowed"},
        {"generate -W 26 f", 2, "at least 27"},
        {"generate -H 1 f", 2, "at least 2"},
        {"generate -s 79 f", 2, "at least 80"},
        {"generate empty", 1, "'empty' is empty"},
        {"generate " + std::string(43, 'n'), 1, "is 43 bytes long; a picture keeps at most 42"},
        {"hide -o out.bmp " + std::string(43, 'n') + " carrier.bmp", 1, "at most 42"},
        {"generate -o no/such/x f", 1, "cannot open directory 'no/such': No such file or directory"},
        {"generate -C no/such f", 1, "cannot open directory 'no/such'"},
        {"generate folder", 1, "'folder': is a folder"},
        {"generate --password-file folder f", 1, "is a folder"},
        {"extract folder", 1, "'folder': is a folder"},
        {"generate -p f", 2, "terminal"},
    };
    for (const Case& c : cases) {
        const auto r = ktpic(dir.path(), c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_TRUE(contains(r.err, c.reason)) << c.args << "\n" << r.err;
        EXPECT_FALSE(fs::exists(at("f.bmp")) || fs::exists(at("out.bmp"))) << c.args;
    }
}

TEST_F(Honest, ControlBytesInAStoredNameNeverReachTheTerminal) {
    // A name that would retitle the terminal and clear it.
    const std::string name = "\x1b]0;owned\x07\x1b[2J.txt";
    // The picture is built by hand so that its stored name can hold ESC and BEL sequences, which
    // generate would not be given. The payload "hello" sits right after the header.
    kt::RectangleRecord record;
    record.header = kt::build_header(5, kt::VERSION_1, 31, 3, name.c_str(), 0, 0, kt::HEADER_SIZE);
    record.data.assign(3 * 31 * 3, 0xFF);
    std::copy_n("hello", 5, record.data.begin() + kt::HEADER_SIZE);
    kt::write_back_header(&record);
    ASSERT_EQ(kttest::save_bmp(&record, at("evil.bmp").string()), kt::RESULT_OK);
    fs::create_directory(at("out"));
    for (const char* args : {"info evil.bmp", "extract -C out evil.bmp"}) {
        const auto r = ktpic(dir.path(), args);
        // Neither stream may carry a raw control byte. On standard output, the name is shown with
        // each control byte written as \xNN.
        EXPECT_FALSE(has_control_byte(r.out)) << args;
        EXPECT_FALSE(has_control_byte(r.err)) << args;
        EXPECT_TRUE(contains(r.out, " Filename : \\x1B]0;owned\\x07\\x1B[2J.txt\n")) << args << "\n" << r.out;
    }
    // Extract refuses to create a file under that name: it exits with status 1 and the out folder
    // stays empty.
    const auto r = ktpic(dir.path(), "extract -C out evil.bmp");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, "Cannot write \\x1B]0;owned\\x07\\x1B[2J.txt unsafe file name...\n")) << r.out;
    EXPECT_TRUE(list_dir(at("out")).empty());
}

TEST_F(Honest, APlantedLinkIsNotWrittenThrough) {
    write_file(at("f.txt"), noise(300, 9));
    ASSERT_EQ(ktpic(dir.path(), "generate f.txt").status, 0);
    kttest::TempDir outside;
    write_file(outside / "victim", kttest::text("keep"));
    fs::create_directory(at("out"));
    // A link at the very path extraction would write points to a file in another folder. The run
    // must refuse rather than follow it, and the victim must still read "keep".
    fs::create_symlink(outside / "victim", at("out/f.txt"));
    const auto r = ktpic(dir.path(), "extract -C out f.txt.bmp");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, "Cannot write f.txt unsafe file name...\n")) << r.out;
    EXPECT_TRUE(contains(r.err, "f.txt was not written")) << r.err;
    EXPECT_EQ(read_file(outside / "victim"), kttest::text("keep"));
}

TEST_F(Honest, PasswordsAreAskedOnceToExtract) {
    write_file(at("f"), noise(300, 4));
    write_file(at("pw"), kttest::text("secret\n"));
    ASSERT_EQ(ktpic(dir.path(), "generate --password-file pw f").status, 0);
    fs::create_directory(at("out"));
    // No terminal here: the one line on standard input is the password.
    const auto r = kttest::run_command(
        "cd '" + dir.path().string() + "' && '" + kttest::ktpic_path() + "' extract -p -C out f.bmp", "secret\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(at("out/f")), read_file(at("f")));
}

TEST_F(Honest, VersionIsPrinted) {
    const auto r = ktpic(dir.path(), "--version");
    EXPECT_EQ(r.status, 0);
    // Checks only the program-name prefix, so the version text itself can change freely.
    EXPECT_TRUE(contains(r.out, "ktpic ")) << r.out;
}

}  // namespace
