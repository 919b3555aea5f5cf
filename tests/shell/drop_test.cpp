// Pictures dropped on the main dialog: the file manager's URI list, and a parted file
// extracted from two of its pictures.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "codec/reader/picture.h"
#include "codec/writer/generation.h"
#include "shell/drop.h"
#include "tests/support/bytes.h"
#include "tests/support/here.h"
#include "tests/support/saving.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Each line tests a case: a comment, a localhost host, a remote host, an http URL, a blank line, a
// plain path, bad escapes, an escaped NUL, and a last line with no line end.
TEST(ParseUriList, KeepsLocalFilesDecodedAndLeavesTheRestOut) {
    const std::string list =
        "# a comment\r\n"
        "file:///tmp/a.bmp\r\n"
        "file://localhost/tmp/with%20blank%C3%A9.bmp\r\n"
        "file://elsewhere/tmp/remote.bmp\r\n"
        "http://example.org/x.bmp\r\n"
        "\r\n"
        "/plain/path.png\n"
        "file:///tmp/bad%2escape%zz%4\n"
        "file:///tmp/nul%00byte.bmp\n"
        "file:///tmp/last.bmp";  // no line end after the last one
    // Remote and non-file URIs are dropped, and so are the comment and the blank line. %2e decodes
    // to ".", while the malformed %zz and the cut-off %4 stay as written. The line whose escape
    // decodes to NUL is left out entirely.
    const std::vector<std::string> expected = {
        "/tmp/a.bmp", "/tmp/with blank\xC3\xA9.bmp", "/plain/path.png", "/tmp/bad.scape%zz%4", "/tmp/last.bmp",
    };
    EXPECT_EQ(kt::parse_uri_list(list), expected);
}

// Counts give singular or plural; a note is appended after a success, and with zero files the note
// follows "Echec : " alone.
TEST(DropCountStatus, SaysHowManyFilesCameBack) {
    EXPECT_EQ(kt::drop_count_status(0), kt::DROP_NO_FILE);
    EXPECT_EQ(kt::drop_count_status(1), "1 fichier extrait avec succès !");
    EXPECT_EQ(kt::drop_count_status(3), "3 fichiers extraits avec succès !");
    EXPECT_EQ(kt::drop_count_status(1, "a.bin existe déjà."), "1 fichier extrait avec succès ! a.bin existe déjà.");
    EXPECT_EQ(kt::drop_count_status(0, "a.bin existe déjà."), "Echec : a.bin existe déjà.");
}

// The working folder is moved to `elsewhere`, so tests can check that nothing extracted lands
// there instead of beside the pictures.
class Drop : public ::testing::Test {
  protected:
    kttest::TempDir pictures;
    kttest::TempDir elsewhere;
    kttest::ChangeDir start{elsewhere.path()};
    std::vector<std::uint8_t> original;

    // A file cut into parts, one picture each, written into `pictures` under `name`.
    std::vector<fs::path> parted_file(const std::string& name, const char* password, bool seal = false) {
        // A fixed pattern, for example byte 7 is 7*31+1 = 218, so the extracted file can be
        // compared byte for byte.
        original.resize(9000);
        for (std::size_t i = 0; i < original.size(); ++i) original[i] = static_cast<std::uint8_t>(i * 31 + i / 7);
        kttest::ChangeDir into(pictures.path());
        kt::GenerationSettings settings = kttest::Here().settings();
        kt::OutputFolder folder;
        // The output folder is opened with an empty name while the working folder is `pictures`,
        // and the pictures end up there.
        kt::OutputFolder::open("", folder);
        settings.folder = &folder;
        // A 64×32 limit makes 9000 bytes need at least two pictures, which the EXPECT below
        // checks.
        settings.max_width = 64;
        settings.max_height = 32;
        settings.password = password;
        settings.seal = seal;
        const int count =
            kt::generate_images(name.c_str(), original.data(), static_cast<std::uint32_t>(original.size()), settings);
        EXPECT_GE(count, 2);
        // Names with a blank, which the URI list carries as %20.
        std::vector<fs::path> paths;
        for (const std::string& file : kttest::list_dir(pictures.path())) {
            // Every picture is renamed with a leading "picture ", so each URI in the list carries
            // an escaped blank.
            paths.push_back(pictures / ("picture " + file));
            fs::rename(pictures / file, paths.back());
        }
        return paths;
    }

    // Only blanks are escaped, which covers the temporary paths these tests make; each line ends
    // with CRLF.
    static std::string uri_list(const std::vector<fs::path>& paths) {
        std::string list;
        for (const fs::path& path : paths) {
            std::string uri = "file://";
            for (char c : path.string()) uri += c == ' ' ? std::string("%20") : std::string(1, c);
            list += uri + "\r\n";
        }
        return list;
    }
};

TEST_F(Drop, TwoPicturesOfAPartedFileGiveItBackNextToTheFirst) {
    std::vector<fs::path> paths = parted_file("parted.bin", nullptr);
    ASSERT_EQ(paths.size(), 2u) << "the fixture should make exactly two parts";
    // Dropped in the reverse order: the parts still come back in order.
    std::swap(paths[0], paths[1]);
    EXPECT_EQ(kt::extract_dropped_pictures(uri_list(paths), ""), "1 fichier extrait avec succès !");
    ASSERT_TRUE(fs::exists(pictures / "parted.bin"));
    EXPECT_EQ(kttest::read_file(pictures / "parted.bin"), original);
    EXPECT_TRUE(kttest::list_dir(elsewhere.path()).empty());
}

TEST_F(Drop, PasswordFieldDecipheresAndAnEmptyOneIsAskedFor) {
    std::vector<fs::path> paths = parted_file("secret.bin", "motdepasse");
    // An enciphered drop with an empty field asks for the password and writes nothing; with the
    // right one, the same list succeeds.
    EXPECT_EQ(kt::extract_dropped_pictures(uri_list(paths), ""), kt::DROP_NEED_PASSWORD) << "not pieces missing";
    EXPECT_FALSE(fs::exists(pictures / "secret.bin"));
    EXPECT_EQ(kt::extract_dropped_pictures(uri_list(paths), "motdepasse"), "1 fichier extrait avec succès !");
    EXPECT_EQ(kttest::read_file(pictures / "secret.bin"), original);
}

TEST_F(Drop, SealedPicturesOpenWithTheFieldAndAWrongOneIsSaid) {
    std::vector<fs::path> paths = parted_file("sealed.bin", "motdepasse", true);
    ASSERT_GE(paths.size(), 2u);
    EXPECT_EQ(kt::extract_dropped_pictures(uri_list(paths), ""), kt::DROP_NEED_PASSWORD);
    // One letter short is reported as a wrong password, and no partial file is left.
    EXPECT_EQ(kt::extract_dropped_pictures(uri_list(paths), "motdepass"),
              "Echec : Mauvais mot de passe pour sealed.bin ?");
    EXPECT_FALSE(fs::exists(pictures / "sealed.bin"));
    EXPECT_EQ(kt::extract_dropped_pictures(uri_list(paths), "motdepasse"), "1 fichier extrait avec succès !");
    EXPECT_EQ(kttest::read_file(pictures / "sealed.bin"), original);
}

TEST_F(Drop, AFileAlreadyThereIsKeptAndSaidSo) {
    std::vector<fs::path> paths = parted_file("mine.bin", nullptr);
    kttest::write_file(pictures / "mine.bin", kttest::text("my own"));
    // The existing file makes the extraction fail, and its contents stay untouched.
    EXPECT_EQ(kt::extract_dropped_pictures(uri_list(paths), ""), "Echec : mine.bin existe déjà.");
    EXPECT_EQ(kttest::read_file(pictures / "mine.bin"), kttest::text("my own"));
}

TEST_F(Drop, NothingToReadSaysWhy) {
    // Three different refusals: text that is not a URI list, a file with only a BMP signature, and
    // a valid picture with no data rectangle.
    EXPECT_EQ(kt::extract_dropped_pictures("some dragged text", ""), kt::DROP_NOTHING);
    kttest::write_file(pictures / "not a picture.bmp", {'B', 'M', 1, 2, 3});
    EXPECT_EQ(kt::extract_dropped_pictures(uri_list({pictures / "not a picture.bmp"}), ""), kt::DROP_UNREADABLE);
    // A picture with nothing in it.
    kt::Picture white{40, 4, std::vector<std::uint8_t>(3 * 40 * 4, 0xFF)};
    ASSERT_EQ(kttest::save_picture(white, (pictures / "white.bmp").string()), kt::RESULT_OK);
    EXPECT_EQ(kt::extract_dropped_pictures(uri_list({pictures / "white.bmp"}), ""), kt::DROP_NO_RECTANGLE);
}

TEST_F(Drop, HalfAPartedFileSaysWhatIsMissing) {
    std::vector<fs::path> paths = parted_file("half.bin", nullptr);
    // Only the second of the two parts is dropped.
    const std::string status = kt::extract_dropped_pictures(uri_list({paths[1]}), "");
    EXPECT_NE(status.find("Il manque des morceaux de half.bin..."), std::string::npos) << status;
}

TEST_F(Drop, ReadingTellsEachPictureAndAStopLeavesNoFile) {
    const std::vector<fs::path> paths = parted_file("told.bin", nullptr);
    ASSERT_EQ(paths.size(), 2u);
    std::vector<std::string> told;
    std::atomic<bool> stop{false};
    bool stop_at_first = false;
    kt::WorkControl control;
    control.stop = &stop;
    // Records each progress text; in the second run it also asks for a stop right after the first
    // one.
    control.progress = [&](const std::string& text) {
        told.push_back(text);
        if (stop_at_first) stop = true;
    };
    // Each picture once, though the extraction reads them again for the parts.
    EXPECT_EQ(kt::extract_dropped_pictures(uri_list(paths), "", control), "1 fichier extrait avec succès !");
    EXPECT_EQ(told, (std::vector<std::string>{"Lecture des images (1/2)", "Lecture des images (2/2)"}));
    // Removed so the second run cannot fail only because the file already exists.
    fs::remove(pictures / "told.bin");

    // Stopped once the first picture is read: nothing comes back.
    told.clear();
    stop_at_first = true;
    // The status is not checked here: only that reading stopped after one picture and that the
    // folder still holds just the two pictures.
    kt::extract_dropped_pictures(uri_list(paths), "", control);
    EXPECT_EQ(told, std::vector<std::string>{"Lecture des images (1/2)"});
    EXPECT_EQ(kttest::list_dir(pictures.path()).size(), 2u) << "only the pictures";
}

}  // namespace
