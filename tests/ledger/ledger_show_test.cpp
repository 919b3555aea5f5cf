/*
 * Runs the ktpic program's "ledger show" command through a shell and checks its standard output,
 * standard error and exit status. The first test saves a ledger in-process with save_baton_ledger
 * and expects an exact listing. The second writes refused files by hand and also tries wrong
 * command lines. Every command runs with KTPICTURE_HOME_KEY set to an empty value in the child's
 * environment.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ledger/baton_ledger.h"
#include "ledger/riddle.h"
#include "tests/ledger/ledger_files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kttest::ledger_head;

// The path is put in single quotes, so a temporary directory with spaces in its name reaches the
// program as one argument.
std::string show(const fs::path& path) { return kttest::ktpic_path() + " ledger show '" + path.string() + "'"; }

// The names are stored as Windows-1252 bytes (E9, 80), and the output expects é and €, so show
// converts them to UTF-8. A newline in a text continues on a line indented under its label. The
// escape byte is printed as the four characters \x1B. In the date, the third field gives the
// weekday name: 0 is Sunday and 5 is Friday.
TEST(LedgerShow, PrintsPlayerBatonsAndEveryEntryInUtf8) {
    kttest::TempDir dir;
    kt::BatonLedger ledger;
    ledger.player_name = "Andr\xE9";
    kt::append_baton_entry(ledger, "Enigme \x80", "deux\nlignes", "Qim", "x\x1B[2Jy", {2011, 3, 0, 6, 9, 5, 7, 3});
    kt::append_baton_entry(ledger, "KT Picture", "court", "Varuroz", "LA LETTRE E", {2012, 12, 5, 21, 13, 37, 5, 42});
    ASSERT_TRUE(kt::save_baton_ledger((dir / "andre").string(), ledger));

    const kttest::RunResult r = kttest::run_command("KTPICTURE_HOME_KEY= " + show(dir / "andre"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Player: André\n"
              "Batons: 2\n"
              "\n"
              "Baton 1\n"
              "  Enigma: Enigme €\n"
              "  Text:   deux\n"
              "          lignes\n"
              "  Author: Qim\n"
              "  Answer: x\\x1B[2Jy\n"  // no escape sequence reaches the terminal
              "  Date:   2011-03-06 09:05:07.003 (Sunday)\n"
              "\n"
              "Baton 2\n"
              "  Enigma: KT Picture\n"
              "  Text:   court\n"
              "  Author: Varuroz\n"
              "  Answer: LA LETTRE E\n"
              "  Date:   2012-12-21 13:37:05.042 (Friday)\n");
}

// A refused ledger exits with status 1 and an error naming the path and the reason. Wrong years
// follow the reader's split, so 2015 is reported as a later year and 2011 as damaged. "cut"
// declares a 50-byte name but holds 3. A missing path, a directory and every wrong command line
// exit with status 2.
TEST(LedgerShow, RefusedFilesAndUsageErrors) {
    kttest::TempDir dir;
    kttest::write_file(dir / "text", {'h', 'i'});
    kttest::write_file(dir / "y2015", ledger_head("Bob", 2015).u8(0).sealed());
    kttest::write_file(dir / "y2011", ledger_head("Bob", 2011).u8(0).sealed());
    kttest::write_file(dir / "cut", kttest::PlainLedger().bytes("KT271").u16(2012).u32(50).bytes("Bob").sealed());
    const std::string k = kttest::ktpic_path();
    const struct {
        std::string command;
        int status;
        std::string err;  // standard error, when it matters
    } cases[] = {
        {show(dir / "text"), 1, "ktpic ledger: " + (dir / "text").string() + ": refused: not a baton ledger\n"},
        {show(dir / "y2015"), 1,
         "ktpic ledger: " + (dir / "y2015").string() +
             ": refused: a ledger of year 2015; this program reads ledgers of 2012\n"},
        {show(dir / "y2011"), 1,
         "ktpic ledger: " + (dir / "y2011").string() + ": refused: a damaged or tampered ledger\n"},
        {show(dir / "cut"), 1, "ktpic ledger: " + (dir / "cut").string() + ": refused: a damaged or tampered ledger\n"},
        {show(dir / "missing"), 2, ""},
        {show(dir.path()), 2, ""},
        {k + " ledger", 2, ""},
        {k + " ledger list x", 2, ""},
        {k + " ledger show", 2, ""},
        {k + " ledger show a b", 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const kttest::RunResult r = kttest::run_command("KTPICTURE_HOME_KEY= " + c.command);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "") << "a refusal is no ledger: nothing on standard output";
        // An empty expected error only skips the exact comparison; the check after it still
        // demands some text on standard error.
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err);
        }
        EXPECT_NE(r.err, "");
    }
}

}  // namespace
