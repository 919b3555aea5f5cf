// A paste apart from the X clipboard: where a pasted picture's files go, what the status line
// says, and the extraction of a picture that came as bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "codec/picture_format.h"
#include "codec/reader/picture.h"
#include "codec/writer/generation.h"
#include "shell/drop.h"
#include "shell/paste.h"
#include "tests/support/bytes.h"
#include "tests/support/here.h"
#include "tests/support/png_check.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kttest::Bytes;

// Sets an environment variable for the life of the object.
class ScopedEnv {
  public:
    // Copies the old value into a string before setenv, since setenv may overwrite the buffer that
    // getenv returned.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    // Restores the saved value, or removes the variable when it was unset before, so later tests
    // see the environment as it was.
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    // Held as a pointer, not copied, so the name must outlive the object; every use here passes a
    // string literal.
    const char* name_;
    // Empty when the variable did not exist before the constructor ran.
    std::optional<std::string> old_;
};

// An empty path gives HOME with the home flag set, a full path gives its parent folder, and a bare
// name gives the current folder.
TEST(PasteFolder, ChosenFilesFolderElseHome) {
    kttest::TempDir home;
    const ScopedEnv env("HOME", home.path().string());
    const kt::PasteFolder none = kt::paste_folder("");
    EXPECT_EQ(none.path, home.path().string());
    EXPECT_TRUE(none.home);
    const kt::PasteFolder chosen = kt::paste_folder("/srv/data/report.txt");
    EXPECT_EQ(chosen.path, "/srv/data");
    EXPECT_FALSE(chosen.home);
    EXPECT_EQ(kt::paste_folder("report.txt").path, fs::current_path().string()) << "a bare name is here";
}

// Only a count status gets a folder suffix, even a count of 0 with a file that was kept; the other
// drop messages pass through unchanged.
TEST(PastedStatus, SaysWhereFilesWentOnlyWhenAnyWereWrittenOrKept) {
    const kt::PasteFolder home{"/home/me", true};
    const kt::PasteFolder chosen{"/srv", false};
    struct Case {
        std::string drop;
        // A reference, so each case relies on home and chosen living until the loop ends.
        const kt::PasteFolder& folder;
        std::string shown;
    } cases[] = {
        {kt::drop_count_status(1), home, "1 fichier extrait avec succès ! (dans le dossier personnel)"},
        {kt::drop_count_status(2), chosen, "2 fichiers extraits avec succès ! (dans le dossier du fichier choisi)"},
        {kt::drop_count_status(0, "a.txt existe déjà."), home,
         kt::drop_count_status(0, "a.txt existe déjà.") + " (dans le dossier personnel)"},
        {kt::DROP_NO_RECTANGLE, home, kt::DROP_NO_RECTANGLE},
        {kt::DROP_UNREADABLE, chosen, kt::DROP_UNREADABLE},
        {kt::DROP_NEED_PASSWORD, home, kt::DROP_NEED_PASSWORD},
    };
    for (const Case& c : cases) EXPECT_EQ(kt::pasted_status(c.drop, c.folder), c.shown);
}

TEST(ExtractPastedPicture, FilesComeBackIntoTheFolderAndTheScratchIsRemoved) {
    kttest::TempDir made, into, scratch;
    // TMPDIR points at a folder of the test's own, so the scratch copies of the pasted bytes can
    // be checked for removal at the end.
    const ScopedEnv tmp("TMPDIR", scratch.path().string());
    const Bytes data = kttest::text("a letter carried by a pasted picture\n");
    {
        // generate_images writes next to the current folder, so the picture lands in made as
        // letter.txt.png.
        kttest::ChangeDir there(made.path());
        const kttest::Here here;
        kt::GenerationSettings settings = here.settings();
        // PNG output, so the bytes read back match the PastedKind::png given to the paste.
        settings.encoding.format = kt::PictureFormat::PNG;
        ASSERT_EQ(kt::generate_images("letter.txt", data.data(), static_cast<std::uint32_t>(data.size()), settings), 1);
    }
    const Bytes png = kttest::read_file(made / "letter.txt.png");
    const kt::PasteFolder folder{into.path().string(), false};

    EXPECT_EQ(kt::extract_pasted_picture(png, kt::PastedKind::png, folder, ""),
              "1 fichier extrait avec succès ! (dans le dossier du fichier choisi)");
    EXPECT_EQ(kttest::read_file(into / "letter.txt"), data);
    // Again: the file there is kept, and the text says where it is.
    EXPECT_EQ(kt::extract_pasted_picture(png, kt::PastedKind::png, folder, ""),
              kt::drop_count_status(0, "letter.txt existe déjà.") + " (dans le dossier du fichier choisi)");
    // Bytes that are no picture give DROP_UNREADABLE and add nothing to into.
    EXPECT_EQ(kt::extract_pasted_picture(kttest::text("not a picture"), kt::PastedKind::bmp, folder, ""),
              kt::DROP_UNREADABLE);
    EXPECT_TRUE(kttest::list_dir(scratch.path()).empty()) << "the scratch copies are gone";
    EXPECT_EQ(kttest::list_dir(into.path()), std::vector<std::string>{"letter.txt"});
}

TEST(PictureAsPng, AGeneratedBmpBecomesThePngOfItsPixels) {
    kttest::TempDir made;
    const Bytes data = kttest::letters(5000);
    // The picture is written into the current folder, which is made, as f.bmp.
    kttest::ChangeDir there(made.path());
    const kttest::Here here;
    ASSERT_EQ(kt::generate_images("f", data.data(), static_cast<std::uint32_t>(data.size()), here.settings()), 1);
    kt::Picture bmp;
    ASSERT_EQ(kt::load_picture((made / "f.bmp").c_str(), bmp), kt::RESULT_OK);
    // The PNG is checked against the pixels load_picture reads from the same BMP: same width,
    // height and RGB bytes.
    const std::optional<Bytes> png = kt::picture_as_png((made / "f.bmp").string());
    ASSERT_TRUE(png);
    const kttest::CheckedPng checked = kttest::check_png(*png);
    ASSERT_EQ(checked.fault, "");
    EXPECT_EQ(checked.width, bmp.width);
    EXPECT_EQ(checked.height, bmp.height);
    EXPECT_TRUE(checked.rgb == bmp.rgb);
    // A missing file gives an empty optional, not an empty PNG.
    EXPECT_FALSE(kt::picture_as_png((made / "absent.bmp").string()));
}

}  // namespace
