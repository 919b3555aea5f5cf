/*
 * Drives check_riddle_answer through RecordingHost, a fake host that supplies the typed answer,
 * the chooser's result and the clock. It records every message box, status and chooser call as a
 * string, in order. Tests compare these event lists with the exact messages, spelling included,
 * and check the files left in a temporary directory. A ledger gains exactly one entry; refused,
 * unreadable or failed files stay byte for byte as they were, and no extra file appears.
 * check_riddle_answer returns 0 while the answer is wrong and 1 once it is accepted, whatever
 * happens to the file. FileSizeLimit forces a write to fail part way, and the last test checks the
 * ranges of local_baton_date.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "ledger/baton_ledger.h"
#include "ledger/riddle.h"
#include "tests/ledger/ledger_files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kttest::ledger_head;

// The player's side, recorded: every message box, status text and chooser run, in order.
class RecordingHost : public kt::RiddleHost {
  public:
    std::string answer;
    std::optional<std::string> chosen;  // nothing: the chooser is cancelled
    // A fixed clock makes the entry's date predictable, and tests use host_.now as the expected
    // date.
    kt::BatonDate now{2012, 12, 5, 21, 13, 37, 5, 42};
    std::vector<std::string> events;
    std::vector<kt::LedgerChooserRequest> requests;
    // Only the latest status text is kept here; events holds all of them.
    std::string status;

    std::string answer_text() override { return answer; }
    void set_status(const std::string& text) override {
        status = text;
        events.push_back("status: " + text);
    }
    void message_box(const std::string& caption, const std::string& text, kt::MessageKind kind) override {
        // The array is indexed by the MessageKind value, so it assumes the kinds count 0, 1, 2 in
        // this order.
        static const char* const kKinds[] = {"information", "warning", "error"};
        events.push_back(std::string("box ") + kKinds[static_cast<int>(kind)] + " [" + caption + "] " + text);
    }
    std::optional<std::string> choose_ledger_file(const kt::LedgerChooserRequest& request) override {
        requests.push_back(request);
        events.push_back("chooser");
        return chosen;
    }
    kt::BatonDate local_time() override { return now; }
};

const std::string kWonBox =
    "box information [Contragulations !] Bien joué vous avez gagné 1 baton !\nSelectionnez maintenant le fichier où "
    "est crypté votre nombre de bâtons... Si vous n'en n'avez pas encore indiquez juste votre surnom il sera "
    "stocké dans le fichier créée !";
const std::string kWonStatus = "Bien joué vous avez gagné 1 bâton !";
const std::string kUnwritable = "Des forces occultes (Avast) empêche le fichier de s'écrire...";
const std::string kUnreadable = "Impossible de lire ce fichier de bâtons... Il reste comme il était !";

// When the file does not open, the test is marked failed and an empty ledger is returned, so the
// caller's comparison fails instead of crashing.
kt::BatonLedger read_ledger(const fs::path& path) {
    kt::BatonLedger ledger;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return ledger;
    EXPECT_EQ(kt::read_baton_ledger(file, ledger), kt::RESULT_OK);
    std::fclose(file);
    return ledger;
}

class RiddleTest : public ::testing::Test {
  protected:
    void SetUp() override { kttest::use_default_home_key(); }

    // Answers the riddle with `answer` and picks `name` in the temporary directory.
    int award(const std::string& answer, const std::string& name) {
        host_.answer = answer;
        host_.chosen = (dir_ / name).string();
        return kt::check_riddle_answer(host_);
    }

    kttest::TempDir dir_;
    RecordingHost host_;
};

// An empty answer gives a warning box and a status. "42" and any case of "hap" give only a status,
// and everything else gives an error box and a status. The chooser never runs. Matching is exact:
// no spaces are trimmed, so " 42" is simply wrong, punctuation is kept, and only A to Z are
// lower-cased.
TEST_F(RiddleTest, EmptyJokeAndWrongAnswersKeepTheRiddleOpen) {
    const std::vector<std::string> wrong = {"box error [eh non...] Mauvaise réponse...",
                                            "status: Echec : Vous n'avez pas reussi à répondre..."};
    const struct {
        std::string answer;
        std::vector<std::string> events;
    } cases[] = {
        {"", {"box warning [...] Stupid : Tu n'as rien entré...", "status: Stupid : Tu n'as rien entré..."}},
        {"42", {"status: Eh oh c'est pas le DUD Quorvat ici !"}},
        {"hap", {"status: Go R+V :hap:"}},
        {"HAP", {"status: Go R+V :hap:"}},
        {"hAp", {"status: Go R+V :hap:"}},
        {" e", wrong},
        {"e ", wrong},
        {"e.", wrong},
        {"É", wrong},  // only A to Z are lower-cased
        {"la lettre  e", wrong},
        {"the elder scrolls - arena", wrong},
        {" 42", wrong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        RecordingHost host;
        host.answer = c.answer;
        EXPECT_EQ(kt::check_riddle_answer(host), 0);
        EXPECT_EQ(host.events, c.events);
    }
}

// The host here never sets `chosen`, so each of the 18 accepted answers ends with a cancelled
// chooser. The test checks the three request fields and that nothing was written.
TEST_F(RiddleTest, AcceptedAnswersAskForTheLedgerAndCancelRecordsNothing) {
    // Each accepted answer as listed, and in other letters' case.
    const std::pair<const char*, const char*> listed_and_other_case[] = {
        {"e", "E"},
        {"la lettre e", "LA LETTRE E"},
        {"lettre e", "Lettre E"},
        {"la lettre 'e'", "La Lettre 'E'"},
        {"lettre 'e'", "LETTRE 'E'"},
        {"la lettre \"e\"", "la LETTRE \"e\""},
        {"lettre \"e\"", "LeTtRe \"E\""},
        {"the elder scrolls arena", "THE ELDER SCROLLS ARENA"},
        {"the elder scrolls: arena", "The Elder Scrolls: Arena"},
    };
    std::vector<const char*> answers;
    for (const auto& [listed, other_case] : listed_and_other_case) answers.insert(answers.end(), {listed, other_case});
    for (const char* answer : answers) {
        SCOPED_TRACE(answer);
        RecordingHost host;
        host.answer = answer;
        EXPECT_EQ(kt::check_riddle_answer(host), 1);
        EXPECT_EQ(host.events, (std::vector<std::string>{kWonBox, "status: " + kWonStatus, "chooser"}));
        ASSERT_EQ(host.requests.size(), 1u);
        EXPECT_EQ(host.requests[0].title, "Selectione le fichier des batons cryptées ou entre ton nom !");
        EXPECT_EQ(host.requests[0].filter_name, "Bâtons Files");
        EXPECT_EQ(host.requests[0].pattern, "*");
    }
    EXPECT_TRUE(kttest::list_dir(dir_.path()).empty());
}

// A new ledger takes the chosen file's name as the player name. Its entry keeps the answer as
// typed, in capitals, and the date from the host's clock.
TEST_F(RiddleTest, NewPlayerGetsALedgerNamedAfterTheFile) {
    ASSERT_EQ(award("LA LETTRE E", "Bob"), 1);
    EXPECT_EQ(host_.events.back(),
              "box information [Contragulations !] Bob vous avez désormais 1 bâton dans votre fichier à bâtons... "
              "La course est lancé au meilleurs bâtonneurs !");
    EXPECT_EQ(host_.status, kWonStatus);
    EXPECT_EQ(kttest::list_dir(dir_.path()), std::vector<std::string>{"Bob"});

    kt::BatonLedger expected;
    expected.player_name = "Bob";
    kt::append_baton_entry(expected, "KT Picture", kt::RIDDLE_TEXT, "Varuroz", "LA LETTRE E", host_.now);
    EXPECT_EQ(read_ledger(dir_ / "Bob"), expected);
}

// The file name is converted from UTF-8 to Windows-1252: é becomes E9, a character with no byte
// there becomes '?', and an extension stays part of the name. The box shows the stored name, so it
// also shows '?'.
TEST_F(RiddleTest, PlayerNameIsStoredAsWindows1252) {
    const struct {
        std::string file;
        std::string stored;
        std::string shown;
    } cases[] = {
        {"Zoé", "Zo\xE9", "Zoé"},
        {"Bob.ktb", "Bob.ktb", "Bob.ktb"},
        {"Bob★", "Bob?", "Bob?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        RecordingHost host;
        host.answer = "e";
        host.chosen = (dir_ / c.file).string();
        ASSERT_EQ(kt::check_riddle_answer(host), 1);
        EXPECT_EQ(read_ledger(dir_ / c.file).player_name, c.stored);
        // find(...) == 0 checks the box text only as a prefix.
        EXPECT_EQ(host.events.back().find("box information [Contragulations !] " + c.shown + " vous avez"), 0u);
    }
}

// The second try differs in letter case and in the clock's second, yet it is still refused after
// the chooser. So one baton per riddle is decided by something other than the answer's case or the
// time. The file must stay byte for byte the same.
TEST_F(RiddleTest, OneBatonPerRiddle) {
    ASSERT_EQ(award("e", "Bob"), 1);
    const std::vector<std::uint8_t> before = kttest::read_file(dir_ / "Bob");

    host_.events.clear();
    host_.now.second = 59;
    ASSERT_EQ(award("E", "Bob"), 1);
    EXPECT_EQ(host_.events, (std::vector<std::string>{kWonBox, "status: " + kWonStatus, "chooser",
                                                      "status: Désolé seul 1 bâton par énigme est autorisé..."}));
    EXPECT_EQ(kttest::read_file(dir_ / "Bob"), before);
}

// The existing entries are kept in order and the new one is appended. The total counts all three
// entries, and the stored Windows-1252 name is shown in UTF-8.
TEST_F(RiddleTest, LedgerWithOtherEnigmasGainsOneMore) {
    const kttest::PlainLedger file =
        ledger_head("Andr\xE9").entry("Enigme A", "x", 2010).entry("Enigme B", "y", 2011).u8(0);
    kttest::write_file(dir_ / "andre.bat", file.sealed());
    const kt::BatonLedger before = read_ledger(dir_ / "andre.bat");
    ASSERT_EQ(before.entry_count(), 2u);

    ASSERT_EQ(award("Lettre 'E'", "andre.bat"), 1);
    EXPECT_EQ(host_.events.back(),
              "box information [Contragulations !] André + 1 bâton pour vous !\nVous avez au total : 3 bâtons !");

    kt::BatonLedger expected = before;
    kt::append_baton_entry(expected, "KT Picture", kt::RIDDLE_TEXT, "Varuroz", "Lettre 'E'", host_.now);
    EXPECT_EQ(read_ledger(dir_ / "andre.bat"), expected);
    EXPECT_EQ(kttest::list_dir(dir_.path()), std::vector<std::string>{"andre.bat"});
}

// Each reader outcome has its own status: no magic or an empty file, a later year, or damage,
// where a wrong year and an over-long name are treated alike. The award still returns 1 and the
// file is untouched.
TEST_F(RiddleTest, RefusedFilesAreLeftAsTheyWere) {
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string status;
    } cases[] = {
        {"not a ledger", {'h', 'e', 'l', 'l', 'o', '\n'}, "Ce fichier n'est pas un fichier de bâtons DUD KT271..."},
        {"empty file", {}, "Ce fichier n'est pas un fichier de bâtons DUD KT271..."},
        {"year 2015", ledger_head("Bob", 2015).u8(0).sealed(),
         "La version de ce programme ne supporte que les fichier de l'année 2012"},
        {"year 2020", ledger_head("Bob", 2020).u8(0).sealed(),
         "Vous avez tentez de hacker le fichier malheuresement c'est ratée..."},
        {"name longer than the file", kttest::PlainLedger().bytes("KT271").u16(2012).u32(1000).bytes("Bob").sealed(),
         "Vous avez tentez de hacker le fichier malheuresement c'est ratée..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kttest::write_file(dir_ / "file", c.bytes);
        host_.events.clear();
        ASSERT_EQ(award("e", "file"), 1);
        EXPECT_EQ(host_.events.back(), "status: " + c.status);
        EXPECT_EQ(kttest::read_file(dir_ / "file"), c.bytes);
        EXPECT_EQ(kttest::list_dir(dir_.path()), std::vector<std::string>{"file"});
    }
}

// All three paths exist, so none may be replaced by a new ledger. Opening the pipe for reading in
// blocking mode would hang the test, since nothing ever writes to it.
TEST_F(RiddleTest, ExistingPathThatCannotBeReadIsNeverReplaced) {
    fs::create_directory(dir_ / "folder");
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    // Opens as a file, but reading it fails.
    const std::string read_error = "/proc/self/mem";
    for (const std::string& path : {(dir_ / "folder").string(), (dir_ / "pipe").string(), read_error}) {
        SCOPED_TRACE(path);
        host_.answer = "e";
        host_.chosen = path;
        ASSERT_EQ(kt::check_riddle_answer(host_), 1);
        EXPECT_EQ(host_.events.back(), "status: " + kUnreadable);
    }
    EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
    EXPECT_TRUE(kttest::list_dir(dir_ / "folder").empty());
    EXPECT_TRUE(fs::is_fifo(dir_ / "pipe"));
    EXPECT_EQ(kttest::list_dir(dir_.path()), (std::vector<std::string>{"folder", "pipe"}));
}

TEST_F(RiddleTest, FileWithoutReadPermissionIsNeverReplaced) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root from reading";
    const std::vector<std::uint8_t> bytes = ledger_head("Eve").u8(0).sealed();
    kttest::write_file(dir_ / "Eve", bytes);
    fs::permissions(dir_ / "Eve", fs::perms::none);
    ASSERT_EQ(award("e", "Eve"), 1);
    EXPECT_EQ(host_.status, kUnreadable);
    // Read permission is given back so the test itself can compare the bytes.
    fs::permissions(dir_ / "Eve", fs::perms::owner_read);
    EXPECT_EQ(kttest::read_file(dir_ / "Eve"), bytes);
}

// One name's parent directory does not exist and the other's parent is a regular file; in both
// cases the new ledger cannot be created.
TEST_F(RiddleTest, NewLedgerThatCannotBeWrittenIsReported) {
    kttest::write_file(dir_ / "plain", {1});
    for (const char* name : {"missing/Bob", "plain/Bob"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(award("e", name), 1);
        EXPECT_EQ(host_.events.back(), "status: " + kUnwritable);
    }
    EXPECT_EQ(kttest::list_dir(dir_.path()), std::vector<std::string>{"plain"});
}

// Files may not grow past a few bytes while the ledger is written: the write fails part way.
class FileSizeLimit {
  public:
    // The limit is taken from the saved one with only the soft limit lowered, so the destructor
    // can raise it back without privilege. Ignoring SIGXFSZ turns a write past the limit into a
    // failed write instead of killing the test.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }
    // Copying would restore the limit and handler twice, so copies are forbidden.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    void (*old_handler_)(int) = nullptr;
};

// The old ledger is a 14-byte head, a 55-byte entry and the end marker, 70 bytes in all. The new
// entry adds 146, giving 216, so writing stops after 100 bytes while the old file stays whole. The
// block ends the limit before any check runs.
TEST_F(RiddleTest, FailedRewriteLeavesTheOldLedgerInPlace) {
    const std::vector<std::uint8_t> bytes = ledger_head("Bob").entry("Enigme A", "x").u8(0).sealed();
    kttest::write_file(dir_ / "Bob", bytes);
    int result;
    {
        FileSizeLimit limit(100);  // the old ledger is 70 bytes, the new one over 200
        result = award("e", "Bob");
    }
    ASSERT_EQ(result, 1);
    EXPECT_EQ(host_.events.back(), "status: " + kUnwritable);
    EXPECT_EQ(kttest::read_file(dir_ / "Bob"), bytes);
    EXPECT_EQ(kttest::list_dir(dir_.path()), std::vector<std::string>{"Bob"});
}

TEST(LocalBatonDate, FieldsCountAsTheLedgerCountsThem) {
    const kt::BatonDate d = kt::local_baton_date();
    // The year bound assumes a clock set to a current date; the second may be 60 for a leap
    // second.
    EXPECT_GE(d.year, 2024);
    EXPECT_TRUE(d.month >= 1 && d.month <= 12);
    EXPECT_TRUE(d.day >= 1 && d.day <= 31);
    EXPECT_LT(d.hour, 24);
    EXPECT_LT(d.minute, 60);
    EXPECT_LE(d.second, 60);
    EXPECT_LT(d.millisecond, 1000);
    // Day of the week from the date alone (Sakamoto's method), 0 being Sunday.
    static const int kMonthOffset[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count as months of the year before, so a leap day falls at the end of
    // that year. For example, 2012-12-21 gives 2012 + 503 - 20 + 5 + 4 + 21 = 2525, and 2525 mod 7
    // = 5, a Friday.
    const int y = d.year - (d.month < 3 ? 1 : 0);
    const int weekday = (y + y / 4 - y / 100 + y / 400 + kMonthOffset[d.month - 1] + d.day) % 7;
    EXPECT_EQ(d.day_of_week, weekday);
}

}  // namespace
