// Generate without the window: the number fields, the bare name, and every road of one press
// against a recording host, with the real generation driver writing real pictures.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <vector>

#include "core/files.h"
#include "core/results.h"
#include "shell/drop.h"
#include "shell/generate.h"
#include "tests/support/bytes.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(ParseDigits, ReadsDigitsSkipsTheRestAndStopsAtCommaOrFullStop) {
    struct Case {
        const char* text;
        std::int32_t value;
    };
    const Case cases[] = {
        {"", 0},
        {"4096", 4096},
        {"4 096", 4096},  // a blank is skipped
        {"12,7", 12},
        {"12.7", 12},
        {"-50", 50},  // so is a minus sign
        {"abc", 0},
        {"3a1", 31},
        {",5", 0},
        {"4294967297", 1},          // 2^32 + 1 wraps around to 1
        {"2147483648", INT32_MIN},  // wraps into the negative half
        {"\xC3\xA9"
         "12",
         12},  // bytes of a UTF-8 letter are skipped like any letter
    };
    for (const Case& c : cases) EXPECT_EQ(kt::parse_digits(c.text), c.value) << '"' << c.text << '"';
}

TEST(ReadLimits, EachFieldMustPassItsLowerBoundElseTheDefault) {
    struct Case {
        const char* width;
        const char* height;
        const char* stub;
        std::uint32_t max_width, max_height, stub_min;
    };
    const Case cases[] = {
        {"", "", "", 4096, 4096, 2000},          // empty fields give the defaults
        {"30", "2", "30", 4096, 4096, 2000},     // on the bound: the default
        {"31", "3", "31", 31, 3, 31},            // just above it: the value
        {"abc", "x", "-", 4096, 4096, 2000},     // no digit reads as 0
        {"-50", "12.7", "4 096", 50, 12, 4096},  // signs skipped, fraction cut, blank skipped
        {"2147483648", "9999999999", "0", 2147483648u, 1410065407u, 2000},  // compared unsigned
    };
    for (const Case& c : cases) {
        const kt::PictureLimits limits = kt::read_limits(c.width, c.height, c.stub);
        EXPECT_EQ(limits.max_width, c.max_width) << c.width;
        EXPECT_EQ(limits.max_height, c.max_height) << c.height;
        EXPECT_EQ(limits.stub_min, c.stub_min) << c.stub;
    }
}

// The window's side, recorded.
class RecordingHost : public kt::GenerateHost {
  public:
    std::optional<std::string> chosen;  // nothing: the chooser is cancelled
    int chooser_runs = 0;
    std::vector<std::string> statuses;
    std::vector<std::string> shown;

    std::optional<std::string> ask_open_file(const std::string&) override {
        ++chooser_runs;
        return chosen;
    }
    void show_file(const std::string& path) override { shown.push_back(path); }
    void set_status(const std::string& text) override { statuses.push_back(text); }
};

class Generate : public ::testing::Test {
  protected:
    kttest::TempDir dir;
    kttest::TempDir elsewhere;  // the starting folder, where nothing must land
    kttest::ChangeDir start{elsewhere.path()};
    RecordingHost host;
    kt::GenerateFields fields{"4096", "4096", "2000", "", false, false};

    fs::path make_file(const std::string& name, std::size_t size) {
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
        kttest::write_file(dir / name, bytes);
        return dir / name;
    }
};

TEST_F(Generate, ChosenFileBecomesPicturesNextToItAndTheBufferKeepsItsPath) {
    host.chosen = make_file("data.bin", 5000).string();
    std::string buffer;
    EXPECT_EQ(kt::run_generate(buffer, fields, host), 1);
    EXPECT_EQ(host.chooser_runs, 1);
    EXPECT_TRUE(host.shown.empty());  // a file chosen here is not shown in the field
    EXPECT_EQ(host.statuses, (std::vector<std::string>{kt::STATUS_CREATING, kt::STATUS_ONE_PICTURE}));
    EXPECT_TRUE(fs::exists(dir / "data.bin.bmp"));
    EXPECT_TRUE(kttest::list_dir(elsewhere.path()).empty());
    EXPECT_EQ(buffer, (dir / "data.bin").string());
    EXPECT_EQ(fs::current_path(), elsewhere.path()) << "the current folder is left alone";

    // A second press makes pictures of the same file, wherever the current folder is.
    fs::remove(dir / "data.bin.bmp");
    EXPECT_EQ(kt::run_generate(buffer, fields, host), 1);
    EXPECT_EQ(host.chooser_runs, 1);
    EXPECT_TRUE(fs::exists(dir / "data.bin.bmp"));
    EXPECT_TRUE(kttest::list_dir(elsewhere.path()).empty());
}

TEST_F(Generate, BareNamesOfFortyTwoBytesAreTakenFortyThreeRefused) {
    const std::string name42(38, 'n');  // + ".bin" = 42
    std::string buffer = make_file(name42 + ".bin", 3000).string();
    EXPECT_EQ(kt::run_generate(buffer, fields, host), 1);

    const std::string name43(39, 'n');
    buffer = make_file(name43 + ".bin", 3000).string();
    EXPECT_EQ(kt::run_generate(buffer, fields, host), 0);
    EXPECT_EQ(host.statuses.back(), kt::STATUS_NAME_TOO_LONG);
    EXPECT_EQ(buffer, (dir / (name43 + ".bin")).string());
    EXPECT_FALSE(fs::exists(dir / (name43 + ".bin.bmp")));
}

TEST_F(Generate, APictureThatCannotBeWrittenSaysWhy) {
    std::string buffer = make_file("data.bin", 3000).string();
    fs::create_directory(dir / "data.bin.bmp");  // no picture can take that name
    EXPECT_EQ(kt::run_generate(buffer, fields, host), kt::RESULT_REFUSED);
    EXPECT_EQ(host.statuses.back(), "Echec : data.bin.bmp : Autre chose qu'un fichier porte ce nom");
    EXPECT_TRUE(fs::is_directory(dir / "data.bin.bmp"));
}

TEST_F(Generate, AFileThatIsNotAPictureOfTheChosenOneIsKeptAndAnEarlierRunReplaced) {
    std::string buffer = make_file("data.bin", 3000).string();
    kttest::write_file(dir / "data.bin.bmp", kttest::text("my own drawing"));
    EXPECT_EQ(kt::run_generate(buffer, fields, host), kt::RESULT_REFUSED);
    EXPECT_EQ(host.statuses.back(), "data.bin.bmp existe déjà.");
    EXPECT_EQ(kttest::read_file(dir / "data.bin.bmp"), kttest::text("my own drawing"));
    EXPECT_EQ(kttest::list_dir(dir.path()), (std::vector<std::string>{"data.bin", "data.bin.bmp"}));

    // The pictures of an earlier run of the same file are replaced without a word.
    fs::remove(dir / "data.bin.bmp");
    EXPECT_EQ(kt::run_generate(buffer, fields, host), 1);
    make_file("data.bin", 2000);
    EXPECT_EQ(kt::run_generate(buffer, fields, host), 1);
    EXPECT_EQ(host.statuses.back(), kt::STATUS_ONE_PICTURE);
}

TEST_F(Generate, EmptyFileAndRefusedStubMinReadAsTooBig) {
    std::string buffer = make_file("empty.bin", 0).string();
    EXPECT_EQ(kt::run_generate(buffer, fields, host), kt::RESULT_REFUSED);
    EXPECT_EQ(host.statuses.back(), kt::STATUS_FAILED);

    buffer = make_file("stub.bin", 3000).string();
    fields.stub_min = "31";  // passes the dialog's bound, refused by the driver
    EXPECT_LT(kt::run_generate(buffer, fields, host), 0);
    EXPECT_EQ(host.statuses.back(), kt::STATUS_FAILED);
}

TEST_F(Generate, PasswordIsReadOnlyWithoutTheForceBox) {
    fields.password = "secret";
    std::string buffer = make_file("a.bin", 3000).string();
    kt::run_generate(buffer, fields, host);
    EXPECT_EQ(host.statuses,
              (std::vector<std::string>{kt::STATUS_PASSWORD, kt::STATUS_CREATING, kt::STATUS_ONE_PICTURE}));
    const auto with_password = kttest::read_file(dir / "a.bin.bmp");
    fields.password.clear();
    buffer = (dir / "a.bin").string();
    kt::run_generate(buffer, fields, host);
    EXPECT_NE(kttest::read_file(dir / "a.bin.bmp"), with_password);  // the password enciphered it

    // With the force box ticked the field is left alone: the same picture as without it.
    fields.force = true;
    buffer = (dir / "a.bin").string();
    kt::run_generate(buffer, fields, host);
    const auto forced = kttest::read_file(dir / "a.bin.bmp");
    host.statuses.clear();
    fields.password = "secret";
    buffer = (dir / "a.bin").string();
    kt::run_generate(buffer, fields, host);
    EXPECT_EQ(host.statuses, (std::vector<std::string>{kt::STATUS_CREATING, kt::STATUS_ONE_PICTURE}));
    EXPECT_EQ(kttest::read_file(dir / "a.bin.bmp"), forced);
}

TEST_F(Generate, SealingTakesTheFieldAndWantsIt) {
    fields.seal = true;
    std::string buffer = make_file("s.bin", 3000).string();
    kt::run_generate(buffer, fields, host);
    EXPECT_EQ(host.statuses, (std::vector<std::string>{kt::STATUS_SEAL_NEEDS_PASSWORD}));
    EXPECT_FALSE(fs::exists(dir / "s.bin.bmp"));

    host.statuses.clear();
    fields.password = "secret";
    kt::run_generate(buffer, fields, host);
    EXPECT_EQ(host.statuses,
              (std::vector<std::string>{kt::STATUS_PASSWORD, kt::STATUS_CREATING, kt::STATUS_ONE_PICTURE}));
    const auto sealed = kttest::read_file(dir / "s.bin.bmp");
    // The format's cipher would make the same picture again; sealing never does.
    kt::run_generate(buffer, fields, host);
    EXPECT_NE(kttest::read_file(dir / "s.bin.bmp"), sealed);
    const std::string uri = "file://" + (dir / "s.bin.bmp").string() + "\r\n";
    fs::rename(dir / "s.bin", dir / "s.bin.orig");
    EXPECT_EQ(kt::extract_dropped_pictures(uri, "secret"), "1 fichier extrait avec succès !");
    EXPECT_EQ(kttest::read_file(dir / "s.bin"), kttest::read_file(dir / "s.bin.orig"));

    // The force box stores the file unchanged, unsealed, as it leaves any password alone.
    host.statuses.clear();
    fields.force = true;
    fs::remove(dir / "s.bin.bmp");
    kt::run_generate(buffer, fields, host);
    EXPECT_EQ(host.statuses, (std::vector<std::string>{kt::STATUS_CREATING, kt::STATUS_ONE_PICTURE}));
}

TEST(CreatingStatus, CountsThePicturesDoneOfThoseExpected) {
    EXPECT_EQ(kt::creating_status(3, 12), "Création des images (3/12)");
    EXPECT_EQ(kt::creating_status(1, std::nullopt), "Création des images (1)");  // a pipe: no size
}

TEST_F(Generate, ARunTellsEachPictureAndAStoppedOneTakesItsPicturesAway) {
    std::string buffer = make_file("data.bin", 20000).string();
    fields.width = "40";
    fields.height = "40";
    std::vector<std::string> told;
    std::atomic<bool> stop{false};
    std::size_t stop_after = 0;  // pictures; 0 for never
    kt::WorkControl control;
    control.stop = &stop;
    control.progress = [&](const std::string& text) {
        told.push_back(text);
        if (told.size() == stop_after) stop = true;
    };

    std::unique_ptr<kt::Generation> job = kt::prepare_generate(buffer, fields, host);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(host.statuses, std::vector<std::string>{kt::STATUS_CREATING});
    EXPECT_EQ(job->run(control), kt::STATUS_PICTURES);
    const int count = job->result();
    ASSERT_GE(count, 4);
    std::vector<std::string> expected;
    for (int k = 1; k <= count; ++k) expected.push_back(kt::creating_status(k, count));
    EXPECT_EQ(told, expected);
    EXPECT_EQ(kttest::list_dir(dir.path()).size(), static_cast<std::size_t>(count) + 1);
    for (int k = 0; k < count; ++k) fs::remove(dir / ("data.bin" + std::to_string(k) + ".bmp"));

    // Stopped after its third picture, as Quit stops it: a failure, and nothing left of it.
    told.clear();
    stop_after = 3;
    job = kt::prepare_generate(buffer, fields, host);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->run(control), kt::STATUS_FAILED);
    EXPECT_EQ(job->result(), kt::RESULT_STOPPED);
    EXPECT_EQ(told.size(), 3u);
    EXPECT_EQ(kttest::list_dir(dir.path()), std::vector<std::string>{"data.bin"});
}

}  // namespace
