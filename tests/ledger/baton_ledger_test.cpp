/*
 * Checks the baton ledger's reader, writer and saver against bytes built by hand with PlainLedger.
 * Writer tests compare what write_baton_ledger puts in a file with PlainLedger::sealed(). Reader
 * tests store sealed bytes in a file and compare the result code of read_baton_ledger, and the
 * ledger it fills, with what the case expects. Both helpers go through files in the fixture's
 * temporary directory. written() leaves out.ledger behind, so a test that lists the directory
 * removes it first.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "core/cipher.h"
#include "ledger/baton_ledger.h"
#include "ledger/riddle.h"
#include "tests/ledger/ledger_files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kttest::ledger_head;
using kttest::PlainLedger;

class BatonLedgerTest : public ::testing::Test {
  protected:
    // Unsetting KTPICTURE_HOME_KEY makes the program cipher with its built-in key, the one
    // PlainLedger::sealed() copies; with a key in the environment every byte comparison below
    // would differ.
    void SetUp() override { kttest::use_default_home_key(); }

    // Reads a ledger file made of `bytes`.
    int read_bytes(const std::vector<std::uint8_t>& bytes, kt::BatonLedger& ledger) {
        const fs::path path = dir_ / "in.ledger";
        kttest::write_file(path, bytes);
        std::FILE* file = std::fopen(path.c_str(), "rb");
        EXPECT_NE(file, nullptr);
        // The result code comes back unchanged, and `ledger` keeps whatever the reader stored even
        // when it fails; the year test relies on that.
        const int result = kt::read_baton_ledger(file, ledger);
        std::fclose(file);
        return result;
    }

    // The bytes write_baton_ledger gives for a ledger.
    std::vector<std::uint8_t> written(const kt::BatonLedger& ledger) {
        // The file stays in dir_ after this returns, which is why the save test removes out.ledger
        // before listing the directory.
        const fs::path path = dir_ / "out.ledger";
        std::FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        EXPECT_TRUE(kt::write_baton_ledger(file, ledger));
        std::fclose(file);
        return kttest::read_file(path);
    }

    kttest::TempDir dir_;
};

// The field order is year, month, weekday, day, hour, minute, second, millisecond. The show test
// prints these values as 2012-12-21 13:37:05.042 (Friday), so the third field, 5, is the weekday.
const kt::BatonDate kDate{2012, 12, 5, 21, 13, 37, 5, 42};

TEST_F(BatonLedgerTest, NewLedgerForBobIsTheDocumentedBytes) {
    kt::BatonLedger ledger;
    ledger.player_name = "Bob";
    kt::append_baton_entry(ledger, kt::RIDDLE_ENIGMA_NAME, kt::RIDDLE_TEXT, kt::RIDDLE_AUTHOR, "e", kDate);
    const std::vector<std::uint8_t> bytes = written(ledger);

    PlainLedger expected = ledger_head("Bob");
    // Literals stand where the ledger used constants, so this also pins RIDDLE_ENIGMA_NAME and
    // RIDDLE_AUTHOR to these bytes. The head takes 14 bytes, the marker 1, these three texts 30,
    // the date 16 and the end marker 1, leaving 99 for the riddle text: its length field plus 95
    // bytes.
    expected.u8(1).text("KT Picture").text(kt::RIDDLE_TEXT).text("Varuroz").text("e");
    const std::uint16_t date[] = {2012, 12, 5, 21, 13, 37, 5, 42};
    for (std::uint16_t v : date) expected.u16(v);
    expected.u8(0);
    ASSERT_EQ(expected.plain().size(), 161u);
    EXPECT_EQ(bytes, expected.sealed());

    // A few bytes worked out by hand; the key stream is V a r u r o z 00, from offset 5.
    ASSERT_EQ(bytes.size(), 161u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), "KT271");  // magic stays plain
    EXPECT_EQ(bytes[5], 0x86);                                          // year low  DC - 'V' 56
    EXPECT_EQ(bytes[6], 0xA6);                                          // year high 07 - 'a' 61, wrapped
    EXPECT_EQ(bytes[11], 0xC8);                                         // 'B' 42 - 'z' 7A
    EXPECT_EQ(bytes[12], 'o');                                          // paired with the key's zero: unchanged
    // The key byte is chosen by (offset - 5) mod 8. Here that is 138 mod 8 = 2, and for offset 160
    // it is 155 mod 8 = 3.
    EXPECT_EQ(bytes[143], 0xF3);                                        // answer 'e' 65 - 'r' 72 (stream byte 138)
    EXPECT_EQ(bytes[160], 0x8B);                                        // end marker 00 - 'u' 75 (stream byte 155)
}

TEST_F(BatonLedgerTest, WhatIsWrittenReadsBackFieldByField) {
    kt::BatonLedger empty;  // no name, no entry: 5 + 2 + 4 + 1 bytes
    kt::BatonLedger full;
    // Bytes above 0x7F that are not valid UTF-8 must come back as the same raw bytes.
    full.player_name = "Zo\xE9 \x80";
    kt::append_baton_entry(full, "KT Picture", kt::RIDDLE_TEXT, "Varuroz", "LA LETTRE E", kDate);
    kt::append_baton_entry(full, "", "", "", "", kt::BatonDate{});
    // A 10000-byte text and all-65535 date fields still read back. Only the header's year is
    // checked, never an entry's date.
    kt::append_baton_entry(full, "Autre", std::string(10000, '\xA7'), "Qim", "r\xE9ponse\n",
                           kt::BatonDate{65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535});

    for (const kt::BatonLedger* ledger : {&empty, &full}) {
        const std::vector<std::uint8_t> bytes = written(*ledger);
        kt::BatonLedger back;
        ASSERT_EQ(read_bytes(bytes, back), kt::RESULT_OK);
        EXPECT_EQ(back, *ledger);
    }
    // With a zero-length name and no entry, the file is the 11-byte head followed by a single end
    // marker 0.
    EXPECT_EQ(written(empty), ledger_head("").u8(0).sealed());
}

// Only 2012 reads; 2013 to 2019 are reported as a later year; 2011, 2020 and the extremes 0 and
// 65535 count as damaged.
TEST_F(BatonLedgerTest, YearDecidesBetweenOursLaterAndTampered) {
    const struct {
        std::uint16_t year;
        int result;
    } cases[] = {
        {2011, kt::LEDGER_DAMAGED},    {2012, kt::RESULT_OK},      {2013, kt::LEDGER_LATER_YEAR},
        {2019, kt::LEDGER_LATER_YEAR}, {2020, kt::LEDGER_DAMAGED}, {0, kt::LEDGER_DAMAGED},
        {65535, kt::LEDGER_DAMAGED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.year);
        kt::BatonLedger ledger;
        EXPECT_EQ(read_bytes(ledger_head("Bob", c.year).u8(0).sealed(), ledger), c.result);
        // The year is stored in the ledger whatever the result, so a caller can name the year in a
        // refusal.
        EXPECT_EQ(ledger.year, c.year);
    }
}

// Files shorter than five bytes, a magic in the wrong case or with a changed last digit, and a
// magic starting at offset 1 are all "not a ledger", never "damaged". The magic is compared
// exactly, and only at the start.
TEST_F(BatonLedgerTest, WrongOrShortMagicIsNoLedger) {
    const std::vector<std::uint8_t> good = ledger_head("Bob").u8(0).sealed();
    std::vector<std::uint8_t> lower = good;
    lower[0] = 'k';
    std::vector<std::uint8_t> last = good;
    // The magic is never ciphered, so editing byte 4 of the sealed copy turns its final '1' into
    // '2'.
    last[4] = '2';
    const std::vector<std::vector<std::uint8_t>> cases = {
        {}, {'K', 'T', '2', '7'}, lower, last, {'X', 'K', 'T', '2', '7', '1', 0, 0},
    };
    for (const auto& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        kt::BatonLedger ledger;
        EXPECT_EQ(read_bytes(bytes, ledger), kt::LEDGER_NOT_A_LEDGER);
    }
}

// Files of unusual shape: what reading gives, and what writing the result back stores.
TEST_F(BatonLedgerTest, UnusualShapesReadAndRewrite) {
    const struct {
        const char* what;
        PlainLedger file;
        int result;
        std::size_t entries;
        PlainLedger rewritten;  // for a ledger that reads
    } cases[] = {
        {"ends right after the name", ledger_head("Bob"), kt::RESULT_OK, 0, ledger_head("Bob").u8(0)},
        {"no end marker after an entry", ledger_head("Bob").entry("A", "e"), kt::RESULT_OK, 1,
         ledger_head("Bob").entry("A", "e").u8(0)},
        {"entry marker 2", ledger_head("Bob").entry("A", "e", 2012, 2).u8(0), kt::RESULT_OK, 1,
         ledger_head("Bob").entry("A", "e").u8(0)},
        {"entry marker FF", ledger_head("Bob").entry("A", "e", 7, 0xFF).entry("B", "f").u8(0), kt::RESULT_OK, 2,
         ledger_head("Bob").entry("A", "e", 7).entry("B", "f").u8(0)},
        {"bytes after the end marker", ledger_head("Bob").entry("A", "e").u8(0).bytes("junk").u8(1), kt::RESULT_OK, 1,
         ledger_head("Bob").entry("A", "e").u8(0)},
        {"empty name", ledger_head("").u8(0), kt::RESULT_OK, 0, ledger_head("").u8(0)},
        {"ends inside the year", PlainLedger().bytes("KT271").u8(0xDC), kt::LEDGER_DAMAGED, 0, {}},
        {"ends inside the name length", PlainLedger().bytes("KT271").u16(2012).u8(3), kt::LEDGER_DAMAGED, 0, {}},
        {"name longer than the file",
         PlainLedger().bytes("KT271").u16(2012).u32(0xFFFFFFFF).bytes("Bob"),
         kt::LEDGER_DAMAGED,
         0,
         {}},
        {"name one byte longer than the file",
         PlainLedger().bytes("KT271").u16(2012).u32(4).bytes("Bob"),
         kt::LEDGER_DAMAGED,
         0,
         {}},
        {"answer longer than the file",
         ledger_head("Bob").u8(1).text("A").text("riddle").text("me").u32(100000).bytes("e"),
         kt::LEDGER_DAMAGED,
         0,
         {}},
        {"ends inside a date",
         ledger_head("Bob").u8(1).text("A").text("r").text("me").text("e").u32(2012),
         kt::LEDGER_DAMAGED,
         0,
         {}},
    };
    // A file may end cleanly after the name or after a whole entry. Any nonzero marker starts an
    // entry, so FF keeps the entry's date 7 to 14 and is followed by a second entry. Bytes after
    // the end marker are dropped. A file that ends inside a field, or whose length field runs even
    // one byte past the end, is damaged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kt::BatonLedger ledger;
        ASSERT_EQ(read_bytes(c.file.sealed(), ledger), c.result);
        // Failing cases carry no rewritten bytes, so they stop after the result check.
        if (c.result != kt::RESULT_OK) continue;
        EXPECT_EQ(ledger.entry_count(), c.entries);
        // Rewriting always writes marker 1 for each entry and a closing 0.
        EXPECT_EQ(written(ledger), c.rewritten.sealed());
    }
}

// The second save must replace a shorter file with a longer one completely and keep the 0640 mode
// set between the saves. The final listing shows that saving leaves no temporary file next to the
// ledger.
TEST_F(BatonLedgerTest, SaveReplacesTheFileWholeAndKeepsItsPermissions) {
    kt::BatonLedger first;
    first.player_name = "Bob";
    kt::BatonLedger second = first;
    kt::append_baton_entry(second, "KT Picture", kt::RIDDLE_TEXT, "Varuroz", "e", kDate);

    const fs::path path = dir_ / "Bob";
    ASSERT_TRUE(kt::save_baton_ledger(path.string(), first));
    EXPECT_EQ(kttest::read_file(path), written(first));
    fs::remove(dir_ / "out.ledger");
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    ASSERT_TRUE(kt::save_baton_ledger(path.string(), second));
    EXPECT_EQ(kttest::read_file(path), written(second));
    fs::remove(dir_ / "out.ledger");
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(kttest::list_dir(dir_.path()), std::vector<std::string>{"Bob"});  // no temporary file left
}

// When the ledger's path is a symbolic link, saving must fail, leave the link a link and leave its
// target's three bytes untouched.
TEST_F(BatonLedgerTest, ALinkAtTheLedgersNameIsNeverWrittenThrough) {
    kt::BatonLedger ledger;
    ledger.player_name = "Bob";
    fs::create_directory(dir_ / "real");
    const fs::path target = dir_ / "real" / "Bob";
    kttest::write_file(target, {1, 2, 3});
    fs::create_symlink(target, dir_ / "link");

    EXPECT_FALSE(kt::save_baton_ledger((dir_ / "link").string(), ledger));
    EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
    EXPECT_EQ(kttest::read_file(target), (std::vector<std::uint8_t>{1, 2, 3}));
}

}  // namespace
