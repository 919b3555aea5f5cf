// PNG pictures from every command that writes pictures: the same pixels as the BMP it writes
// by default, read by a strict reader of the test's own, and the files back through extract.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "tests/cli/cli_test_util.h"
#include "tests/support/decode.h"
#include "tests/support/png_check.h"
#include "tests/support/saving.h"

namespace {

using kttest::Bytes;
using kttest::concat;
using kttest::contains;
using kttest::ktpic;
using kttest::list_dir;
using kttest::noise;
using kttest::read_file;
using kttest::text;
using kttest::write_file;
namespace fs = std::filesystem;

// Builds IPS-shaped data: "PATCH", then `records` records, then "EOF". Each record is a three-byte
// offset whose top byte is always 0, so it stays below 0x10000, and a two-byte size of 1 to 40,
// then that many bytes of noise. For example, offset 0x1234 with size 7 gives 0, 0x12, 0x34, 0, 7.
// The same seed always gives the same bytes.
Bytes ips_patch(std::size_t records, std::uint32_t seed) {
    Bytes b = text("PATCH");
    std::mt19937 rng(seed);
    for (std::size_t i = 0; i < records; ++i) {
        const std::uint32_t offset = rng() % 0x10000;
        const std::size_t n = 1 + rng() % 40;
        b.insert(b.end(), {0, static_cast<std::uint8_t>(offset >> 8), static_cast<std::uint8_t>(offset), 0,
                           static_cast<std::uint8_t>(n)});
        // Each record's noise is seeded from the generator's next value, so records hold different
        // bytes.
        const Bytes bytes = noise(n, static_cast<std::uint32_t>(rng()));
        b.insert(b.end(), bytes.begin(), bytes.end());
    }
    return concat({b, text("EOF")});
}

// Nearly identical lines, so a picture's stream compresses well. That is why the "compressed" case
// expects the stream not to be stored.
Bytes lines(std::size_t count) {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) s += "line " + std::to_string(i) + ": the same words again and again\n";
    return text(s);
}

// Cuts at the last dot, so "notes.txt0.png" becomes "notes.txt0.bmp". A name with no dot gets the
// extension appended, since substr(0, npos) keeps it whole.
std::string with_extension(const std::string& name, const std::string& extension) {
    return name.substr(0, name.rfind('.')) + extension;
}

// The pictures of a directory with the given extension, sorted.
std::vector<std::string> pictures(const fs::path& dir, const std::string& extension) {
    std::vector<std::string> found;
    for (const std::string& name : list_dir(dir)) {
        // The four-character, case-sensitive match at the end needs at least one character before
        // the extension. A file named just ".png" is therefore skipped.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, extension) == 0) found.push_back(name);
    }
    return found;
}

// Every PNG of `png_dir` is sound and holds exactly the pixels of the BMP of the same name in
// `bmp_dir`; `stored` says which form its stream must have, when given.
void expect_same_pixels(const fs::path& bmp_dir, const fs::path& png_dir, std::optional<bool> stored = {}) {
    // Both lists come from the same directory listing order, so equal lists mean both runs wrote
    // the same pictures under names that differ only by extension.
    const std::vector<std::string> pngs = pictures(png_dir, ".png");
    std::vector<std::string> as_bmp;
    for (const std::string& p : pngs) as_bmp.push_back(with_extension(p, ".bmp"));
    // An empty PNG folder would otherwise pass vacuously. As an ASSERT inside a void helper, it
    // returns only from this function.
    ASSERT_FALSE(pngs.empty());
    EXPECT_EQ(as_bmp, pictures(bmp_dir, ".bmp"));
    for (const std::string& name : pngs) {
        SCOPED_TRACE(name);
        const kttest::CheckedPng png = kttest::check_png(read_file(png_dir / name));
        // An empty fault means the test's own strict reader accepted the file. Stopping here
        // avoids comparing pixels of an unreadable PNG.
        ASSERT_EQ(png.fault, "");
        const kttest::Decoded bmp = kttest::decode_picture((bmp_dir / with_extension(name, ".bmp")).string());
        EXPECT_EQ(static_cast<int>(png.width), bmp.width);
        EXPECT_EQ(static_cast<int>(png.height), bmp.height);
        EXPECT_TRUE(png.rgb == bmp.rgb) << "pixels differ";
        // The stream's form is checked only when the case knows it for sure.
        if (stored) {
            EXPECT_EQ(png.stored, *stored);
        }
    }
}

TEST(PngOutput, GenerateWritesTheBmpPixelsAndTheFilesComeBack) {
    struct Case {
        const char* label;
        std::string name;
        Bytes data;
        std::string options;
        std::optional<bool> stored;  // the form the rule gives, when it is sure
        std::string back;            // the name the file comes back under
        // Options passed only to the PNG run, so --store leaves the BMP run unchanged and the
        // pixels can still be compared.
        std::string png_options = "";
    } cases[] = {
        {"text, compressed", "notes.txt", lines(3000), "", false, "notes.txt"},
        {"text, --store", "notes.txt", lines(3000), "", true, "notes.txt", "--store"},
        // The white fill at a picture's end shrinks, but the trial reads only the first MiB.
        {"noise, stored", "noise.bin", noise(1500000, 3), "", true, "noise.bin"},
        {"parted", "parts.bin", concat({noise(5000, 4), Bytes(3000, 0), lines(200)}), "-W 60 -H 40", {}, "parts.bin"},
        {"enciphered", "secret.txt", lines(400), "--password-file ../pw", {}, "secret.txt"},
        {"patch", "fix.ips", ips_patch(40, 5), "", {}, "patch_fix.ips.ips"},
        {"forced", "forced.txt", lines(100), "-f", {}, "forced.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh temporary folder per case keeps one case's pictures out of the next case's
        // comparison.
        kttest::TempDir dir;
        for (const char* sub : {"bmp", "png", "out"}) fs::create_directory(dir / sub);
        // The password sits above the subfolders, where both generate and extract reach it as
        // ../pw.
        write_file(dir / "pw", text("a password\n"));
        write_file(dir / "bmp" / c.name, c.data);
        write_file(dir / "png" / c.name, c.data);
        auto r = ktpic(dir / "bmp", "generate -q " + c.options + " " + c.name);
        ASSERT_EQ(r.status, 0) << r.err;
        // Built like the BMP run apart from the format and png_options, so the pictures should
        // hold the same pixels.
        r = ktpic(dir / "png", "generate -q --format png " + c.png_options + " " + c.options + " " + c.name);
        ASSERT_EQ(r.status, 0) << r.err;
        // Even with -q, the output is expected to name the file being written.
        EXPECT_TRUE(contains(r.out, "Writing " + c.name)) << r.out;
        expect_same_pixels(dir / "bmp", dir / "png", c.stored);

        std::string args;
        // Every PNG of the run goes to one extract, so a cut file's parts are joined together.
        for (const std::string& p : pictures(dir / "png", ".png")) args += " " + p;
        // The password file is given in every case; the cases that are not enciphered must still
        // extract with it.
        r = ktpic(dir / "png", "extract -q --password-file ../pw -C ../out" + args);
        EXPECT_EQ(r.status, 0) << r.err;
        // Exactly one file comes back. An IPS patch has no target, so it comes back under a
        // "patch_" name with ".ips" appended.
        EXPECT_EQ(list_dir(dir / "out"), std::vector<std::string>{c.back});
        EXPECT_TRUE(read_file(dir / "out" / c.back) == c.data) << "not the same bytes back";
    }
}

TEST(PngOutput, PartsAreNamedWithThePngExtension) {
    kttest::TempDir dir;
    write_file(dir / "f.bin", noise(12000, 1));
    // The upper-case format name is accepted too. The small maxima force the 12000 bytes into
    // several parts.
    const auto r = ktpic(dir.path(), "generate -q --format PNG -W 40 -H 30 -o out f.bin");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> pngs = pictures(dir.path(), ".png");
    // More than two parts shows that numbering continues past the first part.
    ASSERT_GT(pngs.size(), 2u);
    EXPECT_EQ(pngs[0], "out0.png");
    EXPECT_EQ(pngs[1], "out1.png");
    // Asking for PNG writes no BMP alongside.
    EXPECT_TRUE(pictures(dir.path(), ".bmp").empty());
}

TEST(PngOutput, HideDisarmAndTileWritePngByTheOutputName) {
    kttest::TempDir dir;
    for (const char* sub : {"bmp", "png"}) fs::create_directory(dir / sub);
    write_file(dir / "note.txt", lines(20));
    write_file(dir / "f.bin", noise(8000, 6));
    // Makes f.bin0.bmp, f.bin1.bmp and onward at 40 x 30, which the disarm and tile cases read.
    ASSERT_EQ(ktpic(dir.path(), "generate -q -W 40 -H 30 f.bin").status, 0);
    ASSERT_EQ(kttest::save_picture(kttest::gradient(120, 90), (dir / "carrier.bmp").string()), kt::RESULT_OK);

    struct Case {
        const char* command;  // OUT stands for the output's name
        const char* out;
    } cases[] = {
        {"hide -o FOLDER/OUT note.txt carrier.bmp", "hidden"},
        {"disarm -o FOLDER/OUT f.bin0.bmp", "disarmed"},
        {"tile -o FOLDER/OUT f.bin0.bmp f.bin1.bmp f.bin2.bmp", "tiled"},
        {"tile --store -o FOLDER/OUT carrier.bmp", "stored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        for (const char* extension : {".bmp", ".png"}) {
            std::string command = c.command;
            // Skips the leading dot, so ".png" gives the folder name "png".
            const std::string folder = extension + 1;
            // Replaces the six characters of FOLDER and the three of OUT with the folder and the
            // output name, which carries the extension.
            command.replace(command.find("FOLDER"), 6, folder);
            command.replace(command.find("OUT"), 3, c.out + std::string(extension));
            // The stored tile is made only as PNG, so it has no BMP partner.
            if (contains(command, "--store") && folder == "bmp") continue;  // --store is for PNG
            const auto r = ktpic(dir.path(), command);
            ASSERT_EQ(r.status, 0) << r.err;
        }
    }
    // The stored tile has no BMP of its own to compare with: the carrier is its picture.
    const kttest::CheckedPng stored = kttest::check_png(read_file(dir / "png" / "stored.png"));
    ASSERT_EQ(stored.fault, "");
    EXPECT_TRUE(stored.stored);
    // Removed so that the PNG and BMP name lists match in expect_same_pixels.
    fs::remove(dir / "png" / "stored.png");
    // No stored form is given, so only soundness and pixels are compared.
    expect_same_pixels(dir / "bmp", dir / "png");

    // The hidden file comes back out of the PNG.
    fs::create_directory(dir / "out");
    // Extracted without a password, as hide was run without one.
    const auto r = ktpic(dir / "png", "extract -q -C ../out hidden.png");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_file(dir / "out" / "note.txt") == lines(20));
}

TEST(PngOutput, FormatOptionsAreChecked) {
    kttest::TempDir dir;
    write_file(dir / "f", lines(5));
    // Makes f.bmp, the picture the tile and extract cases name.
    ASSERT_EQ(ktpic(dir.path(), "generate -q f").status, 0);
    struct Case {
        const char* args;
        const char* says;
    } cases[] = {
        {"generate --format gif f", "--format 'gif' is not a picture format (bmp or png)"},
        {"generate --format f", "--format 'f' is not a picture format"},
        {"generate --store f", "--store applies to PNG pictures: add --format png"},
        {"generate --format bmp --store f", "--store applies to PNG pictures: add --format png"},
        {"tile --store -o out.bmp f.bmp", "--store applies to PNG pictures: the -o name must end in .png"},
        {"extract --format png f.bmp", "unknown option '--format'"},
    };
    for (const Case& c : cases) {
        const auto r = ktpic(dir.path(), c.args);
        // Every refusal is expected to end with status 2 and the quoted reason.
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_TRUE(contains(r.err, c.says)) << c.args << "\n" << r.err;
    }
    // Only f and f.bmp remain, so none of the refused commands wrote anything.
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"f", "f.bmp"})) << "nothing written";
}

}  // namespace
