// Copy and paste in the main dialog against another X client (xclip), on a virtual X server:
// a picture or files on the clipboard and Ctrl+V give the files back as a drop does; Ctrl+C
// after a Generate serves the picture as PNG; text still pastes and copies as it always has.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Input.H>
#include <FL/x.H>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "codec/picture_format.h"
#include "codec/writer/generation.h"
#include "shell/drop.h"
#include "shell/main_dialog.h"
#include "shell/open_files.h"
#include "shell/paste.h"
#include "tests/shell/x_session.h"
#include "tests/support/bytes.h"
#include "tests/support/decode.h"
#include "tests/support/here.h"
#include "tests/support/png_check.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kttest::Bytes;
using kttest::shell_quote;

const auto* const environment = ::testing::AddGlobalTestEnvironment(new kttest::FltkDisplay);

constexpr const char* kMain = "'^KT Picture$'";

// Bytes that no deflate shrinks, so that a picture of them is large and needs pieces.
Bytes noise(std::size_t n, std::uint32_t seed) {
    Bytes b(n);
    std::uint32_t x = seed;
    for (auto& v : b) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<std::uint8_t>(x >> 24);
    }
    return b;
}

// Script text: waits until `path` exists (up to 10 s).
std::string wait_for(const fs::path& path) {
    return "for _ in $(seq 200); do [ -e " + shell_quote(path.string()) + " ] && break; sleep 0.05; done\n";
}

// Each test gets fresh temporary folders. The working folder is moved into `start` so that a file
// written by mistake to the working folder shows up there, and HOME is pointed at `home` so that
// the home-folder case has a known place to write to.
class ClipboardTest : public ::testing::Test {
  protected:
    kttest::TempDir files;
    kttest::TempDir home;
    kttest::TempDir start;
    // Members are built in declaration order, so `start` exists before the working folder moves
    // into it.
    kttest::ChangeDir into{start.path()};
    // Read when the fixture is built, before SetUp changes HOME; an unset HOME is kept as the
    // empty string, and TearDown then sets it empty rather than removing it.
    std::string old_home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    std::unique_ptr<kt::MainDialog> dialog;

    void SetUp() override {
        // Set before the dialog is made, so whatever the dialog takes from HOME from then on is
        // the temporary folder.
        setenv("HOME", home.path().c_str(), 1);
        dialog = std::make_unique<kt::MainDialog>();
        dialog->show();
        // Puts the keyboard focus on a known field; flushing draws and maps the window before the
        // script looks for it.
        dialog->control(kt::CONTROL_FILE)->take_focus();
        Fl::flush();
    }
    void TearDown() override {
        // Undoes SetUp in reverse order: the dialog goes before HOME is put back.
        dialog.reset();
        setenv("HOME", old_home.c_str(), 1);
    }

    Fl_Input* field(int id) const { return static_cast<Fl_Input*>(dialog->control(id)); }

    // Builds a script line that clicks the middle of a control. For example, a widget at x 10,
    // width 100, y 20, height 30 gives "click … 60 35".
    std::string click_on(int id) const {
        const Fl_Widget* w = dialog->control(id);
        return std::string("click ") + kMain + " " + std::to_string(w->x() + w->w() / 2) + " " +
               std::to_string(w->y() + w->h() / 2) + "\n";
    }

    // A non-zero script status is reported with its output, but the test goes on. The script can
    // end while the dialog is still busy, so this waits up to 30 s, in 50 ms steps of Fl::wait,
    // for the work to end.
    kttest::ScriptResult run(const std::string& body) {
        kttest::ScriptResult result = kttest::run_script_pumping(body);
        EXPECT_EQ(result.status, 0) << result.output;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (dialog->working() && std::chrono::steady_clock::now() < deadline) Fl::wait(0.05);
        EXPECT_FALSE(dialog->working()) << "the work did not end";
        return result;
    }

    // Script text: xclip offers `file` as `type` on the clipboard in the background ($offer).
    static std::string offer(const fs::path& file, const std::string& type) {
        // With -quiet, xclip stays in the foreground serving the clipboard, so `&` and `$!` give a
        // process that keeps owning the selection until end_offer. The 0.3 s pause lets it take
        // ownership before the keys are sent.
        return "xclip -quiet -selection clipboard -t " + type + " -i " + shell_quote(file.string()) +
               " >/dev/null 2>&1 & offer=$!\nsleep 0.3\n";
    }
    // `|| true` keeps an xclip that has already exited from making the script status non-zero,
    // which run checks.
    static std::string end_offer() { return "kill $offer 2>/dev/null || true\nwait $offer 2>/dev/null || true\n"; }

    // Makes the pictures of `data` named `name` in `folder`.
    static void make_pictures(const fs::path& folder, const std::string& name, const Bytes& data,
                              kt::PictureFormat format) {
        // Writes the pictures into `folder` by making it the working folder for the call. The
        // ASSERT only leaves this helper, not the calling test.
        kttest::ChangeDir there(folder);
        const kttest::Here here;
        kt::GenerationSettings settings = here.settings();
        settings.encoding.format = format;
        // Exactly one picture is required, so the case's single offered file holds the whole data.
        ASSERT_EQ(kt::generate_images(name.c_str(), data.data(), static_cast<std::uint32_t>(data.size()), settings), 1);
    }
};

TEST_F(ClipboardTest, APastedPictureOrFileListGivesTheFileBack) {
    // A picture of 1.5 MB: xclip hands over more than 1 MiB in pieces.
    const Bytes data = noise(1500000, 3);
    // One row per way of pasting: the picture format, the type xclip offers, whether a file is
    // opened first, and the status line the dialog must show.
    struct Case {
        const char* label;
        kt::PictureFormat format;
        const char* type;
        bool choose_file;  // a file chosen before: its folder takes the files
        const char* status;
    } cases[] = {
        {"png, home", kt::PictureFormat::PNG, "image/png", false,
         "1 fichier extrait avec succès ! (dans le dossier personnel)"},
        {"bmp, chosen folder", kt::PictureFormat::BMP, "image/bmp", true,
         "1 fichier extrait avec succès ! (dans le dossier du fichier choisi)"},
        {"files, next to the picture", kt::PictureFormat::PNG, "text/uri-list", true,
         "1 fichier extrait avec succès !"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        kttest::TempDir pictures, chosen;
        make_pictures(pictures.path(), "carried.bin", data, c.format);
        // The picture's path is the name plus the format's extension, for example carried.bin with
        // PNG's extension appended.
        const fs::path picture = pictures / ("carried.bin" + std::string(kt::format_extension(c.format)));
        fs::path offered = picture;
        // For the list case, the clipboard holds a file naming the picture rather than the
        // picture's bytes, and the file comes back beside that picture.
        if (std::string(c.type) == "text/uri-list") {
            offered = files / "list.txt";
            const std::string uris = kt::file_uri_list({picture.string()});
            kttest::write_file(offered, Bytes(uris.begin(), uris.end()));
        }
        if (c.choose_file) {
            kttest::write_file(chosen / "mine.txt", kttest::text("mine"));
            dialog->open_files({(chosen / "mine.txt").string()});
        }
        // The same choice the three status lines name: next to the listed picture, in the chosen
        // file's folder, or in HOME.
        const fs::path expected = std::string(c.type) == "text/uri-list" ? pictures / "carried.bin"
                                  : c.choose_file                        ? chosen / "carried.bin"
                                                                         : home / "carried.bin";
        // The pause after the file appears leaves time for the status line to be set before xclip
        // is stopped.
        run(offer(offered, c.type) + "keys " + kMain + " ctrl+v\n" + wait_for(expected) + "sleep 0.2\n" + end_offer());
        EXPECT_EQ(dialog->status(), c.status);
        ASSERT_TRUE(fs::exists(expected));
        EXPECT_TRUE(kttest::read_file(expected) == data);
        // Removed so that each later case starts without an extracted file in place.
        fs::remove(expected);
    }
    // The working folder must stay empty: nothing was written relative to it.
    EXPECT_TRUE(kttest::list_dir(start.path()).empty());
}

TEST_F(ClipboardTest, CopyAfterGenerateServesThePictureAsPngAndSelectedTextStaysText) {
    const Bytes data = noise(400000, 5);  // a PNG of 400 KB: served in pieces of 256 KiB
    kttest::write_file(files / "source.bin", data);
    dialog->open_files({(files / "source.bin").string()});
    const fs::path png = files / "served.png";
    const fs::path list = files / "served.txt";
    const fs::path targets = files / "targets.txt";
    const fs::path text = files / "text.txt";
    // Generate with Enter, copy, read the clipboard as PNG, its targets and its file list;
    // then copy the height field's selected text, which must win over the picture.
    run(std::string("keys ") + kMain + " Return\n" + wait_for(files / "source.bin.bmp") + "sleep 1\nkeys " + kMain +
        " ctrl+c\nsleep 0.3\n" + "xclip -o -selection clipboard -t image/png > " + shell_quote(png.string()) +
        "\nxclip -o -selection clipboard -t TARGETS > " + shell_quote(targets.string()) +
        "\nxclip -o -selection clipboard -t text/uri-list > " + shell_quote(list.string()) + "\n" +
        click_on(kt::CONTROL_MAX_HEIGHT) + "keys " + kMain + " ctrl+a ctrl+c\nsleep 0.3\n" +
        "xclip -o -selection clipboard > " + shell_quote(text.string()) + "\n");

    // check_png validates the served bytes; an empty fault means they decode as a PNG.
    const kttest::CheckedPng served = kttest::check_png(kttest::read_file(png));
    ASSERT_EQ(served.fault, "");
    const kttest::Decoded bmp = kttest::decode_picture((files / "source.bin.bmp").string());
    EXPECT_EQ(static_cast<int>(served.width), bmp.width);
    EXPECT_EQ(static_cast<int>(served.height), bmp.height);
    // Width, height and pixels must match the BMP that Generate wrote, so the PNG is that picture
    // and not a re-rendering of something else.
    EXPECT_TRUE(served.rgb == bmp.rgb) << "the served picture is not the generated one";
    const auto as_text = [](const fs::path& p) {
        const Bytes b = kttest::read_file(p);
        return std::string(b.begin(), b.end());
    };
    // TARGETS lists what the clipboard owner offers; image/png must be among them after a copy of
    // a single picture.
    EXPECT_NE(as_text(targets).find("image/png"), std::string::npos) << as_text(targets);
    // The same copy also offers the generated file itself as a one-entry URI list.
    EXPECT_EQ(kt::parse_uri_list(as_text(list)), std::vector<std::string>{(files / "source.bin.bmp").string()});
    EXPECT_EQ(as_text(text), "4096") << "selected text is copied as text";
}

TEST_F(ClipboardTest, SeveralPicturesAreCopiedAsFiles) {
    kttest::write_file(files / "big.bin", noise(9000, 7));
    dialog->open_files({(files / "big.bin").string()});
    // Small limits on width and height make the 9000 bytes need several pictures, numbered from 0,
    // so Generate writes big.bin0.bmp, big.bin1.bmp and so on.
    field(kt::CONTROL_MAX_WIDTH)->value("60");
    field(kt::CONTROL_MAX_HEIGHT)->value("40");
    const fs::path targets = files / "targets.txt";
    const fs::path list = files / "served.txt";
    // The script waits for the second picture, which exists only once the data is split.
    run(std::string("keys ") + kMain + " Return\n" + wait_for(files / "big.bin1.bmp") + "sleep 1\nkeys " + kMain +
        " ctrl+c\nsleep 0.3\nxclip -o -selection clipboard -t TARGETS > " + shell_quote(targets.string()) +
        "\nxclip -o -selection clipboard -t text/uri-list > " + shell_quote(list.string()) + "\n");
    const Bytes t = kttest::read_file(targets);
    // With more than one picture, no PNG target is offered: the clipboard holds only the file
    // list.
    EXPECT_EQ(std::string(t.begin(), t.end()).find("image/png"), std::string::npos) << "files only";
    const Bytes l = kttest::read_file(list);
    const std::vector<std::string> paths = kt::parse_uri_list(std::string(l.begin(), l.end()));
    ASSERT_GT(paths.size(), 1u);
    EXPECT_EQ(paths[0], (files / "big.bin0.bmp").string());
    // The status line must be the one built for that number of copied pictures.
    EXPECT_EQ(dialog->status(), kt::copied_pictures_status(paths.size()));
}

TEST_F(ClipboardTest, OnlyTextOnTheClipboardPastesIntoTheFocusedField) {
    kttest::write_file(files / "text.txt", kttest::text("777"));
    // ctrl+a then BackSpace empties the width field, so after ctrl+v its value is exactly the
    // offered text, served as UTF8_STRING.
    run(offer(files / "text.txt", "UTF8_STRING") + click_on(kt::CONTROL_MAX_WIDTH) + "keys " + kMain +
        " ctrl+a BackSpace ctrl+v\nsleep 0.5\n" + end_offer());
    EXPECT_STREQ(field(kt::CONTROL_MAX_WIDTH)->value(), "777");
    // An empty status line shows that the text was not taken as files to extract.
    EXPECT_EQ(dialog->status(), "") << "nothing extracted";
}

}  // namespace
