/*
 * Tests for pulling rectangles back out of pictures and writing the files they carry. Each test
 * builds records with make_record, enciphers or hides some, pastes them into Canvas pictures,
 * wraps the pictures in MemoryPictures and runs extract_pictures or survey_pictures while standard
 * output is captured. Both fixtures change into a temporary directory first, so restored files
 * land there and can be read or listed. The first group checks the printed report, the later
 * messages and the files for one picture; the second group checks the ExtractionResult, the
 * observer's calls and how often each picture is loaded when parts are spread over several
 * pictures.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "codec/reader/extraction.h"
#include "codec/reader/hiding.h"
#include "core/cipher.h"
#include "tests/codec/reader/reader_test_util.h"
#include "tests/support/here.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace kt;
namespace fs = std::filesystem;
using kttest::Bytes;
using kttest::Canvas;
using kttest::capture_stdout;
using kttest::concat;
using kttest::counting;
using kttest::make_record;
using kttest::MemoryPictures;
using kttest::RecordFields;
using kttest::text;

// Flags every part record carries: a parted file with the version mark, without which extraction
// refuses the record.
constexpr std::uint16_t PART = PARTED_FILE | VERSION_1;

// The part number goes into params; the report reads it from the low bits, so params 0x3000C shows
// as part 12.
RectanglePtr part(const std::string& name, const Bytes& payload, std::uint32_t number) {
    return make_record({.name = name, .payload = payload, .flags = PART, .params = number});
}

// A null password enciphers with the home key and any other with the given password. The header is
// written back afterwards, as the later tests also do after changing header fields by hand, so
// that the record's bytes pasted into a picture carry it.
RectanglePtr enciphered(RecordFields fields, const char* password) {
    RectanglePtr r = make_record(fields);
    if (password == nullptr) {
        encipher_rectangle_home(r.get());
    } else {
        encipher_rectangle(r.get(), password);
    }
    write_back_header(r.get());
    return r;
}

// Pictures one rectangle per band of rows, in the order given: that is the scan order.
Canvas stacked(const std::vector<const RectangleRecord*>& records) {
    // Each record takes its own height plus one blank row, so two records two rows high give a
    // picture six rows high. At least three rows are kept, which is what an empty list gets.
    std::uint32_t height = 0;
    for (const auto* r : records) height += r->header.height + 1;
    Canvas c(40, std::max<std::uint32_t>(height, 3));
    std::uint32_t y = 0;
    for (const auto* r : records) {
        // Pasted one pixel in from the left edge, which puts each magic at byte 3 of its first
        // row.
        c.paste(*r, 1, y);
        y += r->header.height + 1;
    }
    return c;
}

// One picture per test. The temporary directory is declared before the directory change so that it
// exists when the change is made and outlives it.
class Extraction : public ::testing::Test {
  protected:
    kttest::TempDir dir;
    kttest::ChangeDir here{dir.path()};

    // Set by extract: the count of files written by the last run and everything it printed.
    int extracted = 0;
    std::string out;
    // Runs a whole extraction on the one picture, with no password unless one is given; the output
    // of the previous run is replaced, not added to.
    void extract(const Canvas& c, const char* password = nullptr) {
        kttest::MemoryPictures one(c);
        out = capture_stdout([&] { extracted = extract_pictures(one, password, kttest::Here().options).extracted; });
    }
    // The lines of standard output that come after the report.
    std::string pass2() const {
        // Each line is kept with its newline, so the lines kept join back into the form the output
        // had.
        std::string kept;
        std::size_t at = 0;
        while (at < out.size()) {
            const std::size_t end = out.find('\n', at);
            const std::string line = out.substr(at, end - at + 1);
            at = end + 1;
            // rfind at position 0 tests for a prefix: "Found magic" starts a report entry and a
            // leading space starts each of its detail lines.
            if (line.rfind("Found magic", 0) == 0 || line.rfind(" ", 0) == 0) continue;
            kept += line;
        }
        return kept;
    }
    Bytes file(const std::string& name) const { return kttest::read_file(dir / name); }
    std::vector<std::string> files() const { return kttest::list_dir(dir.path()); }
};

// No magic at all: nothing is printed and nothing is counted.
TEST_F(Extraction, PictureWithoutRectanglesSaysNothing) {
    extract(Canvas(64, 64));
    EXPECT_EQ(extracted, 0);
    EXPECT_EQ(out, "");
}

// Pasted at pixel 2 of row 1 of a 40-pixel picture: row 1 starts at byte 120 and pixel 2 at byte 6
// of it, so the magic is at 120 + 6 = 126, printed as 0x7E with (byte in row; row) as (6;1).
TEST_F(Extraction, ReportsAndRestoresOnePlainRectangle) {
    const RectanglePtr r = make_record({.name = "one.txt", .payload = text("hello"), .stub_added_size = 2});
    Canvas c(40, 5);
    c.paste(*r, 2, 1);
    extract(c);
    EXPECT_EQ(extracted, 1);
    EXPECT_EQ(out,
              "Found magic at 0x7E (6;1)\n"
              " Filename : one.txt\n"
              " Rect Dimensions 27x2\n"
              " Size of the file : 5\n"
              " Stub added size : 2\n"
              " Flags : VERSION_1\n"
              " Params : 0x0\n"
              "one.txt succefull extracted\n");
    // The stub size of 2 adds two zero bytes after the five bytes of payload.
    EXPECT_EQ(file("one.txt"), concat({text("hello"), Bytes(2, 0)}));
}

// Flags 0x10FF set every flag the report names, which it lists in a fixed order; a record with no
// flags prints an empty list. survey_pictures only reports, so no file may appear.
TEST_F(Extraction, ReportShowsStoredFlagsInOrderAndWritesNothing) {
    const RectanglePtr r = make_record({.name = "all", .payload = {1}, .flags = 0x10FF, .params = 0x3000C});
    const RectanglePtr plain = make_record({.name = "none", .payload = {1}, .flags = 0});
    const Canvas c = stacked({r.get(), plain.get()});
    std::size_t found = 0;
    kttest::MemoryPictures one(c);
    // The survey writes its report through kttest::out(); the count of rectangles it saw comes
    // back in its result.
    const std::string report = capture_stdout([&] { found = survey_pictures(one, kttest::out()).rectangles; });
    EXPECT_EQ(found, 2u);
    EXPECT_EQ(report,
              "Found magic at 0x3 (3;0)\n"
              " Filename : all\n Rect Dimensions 27x2\n Size of the file : 1\n Stub added size : 0\n"
              " Flags : CRYPTED KT271_CRYPTED EXECUTABLE FORCE KNOW_HEADER PARTED_FILE HIDED PATCH VERSION_1\n"
              " Params : 0x3000c\n"
              " Part number : 12\n"
              "Found magic at 0x16B (3;3)\n"  // row 3 of 120 bytes, byte 3
              " Filename : none\n Rect Dimensions 27x2\n Size of the file : 1\n Stub added size : 0\n"
              " Flags : \n"
              " Params : 0x0\n");
    EXPECT_TRUE(files().empty());
}

// Stored as parts 2, 0, 1. Part 2 comes before any part 0 and is skipped; part 0 starts the
// gathering, which takes parts 0, 1 and 2 in number order; the part 1 rectangle met afterwards is
// skipped as already used.
TEST_F(Extraction, GathersPartsInPartOrderFromPartZero) {
    const RectanglePtr p0 = part("f", text("zero-"), 0), p1 = part("f", text("one-"), 1),
                       p2 = part("f", text("two"), 2);
    extract(stacked({p2.get(), p0.get(), p1.get()}));
    EXPECT_EQ(extracted, 1);
    EXPECT_EQ(pass2(),
              "Skip f part 2\n"
              "Found f as parted file search for other parts...\n"
              "f part 0 succefull extracted\n"
              "f part 1 succefull extracted\n"
              "f part 2 succefull extracted\n"
              "f extracted with success...\n"
              "Skip f part 1\n");
    EXPECT_EQ(file("f"), text("zero-one-two"));
}

// With part 2 missing, parts 0 and 1 are gathered and part 3 can never follow, so nothing is
// written; without a part 0 the gathering never starts and every part is skipped.
TEST_F(Extraction, APartedFileWithAGapOrWithoutPartZeroIsNotWritten) {
    const RectanglePtr p0 = part("g", text("0"), 0), p1 = part("g", text("1"), 1), p3 = part("g", text("3"), 3);
    extract(stacked({p0.get(), p1.get(), p3.get()}));
    EXPECT_EQ(extracted, 0);
    EXPECT_EQ(pass2(), "Found g as parted file search for other parts...\nSkip g part 1\nSkip g part 3\n");
    EXPECT_TRUE(files().empty());

    const RectanglePtr q1 = part("h", text("1"), 1), q2 = part("h", text("2"), 2);
    extract(stacked({q1.get(), q2.get()}));
    EXPECT_EQ(extracted, 0);
    EXPECT_EQ(pass2(), "Skip h part 1\nSkip h part 2\n");
    EXPECT_TRUE(files().empty());
}

TEST_F(Extraction, TwoCopiesOfAPartedFileWithoutChecksGiveOneFileFromTheFirstOfEachPart) {
    // Without a check in their headers the copies cannot be told apart: each part comes from
    // the first record in the list that carries its number, and the file is written once.
    const RectanglePtr a0 = part("d", text("A0"), 0), a1 = part("d", text("A1"), 1);
    const RectanglePtr b0 = part("d", text("B0"), 0), b1 = part("d", text("B1"), 1);
    // The first record with number 0 is a0 and the first with number 1 is b1, which gives "A0B1".
    extract(stacked({a0.get(), b1.get(), b0.get(), a1.get()}));
    EXPECT_EQ(extracted, 1);
    EXPECT_EQ(file("d"), text("A0B1"));
}

// "name2" shares the prefix "name" but is not one of its parts, so the file is "ab" and not "axb".
TEST_F(Extraction, PartsMatchOnTheWholeStoredName) {
    const RectanglePtr p0 = part("name", text("a"), 0), other = part("name2", text("x"), 1),
                       p1 = part("name", text("b"), 1);
    extract(stacked({p0.get(), other.get(), p1.get()}));
    EXPECT_EQ(file("name"), text("ab"));
}

// Three runs on one picture. Without a password only the home-key record comes back; with the
// right one both do; with a wrong one both are still written and counted, but the locked bytes
// differ.
TEST_F(Extraction, PasswordsAndTheHomeKey) {
    const Bytes secret = counting(100);
    const RectanglePtr locked = enciphered({.name = "locked", .payload = secret}, "s3cret");
    const RectanglePtr home = enciphered({.name = "home", .payload = secret}, nullptr);
    const Canvas c = stacked({locked.get(), home.get()});

    extract(c);
    EXPECT_EQ(extracted, 1);
    EXPECT_EQ(pass2(), "Error locked need to specify a crypt key (password)\nhome succefull extracted\n");
    EXPECT_EQ(files(), std::vector<std::string>{"home"});
    EXPECT_EQ(file("home"), secret);

    extract(c, "s3cret");
    EXPECT_EQ(extracted, 2);
    EXPECT_EQ(pass2(),
              "Decrypting locked if your password '***' is wrong the result too !\n"
              "locked succefull extracted\n"
              "home succefull extracted\n");
    EXPECT_EQ(file("locked"), secret);
    EXPECT_EQ(file("home"), secret);

    extract(c, "Xyzzy");
    EXPECT_EQ(extracted, 2);
    EXPECT_NE(file("locked"), secret) << "a wrong password gives wrong bytes, without an error";
    EXPECT_EQ(out.find("Xyzzy"), std::string::npos) << "the password is never shown";
}

// FORCE writes the payload as it is stored, even when a password is given, and only warns that it
// is enciphered.
TEST_F(Extraction, ForcedRectangleIsWrittenAsStored) {
    // Flags as a stranger might set them: FORCE with CRYPTED. Nothing is deciphered.
    const RectanglePtr r =
        make_record({.name = "forced", .payload = counting(30), .flags = FORCE | CRYPTED | VERSION_1});
    extract(stacked({r.get()}), "pw");
    EXPECT_EQ(extracted, 1);
    EXPECT_EQ(pass2(), "Warning : writing crypted file !\nforced succefull extracted\n");
    EXPECT_EQ(file("forced"), counting(30));
}

// Flags 0 lack VERSION_1: the record is still listed in the report but nothing is written.
TEST_F(Extraction, RectangleWithoutVersionIsReportedThenRefused) {
    const RectanglePtr old = make_record({.name = "old", .payload = {1}, .flags = 0});
    extract(stacked({old.get()}));
    EXPECT_EQ(extracted, 0);
    EXPECT_NE(out.find(" Filename : old\n"), std::string::npos);
    EXPECT_EQ(pass2(), "Error rect found is not compatible with this program version (this program is version 1)\n");
    EXPECT_TRUE(files().empty());
}

// The first record claims to be hidden with params 3, which unhiding refuses with error -4;
// nothing is written.
TEST_F(Extraction, HiddenRectangles) {
    const RectanglePtr bad =
        make_record({.name = "bad", .payload = counting(5), .flags = HIDED | VERSION_1, .params = 3});
    extract(stacked({bad.get()}));
    EXPECT_EQ(extracted, 0);
    EXPECT_EQ(pass2(),
              "Unable to 'unhide' the image : param invalid or program version obselete\n"
              "bad failed unhide ! error -4 skip the file...\n");

    // 60 x 40 pixels of 3 bytes are 7200 carrier bytes: one low bit each holds 900 bytes, fewer
    // than the 1000 of payload, so hiding needs two bits per byte, which is the 2 it returns.
    const Bytes secret = counting(1000);  // too many for depth 1 in 60 x 40 pixels
    RectanglePtr r = enciphered({.name = "hid", .payload = secret}, "pw");
    Bytes carrier(3 * 60 * 40);
    // A carrier that is not all zeros, so that the low bits hiding changes are mixed with bits it
    // must leave.
    for (std::size_t i = 0; i < carrier.size(); ++i) carrier[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_EQ(hide_rectangle(r.get(), carrier, 60, 40), 2);
    Canvas c(60, 40);
    // After hiding, the record's data is the whole 60 x 40 picture, so it stands in for the canvas
    // pixels as they are.
    c.rgb = r->data;
    extract(c, "pw");
    EXPECT_EQ(extracted, 1);
    EXPECT_EQ(pass2(),
              "hid success unhide ! 2 low bits...\n"
              "Decrypting hid if your password '***' is wrong the result too !\n"
              "hid succefull extracted\n");
    EXPECT_EQ(file("hid"), secret);
}

// Part 1 needs a password none was given for: part 0 was already reported as extracted, yet the
// file is given up and nothing of it is left, and the remaining parts are skipped.
TEST_F(Extraction, PartedFileIsGivenUpAtTheFirstPartThatCannotBeWritten) {
    const RectanglePtr p0 = part("q", text("zero"), 0);
    const RectanglePtr p1 = enciphered({.name = "q", .payload = text("one"), .flags = PART, .params = 1}, "pw");
    const RectanglePtr p2 = part("q", text("two"), 2);
    extract(stacked({p0.get(), p1.get(), p2.get()}));
    EXPECT_EQ(extracted, 0);
    EXPECT_EQ(pass2(),
              "Found q as parted file search for other parts...\n"
              "q part 0 succefull extracted\n"
              "Error q need to specify a crypt key (password)\n"
              "Skip q part 1\n"
              "Skip q part 2\n");
    EXPECT_TRUE(files().empty()) << "nothing of a file given up shows";

    // Part 1 lacks VERSION_1: the gathering stops at the version error and nothing is written.
    const RectanglePtr v1 = make_record({.name = "v", .payload = text("1"), .flags = PARTED_FILE, .params = 1});
    const RectanglePtr v0 = part("v", text("0"), 0);
    extract(stacked({v0.get(), v1.get()}));
    EXPECT_EQ(extracted, 0);
    EXPECT_EQ(pass2(),
              "Found v as parted file search for other parts...\n"
              "Error rect found is not compatible with this program version (this program is version 1)\n");
    EXPECT_TRUE(files().empty());

    // A name that climbs out of the output folder is refused when part 0 is written, which ends
    // the file too.
    const RectanglePtr u0 = part("../u", text("0"), 0), u1 = part("../u", text("1"), 1);
    extract(stacked({u0.get(), u1.get()}));
    EXPECT_EQ(extracted, 0);
    EXPECT_EQ(pass2(),
              "Found ../u as parted file search for other parts...\n"
              "Cannot write ../u unsafe file name...\n"
              "Error while writing part 0 of ../u\n"
              "Skip ../u part 1\n");
}

// The payload holds patch records, read as one change at offset 1 of size 1 carrying 'X', as the
// report line shows. The patch is applied to the "rom" already in the folder, turning "abc" into
// "aXc", and counts as one file extracted.
TEST_F(Extraction, PatchCountsAsOneFile) {
    const Bytes records = {0, 0, 1, 0, 1, 'X', 'E', 'O', 'F'};
    kttest::write_file(dir / "rom", text("abc"));
    const RectanglePtr r =
        make_record({.name = "rom", .payload = records, .flags = PATCH | KNOW_HEADER | VERSION_1, .params = 4u << 16});
    extract(stacked({r.get()}));
    EXPECT_EQ(extracted, 1);
    EXPECT_EQ(pass2(), "rom found patching...\nOffset : 0x1, Size : 1\nrom succefull extracted\n");
    EXPECT_EQ(file("rom"), text("aXc"));
}

}  // namespace

namespace {

// Remembers where each rectangle came from and which pictures failed.
struct Recorder : ExtractionObserver {
    // The picture index of each rectangle found, in the order they are reported, and the index of
    // each picture that could not be read.
    std::vector<std::size_t> found_in;
    std::vector<std::size_t> failed;
    void rectangle_found(const FoundPlace& f) override { found_in.push_back(f.picture); }
    void picture_failed(std::size_t picture, int, const std::string&) override { failed.push_back(picture); }
};

// Several pictures, built one by one with add and given to extract_pictures with the Recorder as
// observer. The result of the last run is kept whole, not just its count of files.
class SeveralPictures : public ::testing::Test {
  protected:
    kttest::TempDir dir;
    kttest::ChangeDir here{dir.path()};
    MemoryPictures pictures;
    Recorder told;
    ExtractionResult result;
    std::string out;

    void add(const std::vector<const RectangleRecord*>& records) { pictures.canvases.push_back(stacked(records)); }
    void extract(const char* password = nullptr) {
        out = capture_stdout([&] { result = extract_pictures(pictures, password, kttest::Here().options, &told); });
    }
    Bytes file(const std::string& name) const { return kttest::read_file(dir / name); }
};

// Parts 0 and 1 use a password and part 2 the home key; the pictures come in reverse part order,
// and picture 0 also holds a file of one rectangle.
TEST_F(SeveralPictures, PartsComeBackFromEveryPictureInPartOrder) {
    // Enciphered parts, in pictures given in reverse order, one holding two of them.
    const RectanglePtr p0 = enciphered({.name = "f", .payload = text("zero-"), .flags = PART, .params = 0}, "pw");
    const RectanglePtr p1 = enciphered({.name = "f", .payload = text("one-"), .flags = PART, .params = 1}, "pw");
    const RectanglePtr p2 = enciphered({.name = "f", .payload = text("two"), .flags = PART, .params = 2}, nullptr);
    const RectanglePtr lone = make_record({.name = "lone", .payload = text("alone")});
    add({p2.get(), lone.get()});
    add({p1.get()});
    add({p0.get()});
    extract("pw");
    EXPECT_EQ(result.extracted, 2);
    EXPECT_EQ(result.rectangles, 4u);
    EXPECT_EQ(file("f"), text("zero-one-two"));
    EXPECT_EQ(file("lone"), text("alone"));
    // Picture 0 holds two rectangles and the others one each; loaded_again false shows that no
    // picture was read a second time to reach a waiting part.
    EXPECT_EQ(told.found_in, (std::vector<std::size_t>{0, 0, 1, 2}));
    EXPECT_FALSE(pictures.loaded_again);
    ASSERT_EQ(result.files.size(), 2u);
    EXPECT_EQ(result.files[0].name, "f");
    EXPECT_TRUE(result.files[0].complete());
    EXPECT_EQ(result.files[0].parts, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_TRUE(result.files[1].complete());
    // Each part is deciphered once, as the messages say.
    std::size_t decrypting = 0;
    // Each hit moves the search one byte on, so every "Decrypting f" is counted once. Only the two
    // parts with a password print it, which gives 2.
    for (std::size_t at = 0; (at = out.find("Decrypting f", at)) != std::string::npos; ++at) ++decrypting;
    EXPECT_EQ(decrypting, 2u);
}

// One picture run through the fixture with its observer is compared with a plain run of a
// MemoryPictures built from the same canvas. The files of the first run are removed in between, so
// the second must write them again.
TEST_F(SeveralPictures, GivesTheSameReportAndFilesAsOnePictureHoldingAll) {
    const RectanglePtr a = part("a", text("first "), 0);
    const RectanglePtr b = part("a", text("second"), 1);
    const RectanglePtr c = enciphered({.name = "c", .payload = counting(40)}, nullptr);
    add({a.get(), b.get(), c.get()});
    extract();
    const std::string several = out;
    const Bytes restored = file("a");
    fs::remove(dir / "a");
    fs::remove(dir / "c");
    const std::string one = capture_stdout([&] {
        kttest::MemoryPictures all(pictures.canvases[0]);
        EXPECT_EQ(extract_pictures(all, nullptr, kttest::Here().options).extracted, result.extracted);
    });
    EXPECT_EQ(several, one);
    EXPECT_EQ(file("a"), restored);
    EXPECT_EQ(file("c"), counting(40));
}

// Part 1 of "gap" is missing, "headless" has no part 0 and "locked" has no password: nothing is
// written and each outcome says why, with missing_part giving the first part number not found.
TEST_F(SeveralPictures, OutcomesTellMissingPartsAndFilesNotWritten) {
    const RectanglePtr g0 = part("gap", text("0"), 0);
    const RectanglePtr g2 = part("gap", text("2"), 2);
    const RectanglePtr h1 = part("headless", text("1"), 1);
    const RectanglePtr locked = enciphered({.name = "locked", .payload = text("x")}, "pw");
    add({g0.get(), h1.get()});
    add({g2.get(), locked.get()});
    extract();
    EXPECT_EQ(result.extracted, 0);
    ASSERT_EQ(result.files.size(), 3u);
    const FileOutcome& gap = result.files[0];
    EXPECT_EQ(gap.name, "gap");
    EXPECT_FALSE(gap.written);
    EXPECT_EQ(gap.missing_part, 1u);
    EXPECT_FALSE(gap.complete());
    EXPECT_FALSE(std::filesystem::exists(dir / "gap"));
    const FileOutcome& headless = result.files[1];
    EXPECT_FALSE(headless.written);
    EXPECT_EQ(headless.missing_part, 0u);
    EXPECT_EQ(result.files[2].name, "locked");
    EXPECT_FALSE(result.files[2].written);
    EXPECT_EQ(result.files[2].why, "it needs a password");
}

// Picture 1 is marked unreadable: it is counted and passed to the observer, while the files in
// pictures 0 and 2 still come back.
TEST_F(SeveralPictures, AnUnreadablePictureIsToldAndSkipped) {
    const RectanglePtr a = make_record({.name = "a", .payload = text("A")});
    const RectanglePtr b = make_record({.name = "b", .payload = text("B")});
    add({a.get()});
    add({});
    add({b.get()});
    pictures.unreadable = {1};
    extract();
    EXPECT_EQ(result.extracted, 2);
    EXPECT_EQ(result.pictures_failed, 1u);
    EXPECT_EQ(told.failed, std::vector<std::size_t>{1});
    EXPECT_EQ(file("a"), text("A"));
    EXPECT_EQ(file("b"), text("B"));
}

TEST_F(SeveralPictures, AStopEndsTheRunAndLeavesNoFileHalfWritten) {
    // The observer asks to stop once the pictures have been loaded `loads` times: each picture
    // is loaded once, and what it carries is written before the next is asked for.
    struct StopAt : ExtractionObserver {
        const MemoryPictures* pictures = nullptr;
        std::size_t loads = 0;
        bool stop_requested() override { return pictures->loads >= loads; }
    };
    const RectanglePtr lone = make_record({.name = "lone", .payload = text("alone")});
    const RectanglePtr p0 = part("f", text("zero-"), 0);
    const RectanglePtr p1 = part("f", text("one"), 1);
    add({lone.get()});
    add({p0.get()});
    add({p1.get()});
    struct Case {
        std::size_t loads;
        std::size_t rectangles;
        std::vector<std::string> files;
    } cases[] = {
        {1, 1, {}},                // before "lone" is written
        {2, 2, {"lone"}},          // before part 0 of "f" is added
        {3, 3, {"lone"}},          // between the parts of "f": none of it is left
        {1000, 3, {"f", "lone"}},  // never
    };
    // The run starts from an empty folder with the load count reset. The stop is asked for once
    // the count reaches the case's value, and the expected files show that what was already
    // complete stays written while a file partly gathered is not kept.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loads);
        for (const std::string& name : kttest::list_dir(dir.path())) fs::remove(dir / name);
        pictures.loads = 0;
        StopAt stop;
        stop.pictures = &pictures;
        stop.loads = c.loads;
        capture_stdout([&] { result = extract_pictures(pictures, nullptr, kttest::Here().options, &stop); });
        EXPECT_EQ(result.stopped, c.loads < 1000);
        EXPECT_EQ(result.rectangles, c.rectangles);
        EXPECT_EQ(result.extracted, static_cast<int>(c.files.size()));
        EXPECT_EQ(kttest::list_dir(dir.path()), c.files) << "no temporary file either";
    }
    // The last case never stops, which leaves the parted file whole.
    EXPECT_EQ(file("f"), text("zero-one"));
}

// Parts in any order over several pictures, held in memory or, with no memory allowed, in a
// temporary file of the output folder: the file comes back whole, each picture is read once,
// and nothing but the file is left in the folder.
TEST_F(SeveralPictures, PartsInAnyOrderComeBackWholeWhetherTheyWaitInMemoryOrOnDisk) {
    std::vector<RectanglePtr> parts;
    Bytes whole;
    // Seven parts of 40, 53, ... up to 118 bytes; each byte depends on its part and its position,
    // so a part out of order or shifted shows in the comparison.
    for (std::uint32_t i = 0; i < 7; ++i) {
        Bytes payload(40 + 13 * i);
        for (std::size_t k = 0; k < payload.size(); ++k) payload[k] = static_cast<std::uint8_t>(i * 31 + k * 7 + 1);
        whole = concat({whole, payload});
        parts.push_back(part("f", payload, i));
    }
    struct Case {
        const char* what;
        std::vector<std::vector<int>> pictures;
    } cases[] = {
        {"in order, one picture", {{0, 1, 2, 3, 4, 5, 6}}},
        {"reversed, one picture", {{6, 5, 4, 3, 2, 1, 0}}},
        {"reversed, a picture each", {{6}, {5}, {4}, {3}, {2}, {1}, {0}}},
        {"interleaved over two pictures", {{0, 2, 4, 6}, {1, 3, 5}}},
        {"interleaved, the later parts first", {{1, 3, 5}, {6, 4, 2, 0}}},
    };
    // HOLD_MEMORY_BUDGET lets parts that come too early wait in memory; 0 allows none, so they
    // wait in a temporary file of the output folder, which must be gone by the end.
    for (const std::uint64_t in_memory : {HOLD_MEMORY_BUDGET, std::uint64_t{0}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (in_memory == 0 ? ", waiting on disk" : ", waiting in memory"));
            // Each case starts from an empty folder, so a temporary file left by an earlier case
            // would show.
            for (const std::string& name : kttest::list_dir(dir.path())) fs::remove(dir / name);
            MemoryPictures these;
            for (const auto& numbers : c.pictures) {
                std::vector<const RectangleRecord*> records;
                for (const int n : numbers) records.push_back(parts[static_cast<std::size_t>(n)].get());
                these.canvases.push_back(stacked(records));
            }
            kttest::Here here_options;
            here_options.options.hold_in_memory = in_memory;
            capture_stdout([&] { result = extract_pictures(these, nullptr, here_options.options); });
            EXPECT_EQ(result.extracted, 1);
            EXPECT_EQ(file("f"), whole);
            EXPECT_EQ(kttest::list_dir(dir.path()), std::vector<std::string>{"f"}) << "no temporary file either";
            EXPECT_FALSE(these.loaded_again);
        }
    }
}

// The most parts a file may have, alternating between two pictures, each part coming before
// the one it follows half the time: every part is written once, in order, in seconds.
TEST_F(SeveralPictures, SixtyFiveThousandPartsAlternatingBetweenTwoPicturesComeBackInOrder) {
    std::vector<RectanglePtr> parts;
    Bytes whole;
    std::vector<const RectangleRecord*> even;
    std::vector<const RectangleRecord*> odd;
    // PART_LIMIT parts of two bytes each, the part number low byte first, so that every part's
    // bytes differ from its neighbours'.
    for (std::uint32_t i = 0; i < PART_LIMIT; ++i) {
        const Bytes payload = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)};
        whole.insert(whole.end(), payload.begin(), payload.end());
        parts.push_back(part("many", payload, i));
        (i % 2 == 0 ? even : odd).push_back(parts.back().get());
    }
    MemoryPictures these;
    // The odd picture comes first, so each odd part is met before the even part it follows and has
    // to wait.
    these.canvases.push_back(stacked(odd));  // the later parts of each pair first
    these.canvases.push_back(stacked(even));
    capture_stdout([&] { result = extract_pictures(these, nullptr, kttest::Here().options); });
    EXPECT_EQ(result.extracted, 1);
    EXPECT_EQ(result.rectangles, std::size_t{PART_LIMIT});
    EXPECT_EQ(file("many"), whole);
    // Two loads: one for each picture, with no reading again.
    EXPECT_EQ(these.loads, 2u);
}

// Parts whose rows fill their picture are written from where they stand, their check taken
// once as they are written or held: whether a part comes in its turn, waits in memory or waits
// on disk, a good file comes back whole (zeros trimmed from a part and the whole-file check
// included) and a part whose bytes no longer match its check gives the file up.
TEST_F(SeveralPictures, PartsFillingTheirPictureAreCheckedOnceWhereverTheyWait) {
    const Bytes p0 = counting(150);
    const Bytes p1 = text("the middle part, followed by zeros its rectangle leaves out");
    const Bytes p2 = text("and the end");
    // The seven zeros stand for part 1's stub added size, which its rectangle leaves out and
    // extraction puts back.
    const Bytes whole = concat({p0, p1, Bytes(7, 0), p2});
    // Rectangles 40 pixels wide, as wide as the picture. Part 2 is marked as the last part and
    // carries the CRC-16/CCITT of the whole file; the others carry a check of their own payload.
    // The damaged copy has bit 0x40 of one payload byte, three bytes past the header, flipped
    // after its check was taken.
    const auto rectangle = [&](const Bytes& payload, std::uint32_t number, std::uint32_t stub, bool damaged) {
        RectanglePtr r = make_record(
            {.name = "f", .payload = payload, .flags = PART, .params = number, .stub_added_size = stub, .width = 40});
        if (number == 2) {
            r->header.marks = MARK_LAST | MARK_FILE_CHECK;
            r->header.check = crc16_ccitt(whole.data(), whole.size());
        } else {
            mark_payload(r.get(), false);
        }
        write_back_header(r.get());
        if (damaged) r->data[HEADER_SIZE + 3] ^= 0x40;
        return r;
    };
    struct Case {
        const char* what;
        std::vector<std::vector<int>> pictures;  // 3 stands for part 1 damaged
        std::uint64_t in_memory;
        const char* why;  // nullptr when the file comes back
    } cases[] = {
        {"in order", {{0, 1, 2}}, HOLD_MEMORY_BUDGET, nullptr},
        {"reversed, waiting in memory", {{2}, {1}, {0}}, HOLD_MEMORY_BUDGET, nullptr},
        {"reversed, waiting on disk", {{2}, {1}, {0}}, 0, nullptr},
        {"damaged, in order", {{0, 3, 2}}, HOLD_MEMORY_BUDGET, "part 1: its check failed"},
        {"damaged, waiting in memory", {{3}, {2, 0}}, HOLD_MEMORY_BUDGET, "part 1: its check failed"},
        {"damaged, waiting on disk", {{2}, {3}, {0}}, 0, "part 1: its check failed"},
    };
    // Index 3 is the damaged copy of part 1, as the cases' numbers use it.
    const RectanglePtr made[] = {rectangle(p0, 0, 0, false), rectangle(p1, 1, 7, false), rectangle(p2, 2, 0, false),
                                 rectangle(p1, 1, 7, true)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& name : kttest::list_dir(dir.path())) fs::remove(dir / name);
        MemoryPictures these;
        for (const auto& numbers : c.pictures) {
            std::uint32_t height = 0;
            // Unlike stacked, rectangles are pasted at x 0 with no blank row between them, so
            // their rows fill the picture side to side and end to end.
            for (const int n : numbers) height += made[n]->header.height;
            Canvas canvas(40, std::max<std::uint32_t>(height, 3));
            std::uint32_t y = 0;
            for (const int n : numbers) {
                canvas.paste(*made[n], 0, y);
                y += made[n]->header.height;
            }
            these.canvases.push_back(canvas);
        }
        kttest::Here here_options;
        here_options.options.hold_in_memory = c.in_memory;
        capture_stdout([&] { result = extract_pictures(these, nullptr, here_options.options); });
        ASSERT_EQ(result.files.size(), 1u);
        if (c.why == nullptr) {
            EXPECT_TRUE(result.files[0].complete()) << result.files[0].why;
            EXPECT_EQ(file("f"), whole);
        } else {
            // The reason only has to start with the expected text: rfind at position 0 is a prefix
            // test.
            EXPECT_EQ(result.files[0].why.rfind(c.why, 0), 0u) << result.files[0].why;
            EXPECT_TRUE(kttest::list_dir(dir.path()).empty()) << "nothing of it, no temporary file either";
        }
    }
}

// An observer may take each file's outcome as it comes: what it does not keep stays out of the
// result, so that many small files that came back cost nothing once written.
TEST_F(SeveralPictures, OutcomesTheObserverDoesNotKeepAreLeftOut) {
    // Told of every file as its outcome comes; only outcomes of files not complete are kept.
    struct OnlyFailures : ExtractionObserver {
        std::vector<std::string> told;
        bool keep_outcome(const FileOutcome& file) override {
            told.push_back(file.name);
            return !file.complete();
        }
    } observer;
    const RectanglePtr a = make_record({.name = "a", .payload = text("A")});
    const RectanglePtr locked = enciphered({.name = "locked", .payload = text("x")}, "pw");
    const RectanglePtr p0 = part("f", text("zero-"), 0);
    const RectanglePtr p1 = part("f", text("one"), 1);
    const RectanglePtr g0 = part("gap", text("0"), 0);
    add({a.get(), p1.get(), locked.get()});
    add({g0.get(), p0.get()});
    out = capture_stdout([&] { result = extract_pictures(pictures, nullptr, kttest::Here().options, &observer); });
    EXPECT_EQ(result.extracted, 2);
    // Every outcome is passed to the observer, whether written or not; the result keeps only the
    // two it asked for, listed as gap then locked.
    EXPECT_EQ(observer.told, (std::vector<std::string>{"a", "locked", "f", "gap"}));
    ASSERT_EQ(result.files.size(), 2u);
    EXPECT_EQ(result.files[0].name, "gap");
    EXPECT_EQ(result.files[1].name, "locked");
}

// A picture that changes once it has been read (a file replaced on disk during the run) is
// never read again: the files come from what was read.
TEST_F(SeveralPictures, APictureChangedAfterItWasReadIsNotReadAgain) {
    const RectanglePtr p0 = part("f", text("zero-"), 0);
    const RectanglePtr p1 = part("f", text("one"), 1);
    const RectanglePtr lone = make_record({.name = "lone", .payload = text("alone")});
    add({p1.get(), lone.get()});
    add({p0.get()});
    // After its first read, picture 0 is replaced by a blank, smaller one. Part 1 in it must wait
    // for part 0 in picture 1, yet "f" still comes back whole from what was read first.
    pictures.changes.emplace(0, Canvas(31, 3));  // blank, and smaller than what was read
    extract();
    EXPECT_EQ(result.extracted, 2);
    EXPECT_EQ(file("f"), text("zero-one"));
    EXPECT_EQ(file("lone"), text("alone"));
    EXPECT_FALSE(pictures.loaded_again);
}

// The last part of a parted file may carry the check of the whole file instead of its own:
// parts of two runs of one file, each with a good check of its own, are then refused together.
TEST_F(SeveralPictures, AWholeFileCheckRefusesPartsOfDifferentRuns) {
    const Bytes a0 = text("first run, part zero; ");
    const Bytes a1 = text("first run, part one; ");
    const Bytes b1 = text("second run, part one;");
    const Bytes a2 = text("first run, the end");
    // A part with a check of its own payload, written back into its header.
    const auto marked = [](const Bytes& payload, std::uint32_t number) {
        RectanglePtr r = part("f", payload, number);
        mark_payload(r.get(), false);
        write_back_header(r.get());
        return r;
    };
    // The last part, marked LAST and FILE CHECK, whose check is taken over the whole file made
    // from every run's parts and not over its own payload.
    const auto last = [](const Bytes& payload, std::uint32_t number, const Bytes& whole) {
        RectanglePtr r = part("f", payload, number);
        r->header.marks = MARK_LAST | MARK_FILE_CHECK;
        r->header.check = crc16_ccitt(whole.data(), whole.size());
        write_back_header(r.get());
        return r;
    };
    const RectanglePtr r0 = marked(a0, 0);
    const RectanglePtr r1 = marked(a1, 1);
    const RectanglePtr other1 = marked(b1, 1);
    const RectanglePtr r2 = last(a2, 2, concat({a0, a1, a2}));
    struct Case {
        const char* what;
        std::vector<const RectangleRecord*> records;
        bool written;
    } cases[] = {
        {"one run", {r2.get(), r0.get(), r1.get()}, true},
        {"part 1 of another run", {r2.get(), r0.get(), other1.get()}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& name : kttest::list_dir(dir.path())) fs::remove(dir / name);
        pictures = MemoryPictures(stacked(c.records));
        extract();
        ASSERT_EQ(result.files.size(), 1u);
        EXPECT_EQ(result.files[0].written, c.written);
        if (c.written) {
            EXPECT_EQ(file("f"), concat({a0, a1, a2}));
        } else {
            EXPECT_EQ(result.files[0].why, "parts of different runs or damaged");
            EXPECT_TRUE(kttest::list_dir(dir.path()).empty());
        }
    }
    // The report shows the mark beside the part's own.
    KeptLines lines;
    MemoryPictures one(stacked({r1.get(), r2.get()}));
    survey_pictures(one, lines);
    char expected[64];
    std::snprintf(expected, sizeof expected, " Part number : 2\n Marks : LAST FILE CHECK 0x%04X\n", r2->header.check);
    EXPECT_NE(lines.lines.find(expected), std::string::npos) << lines.lines;
    EXPECT_NE(lines.lines.find(" Part number : 1\n Marks : CHECK 0x"), std::string::npos) << lines.lines;
}

}  // namespace
