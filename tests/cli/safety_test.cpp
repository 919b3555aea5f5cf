// ktpic as a careless or hostile user meets it: links, pipes and folders planted at every output,
// existing files, full disks, pictures that are short, stale, doubled, damaged or enciphered
// with another key, pictures that declare more than a disk holds, and names that would steer
// the terminal. Nothing outside the folder changes, nothing is left half written, and every
// file that does not come back whole is told, with status 1.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "codec/bmp_file.h"
#include "codec/reader/picture.h"
#include "codec/writer/image_builder.h"
#include "core/bytes.h"
#include "core/container_header.h"
#include "core/names.h"
#include "tests/cli/cli_test_util.h"
#include "tests/support/decode.h"
#include "tests/support/here.h"
#include "tests/support/saving.h"

namespace {

using kttest::Bytes;
using kttest::contains;
using kttest::list_dir;
using kttest::noise;
using kttest::read_file;
using kttest::text;
using kttest::write_file;
namespace fs = std::filesystem;

// A file size limit of `kib` KiB stands in for a full disk; the shell ignores the signal it
// sends, so that writes past it fail and the program sees them fail.
std::string disk_of(int kib) { return "trap '' XFSZ; ulimit -f " + std::to_string(kib) + ";"; }

// Where byte `q` of a picture's red, green, blue bytes (top row first) lies in its BMP file:
// rows are stored bottom-up, each pixel blue, green, red, each row padded to 4 bytes.
std::size_t bmp_offset(const Bytes& bmp, std::size_t q) {
    const std::uint32_t width = kt::load_u32le(bmp.data() + kt::BMP_WIDTH_AT);
    const std::uint32_t height = kt::load_u32le(bmp.data() + kt::BMP_HEIGHT_AT);
    const std::size_t pixels_at = kt::load_u32le(bmp.data() + kt::BMP_PIXELS_AT_AT);
    const std::size_t row = q / (3 * std::size_t{width});
    const std::size_t column = q % (3 * std::size_t{width});
    return pixels_at + (height - 1 - row) * kt::bmp_row_stride(width, 24) + column / 3 * 3 + (2 - column % 3);
}

// The first byte of `text` that a terminal could take for a control (C0 but the line feed,
// DEL, C1) or that is not valid UTF-8; npos when there is none.
std::size_t raw_control_at(const std::string& text) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char b = at(i);
        if (b < 0x80) {
            if ((b < 0x20 && b != '\n') || b == 0x7F) return i;
            ++i;
            continue;
        }
        const std::size_t n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        if (n == 0 || i + n > text.size()) return i;
        for (std::size_t k = 1; k < n; ++k) {
            if ((at(i + k) & 0xC0) != 0x80) return i;
        }
        const unsigned char second = at(i + 1);
        if ((b == 0xC2 && second < 0xA0) || (b == 0xE0 && second < 0xA0) || (b == 0xED && second > 0x9F) ||
            (b == 0xF0 && second < 0x90) || (b == 0xF4 && second > 0x8F)) {
            return i;
        }
        i += n;
    }
    return std::string::npos;
}

// An IPS patch that writes "XYZ" at offset 2 of its target.
Bytes ips_patch() { return kttest::concat({text("PATCH"), {0, 0, 2, 0, 3}, text("XYZ"), text("EOF")}); }

class Safety : public ::testing::Test {
  protected:
    kttest::TempDir dir;
    kttest::TempDir outside;  // where planted links point: nothing here may ever change
    const Bytes story = noise(5000, 1);
    const Bytes victim_bytes = text("the victim's own bytes");

    fs::path at(const std::string& name) const { return dir / name; }
    fs::path victim() const { return outside / "victim"; }

    // Runs ktpic in the test's folder, never for more than 10 seconds (status 124 then).
    kttest::RunResult run(const std::string& args, const std::string& before = "") const {
        return kttest::run_command("cd '" + dir.path().string() + "' && " + before + " timeout 10 '" +
                                   kttest::ktpic_path() + "' " + args);
    }
    // Writes src/NAME and makes its pictures in `folder` with the options given.
    void pictures_of(const std::string& name, const Bytes& data, const std::string& folder = "pics",
                     const std::string& options = "", const std::string& before = "") {
        fs::create_directories(at("src"));
        fs::create_directories(at(folder));
        write_file(at("src/" + name), data);
        const auto r = run("generate -C " + folder + " " + options + " src/" + name, before);
        ASSERT_EQ(r.status, 0) << name << "\n" << r.err;
    }
    // Three parts of 1500 bytes cut by runs of zeros.
    Bytes parted(std::uint32_t seed) const {
        return kttest::concat(
            {noise(1500, seed), Bytes(300, 0), noise(1500, seed + 1), Bytes(300, 0), noise(1500, seed + 2)});
    }
    // The .ktpic-*.tmp files anywhere under the test's folder.
    std::vector<std::string> temporaries() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
            if (entry.path().filename().string().rfind(".ktpic-", 0) == 0) found.push_back(entry.path().string());
        }
        return found;
    }
    void fresh_victim() {
        fs::remove(victim());
        write_file(victim(), victim_bytes);
    }
    bool victim_untouched() const {
        return fs::is_regular_file(fs::symlink_status(victim())) && read_file(victim()) == victim_bytes &&
               !fs::exists(outside / "nothing");
    }
};

// What a planted entry at an output's name is.
enum class Planted { HARD_LINK, SYMBOLIC_LINK, DANGLING_LINK, FIFO, FOLDER };

const char* planted_name(Planted p) {
    switch (p) {
        case Planted::HARD_LINK:
            return "hard link";
        case Planted::SYMBOLIC_LINK:
            return "symbolic link";
        case Planted::DANGLING_LINK:
            return "dangling link";
        case Planted::FIFO:
            return "fifo";
        case Planted::FOLDER:
            return "folder";
    }
    return "";
}

// Every output of every command, each with what a hard link at its name comes to: replaced by
// name (the linked file keeps its bytes) or kept (an existing file is never replaced unasked).
class EveryOutput : public Safety {
  protected:
    enum class HardLink { REPLACED, KEPT };
    struct Output {
        const char* what;
        const char* path;  // the output, from the test's folder
        std::string args;
        HardLink hard_link;
        Bytes replaced_with;  // what a replaced hard link's name holds; empty for a picture
    };
    std::vector<Output> outputs;

    void SetUp() override {
        pictures_of("story.txt", story);
        pictures_of("long.bin", parted(10), "pics", "-s 100");
        pictures_of("target.bin", ips_patch());
        ASSERT_EQ(kttest::save_picture(kttest::gradient(120, 90), at("carrier.bmp").string()), kt::RESULT_OK);
        Bytes patched = victim_bytes;
        std::copy_n(text("XYZ").begin(), 3, patched.begin() + 2);
        const std::string long_pictures = " pics/long.bin0.bmp pics/long.bin1.bmp pics/long.bin2.bmp";
        outputs = {
            {"restored file", "out/story.txt", "extract -C out pics/story.txt.bmp", HardLink::KEPT, {}},
            {"restored file, --overwrite", "out/story.txt", "extract --overwrite -C out pics/story.txt.bmp",
             HardLink::REPLACED, story},
            {"parted file", "out/long.bin", "extract -C out" + long_pictures, HardLink::KEPT, {}},
            {"parted file, --overwrite", "out/long.bin", "extract --overwrite -C out" + long_pictures,
             HardLink::REPLACED, parted(10)},
            {"patch target", "out/target.bin", "extract -C out pics/target.bin.bmp", HardLink::KEPT, {}},
            {"patch target, --overwrite", "out/target.bin", "extract --overwrite -C out pics/target.bin.bmp",
             HardLink::REPLACED, patched},
            // Without its target the patch is written as a file, which never replaces another.
            {"patch file",
             "out/patch_target.bin.ips",
             "extract --overwrite -C out pics/target.bin.bmp",
             HardLink::KEPT,
             {}},
            // The victim is no picture of the file: generate keeps it unless told to replace it.
            {"generate", "gen/story.txt.bmp", "generate -C gen src/story.txt", HardLink::KEPT, {}},
            {"generate, --overwrite",
             "gen/story.txt.bmp",
             "generate --overwrite -C gen src/story.txt",
             HardLink::REPLACED,
             {}},
            {"generate, a later part", "gen/long.bin1.bmp", "generate -s 100 -C gen src/long.bin", HardLink::KEPT, {}},
            {"generate, a later part, --overwrite",
             "gen/long.bin1.bmp",
             "generate --overwrite -s 100 -C gen src/long.bin",
             HardLink::REPLACED,
             {}},
            {"generate -o --overwrite",
             "gen/named.bmp",
             "generate --overwrite -o gen/named src/story.txt",
             HardLink::REPLACED,
             {}},
            {"tile",
             "gen/tiled.bmp",
             "tile -o gen/tiled.bmp pics/story.txt.bmp pics/target.bin.bmp",
             HardLink::REPLACED,
             {}},
            {"hide", "gen/hidden.bmp", "hide -o gen/hidden.bmp src/story.txt carrier.bmp", HardLink::REPLACED, {}},
            {"disarm", "gen/disarmed.bmp", "disarm -o gen/disarmed.bmp pics/story.txt.bmp", HardLink::REPLACED, {}},
        };
    }
    // A fresh, empty output folder for each case, with `planted` at the output's name.
    void plant(const Output& o, Planted planted) {
        fs::remove_all(at("out"));
        fs::remove_all(at("gen"));
        fs::create_directory(at("out"));
        fs::create_directory(at("gen"));
        fresh_victim();
        const fs::path where = at(o.path);
        switch (planted) {
            case Planted::HARD_LINK:
                fs::create_hard_link(victim(), where);
                break;
            case Planted::SYMBOLIC_LINK:
                fs::create_symlink(victim(), where);
                break;
            case Planted::DANGLING_LINK:
                fs::create_symlink(outside / "nothing", where);
                break;
            case Planted::FIFO:
                ASSERT_EQ(::mkfifo(where.c_str(), 0644), 0);
                break;
            case Planted::FOLDER:
                fs::create_directory(where);
                break;
        }
    }
};

TEST_F(EveryOutput, AHardLinkIsReplacedByNameOrKeptAndItsFileNeverWritten) {
    for (const Output& o : outputs) {
        plant(o, Planted::HARD_LINK);
        const auto r = run(o.args);
        const std::string label = std::string(o.what) + ": " + o.args + "\n" + r.err;
        EXPECT_TRUE(victim_untouched()) << label;
        EXPECT_TRUE(temporaries().empty()) << label;
        if (o.hard_link == HardLink::KEPT) {
            EXPECT_EQ(r.status, 1) << label;
            EXPECT_TRUE(contains(r.err, " exists; ") || contains(r.err, " exists and is not a picture of ")) << label;
            EXPECT_EQ(fs::hard_link_count(victim()), 2u) << label << ": the link stays";
            continue;
        }
        EXPECT_EQ(r.status, 0) << label;
        EXPECT_EQ(fs::hard_link_count(victim()), 1u) << label << ": the name was given to a new file";
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at(o.path)))) << label;
        if (!o.replaced_with.empty()) {
            EXPECT_EQ(read_file(at(o.path)), o.replaced_with) << label;
        } else {
            EXPECT_FALSE(kttest::decode_picture(at(o.path).string()).rgb.empty()) << label;
        }
    }
}

TEST_F(EveryOutput, ASymbolicLinkAFifoOrAFolderIsRefusedAndLeftAsItIs) {
    for (const Planted planted : {Planted::SYMBOLIC_LINK, Planted::DANGLING_LINK, Planted::FIFO, Planted::FOLDER}) {
        for (const Output& o : outputs) {
            plant(o, planted);
            const fs::file_status before = fs::symlink_status(at(o.path));
            const auto r = run(o.args);
            const std::string label = std::string(planted_name(planted)) + " at the " + o.what + ": " + o.args;
            EXPECT_EQ(r.status, 1) << label << " (124: it hung)\n" << r.err;
            EXPECT_FALSE(r.err.empty()) << label;
            EXPECT_EQ(fs::symlink_status(at(o.path)).type(), before.type()) << label;
            if (fs::is_symlink(before)) {
                EXPECT_EQ(fs::read_symlink(at(o.path)).parent_path(), outside.path()) << label;
            }
            if (planted == Planted::FOLDER) {
                EXPECT_TRUE(fs::is_empty(at(o.path))) << label;
            }
            EXPECT_TRUE(victim_untouched()) << label;
            EXPECT_TRUE(temporaries().empty()) << label;
        }
    }
}

TEST_F(Safety, AnExistingFileIsKeptUnlessOverwriteIsGiven) {
    pictures_of("story.txt", story);
    pictures_of("long.bin", parted(20), "pics", "-s 100");
    pictures_of("target.bin", ips_patch());
    const std::string long_pictures = " pics/long.bin0.bmp pics/long.bin1.bmp pics/long.bin2.bmp";
    const Bytes mine = text("0123456789 mine");
    struct Case {
        std::string args;
        const char* name;
        int status;
        Bytes left;
        std::string message;  // on standard error
        std::vector<std::string> files;
    } cases[] = {
        {"extract -C out pics/story.txt.bmp",
         "story.txt",
         1,
         mine,
         "ktpic extract: story.txt exists; kept (use --overwrite to replace it)\n",
         {"story.txt"}},
        {"extract -C out --overwrite pics/story.txt.bmp", "story.txt", 0, story, "", {"story.txt"}},
        {"extract -C out" + long_pictures,
         "long.bin",
         1,
         mine,
         "ktpic extract: long.bin exists; kept (use --overwrite to replace it)\n",
         {"long.bin"}},
        {"extract --overwrite -C out" + long_pictures, "long.bin", 0, parted(20), "", {"long.bin"}},
        {"extract -C out pics/target.bin.bmp",
         "target.bin",
         1,
         mine,
         "ktpic extract: target.bin exists; its patch was kept as patch_target.bin.ips (use --overwrite to apply "
         "it)\n",
         {"patch_target.bin.ips", "target.bin"}},
        {"extract --overwrite -C out pics/target.bin.bmp",
         "target.bin",
         0,
         text("01XYZ56789 mine"),
         "",
         {"target.bin"}},
    };
    for (const Case& c : cases) {
        fs::remove_all(at("out"));
        fs::create_directory(at("out"));
        write_file(at("out/" + std::string(c.name)), mine);
        const auto r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_EQ(read_file(at("out/" + std::string(c.name))), c.left) << c.args;
        if (!c.message.empty()) {
            EXPECT_TRUE(contains(r.err, c.message)) << c.args << "\n" << r.err;
        }
        EXPECT_EQ(list_dir(at("out")), c.files) << c.args;
    }
    EXPECT_EQ(read_file(at("out/target.bin")), text("01XYZ56789 mine"));
    // The patch kept aside is the patch itself, ready to apply by hand.
    write_file(at("out/target.bin"), mine);
    ASSERT_EQ(run("extract -C out pics/target.bin.bmp").status, 1);
    EXPECT_EQ(read_file(at("out/patch_target.bin.ips")), ips_patch());
    // A second time, the patch file too is kept.
    const auto r = run("extract -C out pics/target.bin.bmp");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(at("out/patch_target.bin.ips")), ips_patch());
    EXPECT_EQ(read_file(at("out/target.bin")), mine);
}

TEST_F(Safety, AReadOnlyFileIsKeptEvenWithOverwrite) {
    pictures_of("story.txt", story);
    pictures_of("target.bin", ips_patch());
    fs::create_directory(at("out"));
    for (const char* name : {"story.txt", "target.bin"}) {
        write_file(at("out") / name, text("read only"));
        fs::permissions(at("out") / name, fs::perms(0444));
        const auto r = run(std::string("extract --overwrite -C out pics/") + name + ".bmp");
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_TRUE(contains(r.err, "read-only")) << name << "\n" << r.err;
        EXPECT_EQ(read_file(at("out") / name), text("read only")) << name;
    }
    EXPECT_EQ(list_dir(at("out")), (std::vector<std::string>{"story.txt", "target.bin"}));
}

TEST_F(Safety, APictureThatWouldReplaceItsInputIsRefusedAndTheInputKept) {
    // The input is itself a picture, or a file whose name a picture takes.
    const Bytes input = noise(6000, 3);
    const Bytes long_input = parted(30);
    const std::string absolute = dir.path().string();
    struct Case {
        const char* input;
        Bytes bytes;
        std::string args;
    } cases[] = {
        {"f.bmp", input, "generate -o f f.bmp"},
        {"f.bmp", input, "generate -o " + absolute + "/f f.bmp"},
        {"sub/f.bmp", input, "generate -C sub -o f sub/f.bmp"},
        {"sub/f.bmp", input, "generate -o sub/f ./sub/../sub/f.bmp"},
        {"f.bmp", input, "generate -o f -f f.bmp"},
        {"f.bmp", input, "generate -o f --password-file pw f.bmp"},
        // The input's name is one of the later parts: the parts before it are removed again.
        {"p2.bmp", long_input, "generate -s 100 -o p p2.bmp"},
        {"p1.bmp", long_input, "generate -s 100 -o p p1.bmp"},
    };
    write_file(at("pw"), text("secret\n"));
    for (const Case& c : cases) {
        fs::remove_all(at("sub"));
        fs::create_directory(at("sub"));
        write_file(at(c.input), c.bytes);
        const auto before = list_dir(dir.path());
        const auto r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_TRUE(contains(r.err, "it would replace the file being made into pictures")) << c.args << "\n" << r.err;
        EXPECT_EQ(read_file(at(c.input)), c.bytes) << c.args;
        EXPECT_EQ(list_dir(dir.path()), before) << c.args;
        const bool in_sub = fs::path(c.input).parent_path() == "sub";
        EXPECT_EQ(list_dir(at("sub")), in_sub ? std::vector<std::string>{"f.bmp"} : std::vector<std::string>{})
            << c.args << ": nothing but the input";
        fs::remove(at(c.input));
    }
    // Its other name counts too: a hard link to the input at the picture's name.
    write_file(at("data"), input);
    fs::create_hard_link(at("data"), at("copy.bmp"));
    const auto r = run("generate -o copy data");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "it would replace the file being made into pictures")) << r.err;
    EXPECT_EQ(read_file(at("data")), input);
    EXPECT_EQ(fs::hard_link_count(at("data")), 2u);
}

// Each case: pictures that must not give their file back, the reason on standard error.
TEST_F(Safety, AFileThatWouldNotComeBackRightIsToldAndNotWritten) {
    // Five parts; then pictures of another, shorter run of the same name in the same folder.
    const Bytes five = kttest::concat({parted(40), Bytes(300, 0), noise(1500, 50), Bytes(300, 0), noise(1500, 51)});
    pictures_of("f.bin", five, "stale", "-s 100");
    pictures_of("f.bin", parted(60), "stale", "-s 100");
    // One name, two different parted files.
    pictures_of("g.bin", parted(70), "a", "-s 100");
    pictures_of("g.bin", parted(80), "b", "-s 100");
    // The last part of a parted file.
    pictures_of("h.bin", five, "pics", "-s 100");
    // Enciphered with a password, and with the home key.
    write_file(at("pw"), text("secret\n"));
    write_file(at("wrong"), text("secreT\n"));
    write_file(at("alpha"), text("alpha\n"));
    pictures_of("enciphered", story, "pics", "--password-file pw");
    pictures_of("enciphered.bin", parted(90), "pics", "-s 100 --password-file pw");
    pictures_of("home", story, "pics", "--password-file alpha", "KTPICTURE_HOME_KEY=alpha");
    // One payload byte changed, in a whole file and in one part.
    pictures_of("damaged", story);
    pictures_of("damaged.bin", parted(100), "pics", "-s 100");
    for (const char* name : {"pics/damaged.bmp", "pics/damaged.bin1.bmp"}) {
        Bytes bmp = read_file(at(name));
        bmp[bmp_offset(bmp, kt::HEADER_SIZE + 100)] ^= 0x01;
        write_file(at(name), bmp);
    }
    const std::string check_failed = "its check failed: a wrong password or home key, or a damaged picture";
    struct Case {
        std::string args;
        std::string reason;
    } cases[] = {
        {"pics/h.bin0.bmp pics/h.bin1.bmp pics/h.bin2.bmp pics/h.bin3.bmp",
         "part 4 of h.bin is missing; nothing of it was written"},
        {"stale/f.bin0.bmp stale/f.bin1.bmp stale/f.bin2.bmp stale/f.bin3.bmp stale/f.bin4.bmp",
         "f.bin was not written: parts beyond its last part 2 were found (pictures of another run of it?)"},
        {"a/g.bin0.bmp a/g.bin1.bmp a/g.bin2.bmp b/g.bin1.bmp",
         "g.bin was not written: two different rectangles are its part 1"},
        {"--password-file wrong pics/enciphered.bmp", "enciphered was not written: " + check_failed},
        {"--password-file wrong pics/enciphered.bin0.bmp pics/enciphered.bin1.bmp pics/enciphered.bin2.bmp",
         "enciphered.bin was not written: part 0: " + check_failed},
        {"pics/enciphered.bmp", "enciphered was not written: it needs a password"},
        {"pics/damaged.bmp", "damaged was not written: " + check_failed},
        {"pics/damaged.bin0.bmp pics/damaged.bin1.bmp pics/damaged.bin2.bmp",
         "damaged.bin was not written: part 1: " + check_failed},
    };
    fs::create_directory(at("out"));
    for (const Case& c : cases) {
        const auto r = run("extract -C out " + c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_TRUE(contains(r.err, c.reason)) << c.args << "\n" << r.err;
        EXPECT_TRUE(list_dir(at("out")).empty()) << c.args;
        fs::remove_all(at("out"));
        fs::create_directory(at("out"));
    }
    // The home key of the run that extracts differs from the one that made the pictures.
    auto r = run("extract -C out pics/home.bmp", "KTPICTURE_HOME_KEY=beta");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "home was not written: " + check_failed)) << r.err;
    EXPECT_TRUE(list_dir(at("out")).empty());
    // The right keys bring every file back.
    r = run("extract -C out pics/home.bmp", "KTPICTURE_HOME_KEY=alpha");
    EXPECT_EQ(r.status, 0) << r.err;
    r =
        run("extract -C out --password-file pw pics/enciphered.bmp pics/enciphered.bin0.bmp "
            "pics/enciphered.bin1.bmp pics/enciphered.bin2.bmp");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(at("out/home")), story);
    EXPECT_EQ(read_file(at("out/enciphered")), story);
    EXPECT_EQ(read_file(at("out/enciphered.bin")), parted(90));
}

TEST_F(Safety, TwoDifferentFilesOfOneNameGiveTheFirstAndTellTheSecond) {
    pictures_of("doc", noise(700, 1), "a");
    pictures_of("doc", noise(700, 2), "b");
    fs::create_directory(at("out"));
    auto r = run("extract -C out a/doc.bmp b/doc.bmp");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "doc was not written: another file of that name came first in these pictures"))
        << r.err;
    EXPECT_EQ(read_file(at("out/doc")), noise(700, 1));
    EXPECT_EQ(list_dir(at("out")), std::vector<std::string>{"doc"});
    // The same picture twice is one file, not two.
    fs::remove(at("out/doc"));
    r = run("extract -C out a/doc.bmp a/doc.bmp");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(at("out/doc")), noise(700, 1));
}

// Pictures of writers that leave the marks' bytes 0 are read as they always were: what the marks
// would have caught then goes unseen.
TEST_F(Safety, PicturesWithoutMarksAreReadAsBefore) {
    const Bytes five = kttest::concat({parted(110), Bytes(300, 0), noise(1500, 120)});
    write_file(at("pw"), text("secret\n"));
    pictures_of("story.txt", story);
    pictures_of("f.bin", five, "pics", "-s 100");
    pictures_of("enciphered", story, "pics", "--password-file pw");
    for (const std::string& name : list_dir(at("pics"))) {
        Bytes bmp = read_file(at("pics/" + name));
        ASSERT_NE(bmp[bmp_offset(bmp, kt::HEADER_MARKS_AT)], 0) << name << ": the writer marks every rectangle";
        for (const std::size_t q : {kt::HEADER_MARKS_AT, kt::HEADER_CHECK_AT, kt::HEADER_CHECK_AT + 1}) {
            bmp[bmp_offset(bmp, q)] = 0;
        }
        write_file(at("pics/" + name), bmp);
    }
    auto r = run("info pics/story.txt.bmp pics/f.bin0.bmp");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(contains(r.out, "Marks")) << r.out;
    fs::create_directory(at("out"));
    r =
        run("extract -C out pics/story.txt.bmp pics/f.bin0.bmp pics/f.bin1.bmp pics/f.bin2.bmp pics/f.bin3.bmp "
            "--password-file pw pics/enciphered.bmp");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(at("out/story.txt")), story);
    EXPECT_EQ(read_file(at("out/f.bin")), five);
    EXPECT_EQ(read_file(at("out/enciphered")), story);

    // Without the marks a last part missing, a wrong password or a damaged byte is not seen.
    fs::remove_all(at("out"));
    fs::create_directory(at("out"));
    write_file(at("wrong"), text("wrong\n"));
    r =
        run("extract -C out pics/f.bin0.bmp pics/f.bin1.bmp pics/f.bin2.bmp --password-file wrong "
            "pics/enciphered.bmp");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_LT(fs::file_size(at("out/f.bin")), five.size()) << "short, and nothing says so";
    EXPECT_NE(read_file(at("out/enciphered")), story);
}

TEST_F(Safety, InfoShowsTheMarks) {
    pictures_of("f.bin", parted(130), "pics", "-s 100");
    pictures_of("w.bin", noise(100, 4), "pics", "");
    const auto r = run("info pics/f.bin1.bmp pics/f.bin2.bmp pics/w.bin.bmp");
    EXPECT_EQ(r.status, 0);
    Bytes bmp = read_file(at("pics/w.bin.bmp"));
    const unsigned check = bmp[bmp_offset(bmp, kt::HEADER_CHECK_AT)] | bmp[bmp_offset(bmp, kt::HEADER_CHECK_AT + 1)]
                                                                           << 8;
    char whole[64];
    std::snprintf(whole, sizeof whole, " Marks : LAST CHECK 0x%04X\n", check);
    EXPECT_TRUE(contains(r.out, whole)) << r.out;
    EXPECT_TRUE(contains(r.out, " Part number : 1\n Marks : CHECK 0x")) << r.out;
    // The last part of a cut file checks the whole file instead of its own bytes.
    EXPECT_TRUE(contains(r.out, " Part number : 2\n Marks : LAST")) << r.out;
}

// A small picture that declares more zeros than any disk holds is refused before a byte is
// written: its parts' trimmed zeros add up to 561 GB, or one rectangle's to more than 4 GiB.
TEST_F(Safety, APictureDeclaringMoreThanAFileMayHoldIsRefusedBeforeWriting) {
    const auto zeros_picture = [&](const std::string& file, const char* name, std::uint32_t parts, std::uint32_t stub,
                                   bool marked) {
        std::vector<kt::Picture> pictures;
        for (std::uint32_t part = 0; part < parts; ++part) {
            const std::uint8_t one = 'z';
            kt::RectanglePtr r = kt::build_image(name, &one, 1, 64, 64, parts > 1 ? kt::PARTED_FILE : 0, kttest::out());
            ASSERT_TRUE(r);
            r->header.stub_added_size = stub;
            r->header.set_low_params(static_cast<std::uint16_t>(part));
            if (marked) kt::mark_payload(r.get(), part + 1 == parts);
            kt::write_back_header(r.get());
            pictures.push_back(kt::Picture{r->header.width, r->header.height, r->data});
        }
        kt::Picture all;
        ASSERT_EQ(kt::assemble_pictures(std::move(pictures), all), 0);
        ASSERT_EQ(kttest::save_picture(all, at(file).string()), kt::RESULT_OK);
    };
    zeros_picture("marked.bmp", "zeros", 131, 0xFFFFFFF0u, true);
    zeros_picture("unmarked.bmp", "zeros", 131, 0xFFFFFFF0u, false);
    zeros_picture("one.bmp", "one", 1, 0xFFFFFFFFu, true);
    EXPECT_LT(fs::file_size(at("marked.bmp")), 200000u);
    struct Case {
        const char* picture;
        std::string reason;
    } cases[] = {
        {"marked.bmp", "zeros was not written: it would be 562640713811 bytes, more than the 4294967295"},
        {"unmarked.bmp", "zeros was not written: it would be 562640713811 bytes, more than the 4294967295"},
        {"one.bmp", "one was not written: it would be 4294967296 bytes, more than the 4294967295"},
    };
    fs::create_directory(at("out"));
    for (const Case& c : cases) {
        for (const char* overwrite : {"", "--overwrite "}) {
            const auto r = run(std::string("extract ") + overwrite + "-C out " + c.picture);
            EXPECT_EQ(r.status, 1) << c.picture;
            EXPECT_TRUE(contains(r.err, c.reason)) << c.picture << "\n" << r.err;
            EXPECT_TRUE(list_dir(at("out")).empty()) << c.picture;
        }
    }
}

TEST_F(Safety, AFullDiskLeavesTheOldFileAsItWas) {
    const Bytes big = noise(40000, 5);
    const Bytes big_parted = kttest::concat({noise(20000, 6), Bytes(3000, 0), noise(20000, 7)});
    pictures_of("big", big);
    pictures_of("big.bin", big_parted, "pics", "-s 1000");
    pictures_of("target.bin", ips_patch());
    const Bytes old = noise(30000, 8);
    struct Case {
        const char* name;
        std::string args;
        bool existing;
    } cases[] = {
        {"big", "extract -C out pics/big.bmp", false},
        {"big", "extract --overwrite -C out pics/big.bmp", true},
        {"big.bin", "extract -C out pics/big.bin0.bmp pics/big.bin1.bmp", false},
        {"big.bin", "extract --overwrite -C out pics/big.bin0.bmp pics/big.bin1.bmp", true},
        {"target.bin", "extract --overwrite -C out pics/target.bin.bmp", true},
    };
    for (const Case& c : cases) {
        fs::remove_all(at("out"));
        fs::create_directory(at("out"));
        if (c.existing) write_file(at("out") / c.name, old);
        const auto r = run(c.args, disk_of(16));
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_TRUE(contains(r.err, "File too large")) << c.args << ": the system's reason\n" << r.err;
        EXPECT_EQ(list_dir(at("out")), std::vector<std::string>(c.existing ? 1 : 0, c.name)) << c.args;
        if (c.existing) {
            EXPECT_EQ(read_file(at("out") / c.name), old) << c.args;
        }
        EXPECT_TRUE(temporaries().empty()) << c.args;
    }
    // Pictures of an earlier run stay as they were when the new ones cannot be written.
    pictures_of("big", noise(40000, 9), "gen");
    const Bytes earlier = read_file(at("gen/big.bmp"));
    write_file(at("src/big"), big);
    const auto r = run("generate -C gen src/big", disk_of(16));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(at("gen/big.bmp")), earlier);
    EXPECT_EQ(list_dir(at("gen")), std::vector<std::string>{"big.bmp"});
}

// generate stores only names that extract will write back; those it stores come back as they were.
TEST_F(Safety, GenerateStoresOnlyNamesThatComeBack) {
    struct Case {
        std::string name;
        bool stored;
    } cases[] = {
        {"a\x1b[31mb", false},
        {"a\nb", false},
        {"tab\t", false},

        {"caf\xc3\xa9", true},
        {"a\xc2\x9b"
         "b",
         true},
        {"a\xff"
         "b",
         true},
        {"-dash", true},
    };
    fs::create_directories(at("src"));
    fs::create_directories(at("out"));
    for (const Case& c : cases) {
        write_file(at("src") / c.name, noise(400, 1));
        auto r = run("generate -C pics -- 'src/" + c.name + "'", "mkdir -p pics;");
        const std::string shown = kt::shown_name(c.name);
        EXPECT_EQ(r.status, c.stored ? 0 : 1) << shown << "\n" << r.err;
        if (!c.stored) {
            EXPECT_TRUE(
                contains(r.err, "the name '" + shown + "' cannot be stored: extract would refuse to write it back"))
                << shown << "\n"
                << r.err;
            EXPECT_TRUE(fs::is_empty(at("pics"))) << shown << ": no picture";
            continue;
        }
        r = run("extract -C out -- 'pics/" + c.name + ".bmp'");
        EXPECT_EQ(r.status, 0) << shown << "\n" << r.err;
        EXPECT_EQ(read_file(at("out") / c.name), noise(400, 1)) << shown;
        fs::remove_all(at("pics"));
    }
}

// The smaller refusals: a password file holding a zero byte, a standard output that cannot be
// written, a picture holding no rectangle.
TEST_F(Safety, SmallerRefusalsSayWhyWithStatusOne) {
    pictures_of("f", story, ".");
    write_file(at("zero_pw"), kttest::concat({text("se"), {0}, text("cret\n")}));
    ASSERT_EQ(kttest::save_picture(kttest::gradient(60, 40), at("plain.bmp").string()), kt::RESULT_OK);
    fs::create_directory(at("out"));
    struct Case {
        std::string args;
        std::string reason;
    } cases[] = {
        {"generate --password-file zero_pw -o g src/f", "the password holds a zero byte, which cannot be part of one"},
        {"extract --password-file zero_pw -C out f.bmp", "the password holds a zero byte, which cannot be part of one"},
        {"info f.bmp >/dev/full", "cannot write standard output: No space left on device"},
        {"extract -C out f.bmp >/dev/full", "cannot write standard output: No space left on device"},
        {"info plain.bmp", "no rectangle found in the pictures"},
        {"info f.bmp plain.bmp", "plain.bmp: no rectangle found"},
    };
    for (const Case& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_TRUE(contains(r.err, c.reason)) << c.args << "\n" << r.err;
    }
    EXPECT_FALSE(fs::exists(at("g.bmp")));
}

// Names that would steer a terminal, wherever a name can come from: no raw control byte and
// no byte that is not UTF-8 ever reaches standard output or standard error.
TEST_F(Safety, NamesAreEscapedInEveryLineOfEveryCommand) {
    struct Name {
        std::string raw;
        std::string shown;
    } names[] = {
        {"a\x1b[31mb", "a\\x1B[31mb"},
        {"a\xc2\x9b"
         "31mb",
         "a\\xC2\\x9B31mb"},
        {"a\xff"
         "b",
         "a\\xFFb"},
        {"a\nb", "a\\x0Ab"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    pictures_of("story.txt", story);
    ASSERT_EQ(kttest::save_picture(kttest::gradient(120, 90), at("carrier.bmp").string()), kt::RESULT_OK);
    write_file(at("f"), noise(300, 4));
    const std::vector<std::string> fixtures = list_dir(dir.path());
    for (const Name& n : names) {
        const std::string q = "'" + n.raw + "'";
        // A picture whose stored name is the name: made as a hostile writer would, since the
        // builder refuses to store a name that is not a plain file name.
        kt::RectanglePtr record = kt::build_image("x", story.data(), 300, 4096, 4096, 0, kttest::out());
        ASSERT_TRUE(record);
        kttest::store_name(*record, n.raw);
        kt::mark_payload(record.get(), true);
        kt::write_back_header(record.get());
        ASSERT_EQ(kttest::save_bmp(record.get(), at("stored.bmp").string()), kt::RESULT_OK);
        const std::vector<std::string> runs = {
            // As a file name: made into pictures, read, missing, not a picture.
            "generate " + q,
            "info " + q,
            "extract " + q,
            "tile -o t.bmp pics/story.txt.bmp " + q,
            "disarm -o t.bmp " + q,
            "hide -o t.bmp " + q + " carrier.bmp",
            "hide -o t.bmp f " + q,
            // As a stored name.
            "info stored.bmp",
            "extract -C out stored.bmp",
            "extract -C out stored.bmp",  // a second time: it exists
            // As a folder and an output path.
            "generate -C " + q + " f",
            "extract -C " + q + " pics/story.txt.bmp",
            "generate -o " + q + " f",
            "tile -o " + q + " pics/story.txt.bmp",
            "disarm -o " + q + " pics/story.txt.bmp",
            "hide -o " + q + " f carrier.bmp",
            "tile -o " + q + "/x.bmp pics/story.txt.bmp",
            // As an option, a command, a ledger, a password file.
            "info --" + q + " stored.bmp",
            "extract --" + q + " stored.bmp",
            q + " stored.bmp",
            "ledger show " + q,
            "extract --password-file " + q + " stored.bmp",
        };
        fs::create_directory(at("out"));
        for (const bool file_there : {false, true}) {
            // Once with nothing of the name there, once with a file (a picture) of that name.
            if (file_there) fs::copy_file(at("pics/story.txt.bmp"), at(n.raw), fs::copy_options::overwrite_existing);
            for (const std::string& args : runs) {
                if (!file_there) fs::remove(at(n.raw));  // an output of the run before
                const auto r = run(args);
                const std::string label = n.shown + (file_there ? " (there)" : "") + ": " + kt::shown_name(args);
                EXPECT_EQ(raw_control_at(r.out), std::string::npos) << label << "\n" << r.out;
                EXPECT_EQ(raw_control_at(r.err), std::string::npos) << label << "\n" << r.err;
                // Missing, the name is always what the message is about.
                if (!file_there) {
                    EXPECT_TRUE(contains(r.out + r.err, n.shown)) << label << "\n" << r.out << r.err;
                }
                EXPECT_NE(r.status, 124) << label;
            }
        }
        // Whatever was made of it goes, for the next name.
        for (const std::string& name : list_dir(dir.path())) {
            if (std::find(fixtures.begin(), fixtures.end(), name) == fixtures.end()) fs::remove_all(at(name));
        }
    }
}

}  // namespace
