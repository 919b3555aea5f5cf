// The dialogs as a person meets them: real windows on a virtual X server, driven by real key
// strokes, clicks and window-manager close requests from outside the process (xdotool).
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Light_Button.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Tooltip.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "codec/reader/picture.h"
#include "codec/writer/generation.h"
#include "core/container_header.h"
#include "core/results.h"
#include "ledger/baton_ledger.h"
#include "shell/drop.h"
#include "shell/generate.h"
#include "shell/main_dialog.h"
#include "shell/riddle_dialog.h"
#include "shell/vote_dialog.h"
#include "tests/shell/x_session.h"
#include "tests/support/bytes.h"
#include "tests/support/decode.h"
#include "tests/support/here.h"
#include "tests/support/saving.h"
#include "tests/support/temp_dir.h"
#include "ui/desktop_chooser.h"
#include "ui/file_chooser.h"
#include "ui/fonts.h"
#include "ui/text_layout.h"
#include "ui/widgets.h"
#include "ui/window_manager.h"
#include "xdg/recently_used.h"

namespace {

namespace fs = std::filesystem;
using kttest::shell_quote;

// Starts one virtual X server for the whole test program and prepares what every test needs: the
// helper programs the scripts call through $KT_CLOSE_REQUEST and $KT_DROP_FILES, the program's own
// chooser, and a private data folder for the list of recently used files. The server must be
// running before fl_open_display, and XDG_DATA_HOME must be set before any chooser reads or writes
// that list.
class XEnvironment : public ::testing::Environment {
  public:
    // An ASSERT here returns from SetUp at once, so when Xvfb fails, the variables below are not
    // set and no FLTK connection is attempted.
    void SetUp() override {
        display_ = std::make_unique<kttest::VirtualDisplay>();
        ASSERT_TRUE(display_->running()) << "Xvfb did not start";
        // Scripts run from the tests inherit this process's environment, so these paths reach the
        // shell as $KT_CLOSE_REQUEST and $KT_DROP_FILES.
        setenv("KT_CLOSE_REQUEST", CLOSE_REQUEST_PROGRAM, 1);
        setenv("KT_DROP_FILES", DROP_FILES_PROGRAM, 1);
        // The program's own chooser, and a list of recently used files of the tests' own.
        setenv("KTPICTURE_CHOOSER", "own", 1);
        // Kept in a member rather than a local so that the folder, and the path placed in
        // XDG_DATA_HOME, outlive SetUp.
        data_ = std::make_unique<kttest::TempDir>();
        setenv("XDG_DATA_HOME", data_->path().c_str(), 1);
        // Opened once, after the virtual server is up, so that every dialog of every test uses
        // this one connection.
        fl_open_display();
    }
    // The connection stays open until the process ends, as FLTK expects.
    void TearDown() override { display_.reset(); }

  private:
    // Owns the virtual server. Resetting it in TearDown ends the server after the last test.
    std::unique_ptr<kttest::VirtualDisplay> display_;
    // The folder behind XDG_DATA_HOME. TearDown does not reset it, so it lasts until the
    // environment itself is destroyed.
    std::unique_ptr<kttest::TempDir> data_;
};
// Google Test takes ownership of the environment. The pointer is kept only so that registration
// happens while statics are initialised, before any test runs.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new XEnvironment);

// A title pattern already quoted for the shell, anchored at both ends so that no window whose
// title merely contains these words matches.
constexpr const char* kMain = "'^KT Picture$'";

// Each test gets a fresh main dialog, built while the current directory is the empty `start`
// folder. Members are built in declaration order, so the change of directory happens before the
// dialog exists. They are destroyed in reverse order: the dialog first, then the old directory
// restored, then both folders removed.
class MainDialogTest : public ::testing::Test {
  protected:
    kttest::TempDir files;
    kttest::TempDir start;  // the current directory when the test begins
    // Declared after `start`, whose path it needs, and before `dialog`, so that anything the
    // dialog writes relative to the current directory would land in `start`, where several tests
    // check that nothing appears.
    kttest::ChangeDir into{start.path()};
    kt::MainDialog dialog;

    // The focus is put on the file field because the key scripts count their Tab and shift+Tab
    // steps from there. The flush sends the window to the server before any script looks for it.
    void SetUp() override {
        dialog.show();
        dialog.control(kt::CONTROL_FILE)->take_focus();
        Fl::flush();
    }

    // static_cast does no checking, so only ids whose control really is an Fl_Input may be passed.
    Fl_Input* field(int id) const { return static_cast<Fl_Input*>(dialog.control(id)); }

    // A click on the centre of a control, as script text.
    std::string click_on(int id) const {
        // The coordinates are relative to the dialog window. For a control at x 20 with width 100,
        // the click lands at x 70.
        const Fl_Widget* w = dialog.control(id);
        return std::string("click ") + kMain + " " + std::to_string(w->x() + w->w() / 2) + " " +
               std::to_string(w->y() + w->h() / 2) + "\n";
    }

    // The script drives this process's own window, so it runs through run_script_pumping. Any
    // generation or drop it starts is then waited for, so the caller can read the outcome straight
    // away.
    kttest::ScriptResult run(const std::string& body) {
        kttest::ScriptResult result = kttest::run_script_pumping(body);
        EXPECT_EQ(result.status, 0) << result.output;
        // Without this wait, a status read just after a script could still show the text from
        // before the work ended.
        finish_work();
        return result;
    }

    // A generation or a drop runs on a thread of its own: its outcome shows once it has ended
    // and the dialog has taken it.
    void finish_work(double seconds = 30) {
        // The loop stops as soon as the dialog reports no work, or after `seconds` (30 by
        // default). Each Fl::wait(0.05) handles pending events, which is how the dialog takes the
        // work's outcome.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (dialog.working() && std::chrono::steady_clock::now() < deadline) Fl::wait(0.05);
        EXPECT_FALSE(dialog.working()) << "the work did not end";
    }

    // The dialog's pixels in a rectangle as drawn on the screen: red, green, blue, row by row.
    std::vector<unsigned char> drawn(const kt::ui::Rect& r) {
        // Drawn afresh; FLTK draws a window only once the server has shown it.
        dialog.redraw();
        // Up to 300 rounds of flushing and waiting 10 ms, about three seconds at most. The loop
        // ends as soon as nothing is left to redraw.
        for (int i = 0; i < 300 && dialog.damage() != 0; ++i) {
            Fl::flush();
            if (dialog.damage() != 0) Fl::wait(0.01);
        }
        // Waits until the server has carried out every drawing request, so the read below sees the
        // finished pixels.
        XSync(fl_display, False);
        // fl_read_image reads from the current window, so the dialog is made current first.
        dialog.make_current();
        const std::unique_ptr<unsigned char[]> rgb(fl_read_image(nullptr, r.x, r.y, r.w, r.h));
        // Three bytes per pixel, row after row. A 10 x 2 rectangle gives 60 bytes.
        return std::vector<unsigned char>(rgb.get(), rgb.get() + 3 * r.w * r.h);
    }
};

// A file that arrives slowly through a named pipe, so that its generation lasts until the
// test ends the input: a few thousand bytes every 20 ms, never a zero, once Generate opens it.
class SlowStream {
  public:
    // The fifo is made first, and the feeding thread starts only if that worked. SIGPIPE is
    // ignored for the stream's lifetime, so a write after the reader has gone fails with an error
    // instead of ending the test process.
    explicit SlowStream(const fs::path& path) : path_(path) {
        ok_ = ::mkfifo(path.c_str(), 0600) == 0;
        previous_ = std::signal(SIGPIPE, SIG_IGN);  // the reader may close first
        if (ok_) thread_ = std::thread([this] { feed(); });
    }
    // The thread is joined before the old SIGPIPE handler comes back, so no write can happen under
    // the restored handler.
    ~SlowStream() {
        finish();
        std::signal(SIGPIPE, previous_);
    }
    bool ok() const { return ok_; }
    // The input ends after what is written so far.
    void finish() {
        // done_ is read only between writes and during the wait for a reader, so the join may wait
        // for one write and one 20 ms pause to finish.
        done_ = true;
        if (thread_.joinable()) thread_.join();
    }

  private:
    // Runs on the stream's own thread. It waits for a reader, switches the descriptor to blocking
    // writes, then writes one chunk every 20 ms until finish is called or a write fails.
    void feed() {
        int fd = -1;
        // Opened once a reader is there; until then a non-blocking open fails.
        while (!done_ && (fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK)) < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // finish came before any reader, so nothing was opened and nothing is written.
        if (fd < 0) return;
        ::fcntl(fd, F_SETFL, 0);
        // At 3000 bytes every 20 ms the feed gives at most about 150,000 bytes a second.
        std::vector<std::uint8_t> chunk(3000);
        // k carries on from chunk to chunk, so the pattern never restarts. Each byte is 1 plus a
        // remainder of 251, which lies between 1 and 251, so no byte is zero. For example, k = 7
        // gives 1 + 259 % 251 = 9.
        std::uint32_t k = 0;
        while (!done_) {
            for (std::uint8_t& b : chunk) b = static_cast<std::uint8_t>(1 + (k++ * 37) % 251);
            // A failed write, such as the error that comes once the reader has closed, ends the
            // feed. The descriptor is still closed below.
            if (::write(fd, chunk.data(), chunk.size()) < 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::close(fd);
    }

    fs::path path_;
    bool ok_ = false;
    std::atomic<bool> done_{false};
    std::thread thread_;
    // Whatever handler was in place before the constructor. The destructor puts it back.
    void (*previous_)(int) = SIG_DFL;
};

// A pixel of text drawn in black on the dialog's grey.
bool ink(const std::vector<unsigned char>& rgb, int w, int x, int y) {
    // The index is widened to size_t before multiplying. For w = 100, x = 2 and y = 1, the pixel
    // starts at byte 3 * 102 = 306.
    const unsigned char* p = &rgb[3 * (static_cast<std::size_t>(y) * w + x)];
    return p[0] < 128 && p[1] < 128 && p[2] < 128;
}

// Each control's pixel rectangle must match the template's dialog units converted with the
// dialog's font bases, and must lie inside the dialog.
TEST_F(MainDialogTest, ControlsStandWhereTheTemplatePutsThemInDialogUnits) {
    const kt::ui::DialogUnits& units = dialog.units();
    ASSERT_GT(units.base_x, 0);
    ASSERT_GT(units.base_y, 0);
    // A dialog unit rounds to the nearest pixel: across a quarter, down an eighth of the font's.
    auto px = [&](int du, int base, int parts) { return (du * base + parts / 2) / parts; };
    EXPECT_EQ(dialog.w(), px(180, units.base_x, 4));
    EXPECT_EQ(dialog.h(), px(235, units.base_y, 8));
    // The index into the template is also the index passed to control_at, so the dialog must build
    // its controls in template order.
    for (std::size_t i = 0; i < kt::MAIN_DIALOG_TEMPLATE.size(); ++i) {
        const kt::ControlTemplate& t = kt::MAIN_DIALOG_TEMPLATE[i];
        const Fl_Widget* w = dialog.control_at(i);
        SCOPED_TRACE(std::string("control ") + std::to_string(t.id) + " " + t.text);
        EXPECT_EQ(w->x(), px(t.x, units.base_x, 4));
        EXPECT_EQ(w->y(), px(t.y, units.base_y, 8));
        EXPECT_EQ(w->w(), px(t.w, units.base_x, 4));
        EXPECT_EQ(w->h(), px(t.h, units.base_y, 8));
        EXPECT_LE(w->x() + w->w(), dialog.w());
        EXPECT_LE(w->y() + w->h(), dialog.h());
    }
    // A few rows checked against the table itself, so that a changed table shows here too.
    const std::pair<int, std::array<int, 4>> rows[] = {
        {kt::CONTROL_PANEL_HOST, {5, 5, 170, 75}},  {kt::CONTROL_FILE, {10, 105, 110, 12}},
        {kt::CONTROL_PASSWORD, {65, 152, 100, 12}}, {kt::CONTROL_GENERATE, {5, 190, 170, 12}},
        {kt::CONTROL_STATUS, {5, 205, 170, 10}},    {kt::CONTROL_QUIT, {5, 220, 54, 12}},
    };
    // These fixed numbers fail if the template changes, even when the dialog still follows the
    // table exactly.
    for (const auto& [id, r] : rows) {
        const Fl_Widget* w = dialog.control(id);
        EXPECT_EQ(w->x(), px(r[0], units.base_x, 4)) << id;
        EXPECT_EQ(w->y(), px(r[1], units.base_y, 8)) << id;
        EXPECT_EQ(w->w(), px(r[2], units.base_x, 4)) << id;
        EXPECT_EQ(w->h(), px(r[3], units.base_y, 8)) << id;
    }
}

// Checks the state right after construction: the default limits, an empty file field and status, a
// masked password, and the dark colours.
TEST_F(MainDialogTest, StartsWithItsDefaultsDarkFieldsAndAHiddenPassword) {
    EXPECT_STREQ(dialog.label(), "KT Picture");
    EXPECT_STREQ(field(kt::CONTROL_MAX_WIDTH)->value(), "4096");
    EXPECT_STREQ(field(kt::CONTROL_MAX_HEIGHT)->value(), "4096");
    EXPECT_STREQ(field(kt::CONTROL_STUB_MIN)->value(), "2000");
    EXPECT_STREQ(field(kt::CONTROL_FILE)->value(), "");
    EXPECT_EQ(dialog.status(), "");
    EXPECT_EQ(field(kt::CONTROL_PASSWORD)->input_type(), FL_SECRET_INPUT);
    // The file field takes no typing. Its value only changes when a file is chosen.
    EXPECT_TRUE(field(kt::CONTROL_FILE)->readonly());
    for (int id : {kt::CONTROL_FILE, kt::CONTROL_MAX_WIDTH, kt::CONTROL_PASSWORD, kt::CONTROL_STUB_MIN}) {
        // Every editable field, and the read-only file field too, uses a dark background with
        // light text.
        EXPECT_EQ(field(id)->color(), fl_rgb_color(42, 42, 42)) << id;
        EXPECT_EQ(field(id)->textcolor(), fl_rgb_color(242, 242, 242)) << id;
    }
}

// Walks the whole focus order with real key presses and records where the focus lands after each
// one.
TEST_F(MainDialogTest, TabWalksTheControlsInTemplateOrder) {
    // The focus, sampled while the keys are pressed; each change is one step.
    struct Sampler {
        const kt::MainDialog* dialog;
        std::vector<int> ids;
        // Runs every 5 ms from FLTK's timer. It looks up which template entry holds the focus and
        // records its id only when it differs from the last one recorded, so a focus held across
        // many samples counts once.
        static void sample(void* data) {
            auto* s = static_cast<Sampler*>(data);
            for (std::size_t i = 0; i < kt::MAIN_DIALOG_TEMPLATE.size(); ++i) {
                if (s->dialog->control_at(i) == Fl::focus()) {
                    const int id = kt::MAIN_DIALOG_TEMPLATE[i].id;
                    if (s->ids.empty() || s->ids.back() != id) s->ids.push_back(id);
                }
            }
            // Re-arms itself. It must be removed before `sampler` goes out of scope, or the timer
            // would call it with a dangling pointer.
            Fl::repeat_timeout(0.005, sample, data);
        }
    } sampler{&dialog, {}};
    Fl::add_timeout(0.005, Sampler::sample, &sampler);
    // One key at a time, each given time to land, so that a loaded machine cannot fold two
    // steps into one sample.
    std::string script = "sleep 0.2\n";
    // Ten Tabs take the focus from the file field to Quit. The eleventh wraps round to the file
    // field, and the shift+Tab below steps back to Quit. With the starting field, that makes the
    // 13 ids expected.
    for (int i = 0; i < 11; ++i) script += std::string("keys ") + kMain + " Tab\nsleep 0.1\n";
    script += std::string("keys ") + kMain + " shift+Tab\nsleep 0.1\n";
    run(script);
    // Removed before `sampler` is destroyed at the end of the test.
    Fl::remove_timeout(Sampler::sample, &sampler);
    const std::vector<int> expected = {
        kt::CONTROL_FILE,     kt::CONTROL_BROWSE, kt::CONTROL_MAX_WIDTH, kt::CONTROL_MAX_HEIGHT, kt::CONTROL_PASSWORD,
        kt::CONTROL_STUB_MIN, kt::CONTROL_FORCE,  kt::CONTROL_GENERATE,  kt::CONTROL_VOTE,       kt::CONTROL_RIDDLE,
        kt::CONTROL_QUIT,     kt::CONTROL_FILE,   kt::CONTROL_QUIT,
    };
    EXPECT_EQ(sampler.ids, expected);
}

// Neither Escape nor the window manager's close request ends the dialog. The close request brings
// up a message box titled "Echec !", which Return dismisses.
TEST_F(MainDialogTest, EscapeDoesNothingAndACloseRequestIsRefused) {
    run(std::string("keys ") + kMain + " Escape\nsleep 0.3\npresent " + kMain + "\nclose_request " + kMain +
        "\nkeys '^Echec !$' Return\ngone '^Echec !$'\npresent " + kMain + "\n");
    EXPECT_TRUE(dialog.shown());
    EXPECT_EQ(dialog.status(), "");
}

// Return in the empty file field opens the chooser. The typed path makes a picture next to the
// chosen file, not in the current directory.
TEST_F(MainDialogTest, EnterWithNoFileAsksForOneAndGeneratesNextToIt) {
    std::vector<std::uint8_t> bytes(5000);
    // Each byte is i * 13 cut to 8 bits, so the bytes repeat with a period of 256.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13);
    kttest::write_file(files / "source.bin", bytes);
    const std::string chooser = "'^Selectionnez un fichier$'";
    run(std::string("keys ") + kMain + " Return\ntypein " + chooser + " " +
        shell_quote((files / "source.bin").string()) + "\nkeys " + chooser + " Return\ngone " + chooser + "\n");
    EXPECT_EQ(dialog.status(), "Image créée avec succès !");
    EXPECT_TRUE(fs::exists(files / "source.bin.bmp"));
    EXPECT_TRUE(kttest::list_dir(start.path()).empty()) << "nothing lands in the starting folder";
    EXPECT_STREQ(field(kt::CONTROL_FILE)->value(), "") << "a file chosen by Generate is not shown";
    // The path is kept even though the field stays empty, and a later Generate uses it.
    EXPECT_EQ(dialog.file_name(), (files / "source.bin").string()) << "the dialog keeps the file's path";
}

// Parcourir puts the chosen path in the file field. With both limits at 40, a 20,000-byte file
// needs several pictures, named with an index after the file's name.
TEST_F(MainDialogTest, BrowseShowsThePathAndSmallLimitsMakeSeveralPictures) {
    std::vector<std::uint8_t> bytes(20000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 300);
    kttest::write_file(files / "big.bin", bytes);
    const std::string chooser = "'^Selectionnez un fichier$'";
    // Browse, type the path, then set both limits to 40 from the keyboard and press Enter in
    // the height field.
    run(click_on(kt::CONTROL_BROWSE) + "typein " + chooser + " " + shell_quote((files / "big.bin").string()) +
        "\nkeys " + chooser + " Return\ngone " + chooser + "\n" + click_on(kt::CONTROL_MAX_WIDTH) + "keys " + kMain +
        " ctrl+a BackSpace 4 0 Tab ctrl+a BackSpace 4 0 Return\n");
    EXPECT_STREQ(field(kt::CONTROL_FILE)->value(), (files / "big.bin").c_str());
    EXPECT_STREQ(field(kt::CONTROL_MAX_WIDTH)->value(), "40");
    EXPECT_STREQ(field(kt::CONTROL_MAX_HEIGHT)->value(), "40");
    EXPECT_EQ(dialog.status(), "Images créées avec succès !");
    EXPECT_TRUE(fs::exists(files / "big.bin0.bmp") && fs::exists(files / "big.bin1.bmp"))
        << ::testing::PrintToString(kttest::list_dir(files.path()));
}

// Escape in the chooser cancels it, and no file has been chosen yet, so the status asks for one.
TEST_F(MainDialogTest, CancelledChooserAsksForAFirstFile) {
    const std::string chooser = "'^Selectionnez un fichier$'";
    run(std::string("keys ") + kMain + " Return\nkeys " + chooser + " Escape\ngone " + chooser + "\n");
    EXPECT_EQ(dialog.status(), "Sélectionnez d'abord un fichier !");
}

// Forty digits are typed into the width field. Only a leading part of them, more than two
// characters and fewer than forty, may remain.
TEST_F(MainDialogTest, FieldsStopTakingCharactersWhenTheirWidthIsFull) {
    run(click_on(kt::CONTROL_MAX_WIDTH) + "keys " + kMain + " ctrl+a BackSpace\ntypein " + kMain +
        " 1234567890123456789012345678901234567890\n");
    const std::string typed = field(kt::CONTROL_MAX_WIDTH)->value();
    EXPECT_GT(typed.size(), 2u);
    EXPECT_LT(typed.size(), 40u);
    EXPECT_EQ(typed, std::string("1234567890123456789012345678901234567890").substr(0, typed.size()));
}

// The first click on the box makes the stub minimum and the password read-only and gives the
// password a lighter background. The file field keeps its dark colour. The second click gives the
// password back its input and its dark colour.
TEST_F(MainDialogTest, ForceBoxMakesStubMinAndPasswordReadOnly) {
    run(click_on(kt::CONTROL_FORCE));
    EXPECT_TRUE(static_cast<Fl_Check_Button*>(dialog.control(kt::CONTROL_FORCE))->value());
    EXPECT_TRUE(field(kt::CONTROL_STUB_MIN)->readonly());
    EXPECT_TRUE(field(kt::CONTROL_PASSWORD)->readonly());
    EXPECT_NE(field(kt::CONTROL_PASSWORD)->color(), fl_rgb_color(42, 42, 42));
    EXPECT_EQ(field(kt::CONTROL_FILE)->color(), fl_rgb_color(42, 42, 42));  // always dark
    run(click_on(kt::CONTROL_FORCE));
    EXPECT_FALSE(field(kt::CONTROL_PASSWORD)->readonly());
    EXPECT_EQ(field(kt::CONTROL_PASSWORD)->color(), fl_rgb_color(42, 42, 42));
}

// The vote window survives a close request (which brings up "Petit malin..."), Escape, and its
// refusal button (which brings up "Non Merci !"). It goes away only when " Ok je vote !" is
// pressed. The grep checks the first three fields of the Motif hints property.
TEST_F(MainDialogTest, VoteDialogCannotBeClosedOrRefusedOnlyVotedFor) {
    const std::string vote = "'^Votez DUD KT271 !!!$'";
    // Its title bar is asked for without a close control: move, minimise and resize only.
    run(click_on(kt::CONTROL_VOTE) + "xprop -id \"$(win " + vote +
        ")\" _MOTIF_WM_HINTS | grep -q '= 0x3, 0xe, 0x2a,'\n" + "close_request " + vote +
        "\nkeys '^Petit malin...$' Return\n" + "gone '^Petit malin...$'\npresent " + vote + "\nkeys " + vote +
        " Escape\nsleep 0.3\npresent " + vote +
        // Tab to " Non jamais !" and press it: broken.
        "\nkeys " + vote + " Tab space\nkeys '^Non Merci !$' Return\ngone '^Non Merci !$'\npresent " + vote +
        // The main dialog still works beneath: open the riddle above the vote and close it.
        "\n" + click_on(kt::CONTROL_RIDDLE) + "close_request '^Enigme'\ngone '^Enigme'\npresent " + vote +
        // Back to " Ok je vote !"; Enter presses it.
        "\nkeys " + vote + " shift+Tab Return\nkeys '^Merci !$' Return\ngone " + vote + "\n");
    // The riddle was closed through its close box, and that must leave the main dialog's status
    // empty.
    EXPECT_TRUE(dialog.shown());
    EXPECT_EQ(dialog.status(), "") << "the riddle's close box leaves no status text";
}

// Two pictures of one 9000-byte file are renamed, then dropped in reverse order. The file must
// come back under its own name, so its name and the order of its parts come from inside the
// pictures, not from their file names.
TEST_F(MainDialogTest, TwoPicturesOfAPartedFileDroppedOnTheDialogGiveItBack) {
    std::vector<std::uint8_t> original(9000);
    for (std::size_t i = 0; i < original.size(); ++i) original[i] = static_cast<std::uint8_t>(i * 31 + i / 7);
    {
        // Scoped so that generate_images writes into `files` and the directory goes back to
        // `start` before the drop.
        kttest::ChangeDir into_files(files.path());
        const kttest::Here here;
        kt::GenerationSettings settings = here.settings();
        settings.max_width = 64;
        settings.max_height = 32;
        // With limits of 64 x 32, the 9000 bytes need exactly two pictures.
        ASSERT_EQ(kt::generate_images("parted file.bin", original.data(), static_cast<std::uint32_t>(original.size()),
                                      settings),
                  2);
    }
    fs::rename(files / "parted file.bin0.bmp", files / "first picture.bmp");
    fs::rename(files / "parted file.bin1.bmp", files / "second picture.bmp");
    // Dropped on the middle of the dialog, among its fields, none of which may take it as text.
    run(std::string("\"$KT_DROP_FILES\" \"$(win ") + kMain + ")\" " +
        shell_quote((files / "second picture.bmp").string()) + " " +
        shell_quote((files / "first picture.bmp").string()) + "\n");
    EXPECT_EQ(dialog.status(), "1 fichier extrait avec succès !");
    ASSERT_TRUE(fs::exists(files / "parted file.bin"));
    EXPECT_EQ(kttest::read_file(files / "parted file.bin"), original);
    // The extracted file goes next to the pictures, and nothing is written in the current
    // directory.
    EXPECT_TRUE(kttest::list_dir(start.path()).empty());
    EXPECT_STREQ(field(kt::CONTROL_PASSWORD)->value(), "");
}

// Each case arranges its files, runs its script, and checks the exact failure text shown on the
// status line. The cases share the folder and run in order: story.txt first appears in the "name
// taken" case, and it must still hold "mine" at the end.
TEST_F(MainDialogTest, TheStatusLineNamesWhatWentWrong) {
    // Two enciphered pictures of one file, and a file chosen, then taken away.
    std::vector<std::uint8_t> original(9000);
    for (std::size_t i = 0; i < original.size(); ++i) original[i] = static_cast<std::uint8_t>(i * 29 + i / 5);
    {
        kttest::ChangeDir into_files(files.path());
        const kttest::Here here;
        kt::GenerationSettings settings = here.settings();
        settings.max_width = 64;
        settings.max_height = 32;
        settings.password = "motdepasse";
        ASSERT_EQ(
            kt::generate_images("story.txt", original.data(), static_cast<std::uint32_t>(original.size()), settings),
            2);
    }
    const std::string drop = std::string("\"$KT_DROP_FILES\" \"$(win ") + kMain + ")\" " +
                             shell_quote((files / "story.txt0.bmp").string()) + " " +
                             shell_quote((files / "story.txt1.bmp").string()) + "\n";
    // Clears the password field, then types. Each case appends its password with a leading space
    // and a newline.
    const std::string password =
        click_on(kt::CONTROL_PASSWORD) + "keys " + kMain + " ctrl+a BackSpace\ntypein " + kMain;
    // `arrange` runs in this process before the script, to set up the files or the dialog's chosen
    // file.
    struct Case {
        const char* cause;
        std::string script;
        std::function<void()> arrange;
        std::string status;
    };
    // Only the second picture is dropped in the "one picture missing" case. In "file gone",
    // open_files chooses a file that is removed at once, so the Return that starts Generate cannot
    // open it.
    const Case cases[] = {
        {"wrong password", password + " autre\n" + drop, [] {}, "Echec : Mauvais mot de passe pour story.txt ?"},
        {"one picture missing",
         password + " motdepasse\n" + std::string("\"$KT_DROP_FILES\" \"$(win ") + kMain + ")\" " +
             shell_quote((files / "story.txt1.bmp").string()) + "\n",
         [] {}, "Echec : Il manque des morceaux de story.txt..."},
        {"name taken", password + " motdepasse\n" + drop,
         [&] { kttest::write_file(files / "story.txt", kttest::text("mine")); }, "Echec : story.txt existe déjà."},
        {"file gone", std::string("keys ") + kMain + " Return\n",
         [&] {
             kttest::write_file(files / "gone.bin", std::vector<std::uint8_t>(100, 1));
             dialog.open_files({(files / "gone.bin").string()});
             fs::remove(files / "gone.bin");
         },
         kt::STATUS_CANNOT_OPEN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        c.arrange();
        run(c.script);
        EXPECT_EQ(dialog.status(), c.status);
    }
    // The failed extraction left the existing story.txt exactly as the "name taken" case wrote it.
    EXPECT_EQ(kttest::read_file(files / "story.txt"), kttest::text("mine"));
}

// A drop from another folder, which holds a file named like the chosen one, must not change which
// file the next Generate reads or where its picture goes.
TEST_F(MainDialogTest, GenerateAfterADropFromAnotherFolderTakesTheChosenFileAndNoOther) {
    std::vector<std::uint8_t> mine(5000);
    for (std::size_t i = 0; i < mine.size(); ++i) mine[i] = static_cast<std::uint8_t>(i * 13);
    kttest::write_file(files / "source.bin", mine);
    const std::string chooser = "'^Selectionnez un fichier$'";
    run(std::string("keys ") + kMain + " Return\ntypein " + chooser + " " +
        shell_quote((files / "source.bin").string()) + "\nkeys " + chooser + " Return\ngone " + chooser + "\n");
    ASSERT_EQ(dialog.status(), "Image créée avec succès !");
    // Removing the first picture means that the one checked at the end can only come from the
    // second Generate.
    fs::remove(files / "source.bin.bmp");

    // Pictures dropped from another folder, which holds a file of the same name.
    kttest::TempDir other;
    kttest::write_file(other / "source.bin", kttest::text("someone else's file"));
    kttest::write_file(other / "letter.txt", kttest::text("dropped"));
    {
        kttest::ChangeDir into_other(other.path());
        const kttest::Here here;
        // "dropped" is 7 bytes long, small enough for one picture.
        ASSERT_EQ(kt::generate_images("letter.txt", kttest::text("dropped").data(), 7, here.settings()), 1);
    }
    // Removed so that the drop can write it back without finding the name already taken.
    fs::remove(other / "letter.txt");
    run(std::string("\"$KT_DROP_FILES\" \"$(win ") + kMain + ")\" " + shell_quote((other / "letter.txt.bmp").string()) +
        "\n");
    ASSERT_EQ(dialog.status(), "1 fichier extrait avec succès !");

    // Generate again: the file chosen before, into its own folder.
    run(std::string("keys ") + kMain + " Return\n");
    EXPECT_EQ(dialog.status(), "Image créée avec succès !");
    EXPECT_TRUE(fs::exists(files / "source.bin.bmp"));
    // After the drop, the other folder holds its own file, the restored letter and the dropped
    // picture, and nothing made by the second Generate.
    EXPECT_EQ(kttest::list_dir(other.path()), (std::vector<std::string>{"letter.txt", "letter.txt.bmp", "source.bin"}));
    const kttest::Decoded picture = kttest::decode_picture((files / "source.bin.bmp").string());
    // This guards the comparison below: the decoded pixels hold a header of HEADER_SIZE bytes
    // followed by the file's bytes.
    ASSERT_GE(picture.rgb.size(), kt::HEADER_SIZE + mine.size());
    EXPECT_TRUE(std::equal(mine.begin(), mine.end(), picture.rgb.begin() + kt::HEADER_SIZE))
        << "the chosen file's bytes";
    EXPECT_TRUE(kttest::list_dir(start.path()).empty());
}

// The window must be listed in the task bar and carry its UTF-8 title and a 64 x 64 icon. Its
// outermost pixels must be black on every side, and the pixel just inside must not be.
TEST_F(MainDialogTest, ShowsInTheTaskBarWithItsTitleAndIconAndAThinBorder) {
    run(std::string("main=$(win ") + kMain +
        ")\n"
        "if xprop -id \"$main\" _NET_WM_STATE | grep SKIP_TASKBAR >/dev/null; then echo 'left out of the task bar'; "
        "exit 1; fi\n"
        "xprop -id \"$main\" _NET_WM_NAME | grep '= \"KT Picture\"$' >/dev/null\n"
        "xprop -id \"$main\" _NET_WM_ICON | grep 'Icon (64 x 64)' >/dev/null\n");
    // No title bar, and a one-pixel black line all around, as a window frame's thin border.
    const std::vector<unsigned char> top = drawn({0, 0, dialog.w(), 1});
    const std::vector<unsigned char> left = drawn({0, 0, 1, dialog.h()});
    const std::vector<unsigned char> right = drawn({dialog.w() - 1, 0, 1, dialog.h()});
    const std::vector<unsigned char> bottom = drawn({0, dialog.h() - 1, dialog.w(), 1});
    for (const auto* edge : {&top, &left, &right, &bottom}) {
        EXPECT_TRUE(std::all_of(edge->begin(), edge->end(), [](unsigned char c) { return c == 0; }));
    }
    const std::vector<unsigned char> inside = drawn({1, dialog.h() / 2, 1, 1});
    // Only the red channel of the pixel one column inside the border, at mid-height, is checked
    // for being non-black.
    EXPECT_NE(inside[0], 0);
}

// The vote and riddle windows must each name the main dialog as the window they are transient for.
// Each is then closed in its own way: the riddle by a close request, the vote through its " Ok je
// vote !" button.
TEST_F(MainDialogTest, SideDialogsStandAboveTheMainDialog) {
    // Transient for the main dialog: a window manager keeps them above it.
    const std::string vote = "'^Votez DUD KT271 !!!$'";
    const std::string riddle = "'^Enigme '";
    // The text uses $main, which the script sets on its first line, so it must come after that
    // line. The window id is printed in hex to match xprop's output.
    auto transient_for_main = [](const std::string& title) {
        return "xprop -id \"$(win " + title +
               ")\" WM_TRANSIENT_FOR | grep \"# $(printf '0x%x' \"$main\")$\" >/dev/null\n";
    };
    run(std::string("main=$(win ") + kMain + ")\n" + click_on(kt::CONTROL_VOTE) + transient_for_main(vote) +
        click_on(kt::CONTROL_RIDDLE) + transient_for_main(riddle) + "close_request " + riddle + "\ngone " + riddle +
        "\nclose_request " + vote + "\nkeys '^Petit malin...$' Return\ngone '^Petit malin...$'\npresent " + vote +
        "\nkeys " + vote + " Return\nkeys '^Merci !$' Return\ngone " + vote + "\n");
}

// Generation from a fifo lasts as long as the feed does. While it runs, the status counts the
// pictures made, the controls that start work are disabled, the vote and Quit stay usable, and a
// drop is refused. When it ends, everything comes back and the focus returns to Generate.
TEST_F(MainDialogTest, AGenerationRunsBesideTheWindowTellingItsPicturesAndStartsNoOtherWork) {
    SlowStream stream(files / "stream.bin");
    ASSERT_TRUE(stream.ok());
    // A file with only the two letters "BM", dropped during the run. The script treats a
    // successful drop command as a failure.
    kttest::write_file(files / "dropped.bmp", kttest::text("BM"));
    // Sampled while the run goes: the status texts in order, and the controls' state.
    struct Sampler {
        const kt::MainDialog* dialog;
        std::vector<std::string> statuses;
        int samples_running = 0;
        bool starting_enabled = false;  // Generate, Parcourir or the riddle, during the run
        bool others_disabled = false;   // the vote or Quit, during the run
        // Every 5 ms, while the dialog is working, the flags accumulate with OR. One sample with a
        // start control enabled, or with the vote or Quit disabled, is enough to fail the test.
        static void sample(void* data) {
            auto* s = static_cast<Sampler*>(data);
            const std::string status = s->dialog->status();
            if (s->statuses.empty() || s->statuses.back() != status) s->statuses.push_back(status);
            if (s->dialog->working()) {
                ++s->samples_running;
                for (int id : {kt::CONTROL_GENERATE, kt::CONTROL_BROWSE, kt::CONTROL_RIDDLE}) {
                    s->starting_enabled = s->starting_enabled || s->dialog->control(id)->active();
                }
                for (int id : {kt::CONTROL_VOTE, kt::CONTROL_QUIT}) {
                    s->others_disabled = s->others_disabled || !s->dialog->control(id)->active();
                }
            }
            Fl::repeat_timeout(0.005, sample, data);
        }
    } sampler{&dialog, {}};
    Fl::add_timeout(0.005, Sampler::sample, &sampler);
    const std::string chooser = "'^Selectionnez un fichier$'";
    // Limits of 40 x 40 from the keyboard, the pipe chosen with Parcourir, Generate clicked;
    // a second of the run, then pictures dropped on the dialog, which it must refuse.
    const kttest::ScriptResult script = kttest::run_script_pumping(
        click_on(kt::CONTROL_MAX_WIDTH) + "keys " + kMain + " ctrl+a BackSpace 4 0 Tab ctrl+a BackSpace 4 0\n" +
        click_on(kt::CONTROL_BROWSE) + "typein " + chooser + " " + shell_quote((files / "stream.bin").string()) +
        "\nkeys " + chooser + " Return\ngone " + chooser + "\n" + click_on(kt::CONTROL_GENERATE) +
        "sleep 1\nif \"$KT_DROP_FILES\" \"$(win " + kMain + ")\" " + shell_quote((files / "dropped.bmp").string()) +
        " 2>/dev/null; then echo 'a drop was taken during the run'; exit 1; fi\n");
    EXPECT_EQ(script.status, 0) << script.output;
    // The feed has not been finished yet, so the fifo is still open and the run must still be
    // going.
    EXPECT_TRUE(dialog.working()) << "the run goes on until its input ends";
    // Ending the feed closes the writer's end, so the generation reaches end of input and can end.
    stream.finish();
    finish_work();
    // Removed before `sampler` goes out of scope, as in the focus test.
    Fl::remove_timeout(Sampler::sample, &sampler);

    EXPECT_EQ(dialog.status(), "Images créées avec succès !");
    EXPECT_GT(sampler.samples_running, 0);
    EXPECT_FALSE(sampler.starting_enabled);
    EXPECT_FALSE(sampler.others_disabled);
    for (int id : {kt::CONTROL_GENERATE, kt::CONTROL_BROWSE, kt::CONTROL_RIDDLE}) {
        EXPECT_TRUE(dialog.control(id)->active()) << id;
    }
    EXPECT_EQ(Fl::focus(), dialog.control(kt::CONTROL_GENERATE)) << "the focus back where it was";
    // "Création des images", then the pictures done, counted up (a pipe has no size to say how
    // many are to come), until the outcome above.
    const std::string creating = kt::STATUS_CREATING;
    const auto first = std::find(sampler.statuses.begin(), sampler.statuses.end(), creating);
    ASSERT_NE(first, sampler.statuses.end()) << ::testing::PrintToString(sampler.statuses);
    std::vector<int> counts;
    // Collects the statuses that follow the first "creating" text and begin with it plus " (".
    // stoi reads the digits after those two characters and stops at the first non-digit, so "… (3"
    // yields 3.
    for (auto at = first + 1; at != sampler.statuses.end() && at->starts_with(creating + " ("); ++at) {
        counts.push_back(std::stoi(at->substr(creating.size() + 2)));
        // The fifo's total size is unknown, so each count is checked against the text made with no
        // total.
        EXPECT_EQ(*at, kt::creating_status(static_cast<std::uint32_t>(counts.back()), std::nullopt));
    }
    ASSERT_GE(counts.size(), 3u) << ::testing::PrintToString(sampler.statuses);
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()) && counts.front() < counts.back());
    std::size_t pictures = 0;
    for (const std::string& name : kttest::list_dir(files.path())) pictures += name.ends_with(".bmp") ? 1 : 0;
    // dropped.bmp is one of the .bmp names, so it is taken off the count of pictures made.
    EXPECT_GE(pictures - 1, static_cast<std::size_t>(counts.back())) << "the dropped file aside";
    // A single picture would be named after the file with ".bmp" and no index. This name must be
    // absent because the limits cut the stream into parts.
    EXPECT_FALSE(fs::exists(files / "stream.bin.bmp")) << "not cut: a single picture";
}

// For each text, the status line must pick a readable size, at most two lines that fit both its
// width and its height, and keep the whole text in the dialog. A shortened text must keep the
// listed pieces in order and show the whole text as a tooltip. The drawn ink must not touch either
// side of the text area.
TEST_F(MainDialogTest, StatusLineShowsItsLongestTextsReadablyAndWholeWhereTheyFit) {
    auto* line = static_cast<kt::ui::StatusLine*>(dialog.control(kt::CONTROL_STATUS));
    const kt::ui::Rect area = line->text_area();
    // NAME_FIELD_SIZE 'm' characters is the longest name a header holds, and wide letters make it
    // the hardest name to fit.
    const std::string longest_name(kt::NAME_FIELD_SIZE, 'm');  // the longest name a header holds
    kt::FileOutcome missing;
    missing.name = "vacances_2012_photos_de_la_plage_de_Nice.zip";
    missing.parted = true;
    missing.missing_part = 3;
    kt::FileOutcome kept;
    kept.name = longest_name;
    kept.kept = true;
    struct Case {
        std::string text;
        std::vector<std::string> shown;  // what a shortened text still shows, in order
    };
    const Case cases[] = {
        {"La version de ce programme ne supporte que les fichier de l'année 2012",
         {"La version de ce programme", "\xE2\x80\xA6", "de l'année 2012"}},
        {"Impossible de lire ce fichier de bâtons... Il reste comme il était !", {}},
        {"Vous avez tentez de hacker le fichier malheuresement c'est ratée...", {}},
        {"Des forces occultes (Avast) empêche le fichier de s'écrire...", {}},
        {kt::DROP_NEED_PASSWORD, {}},
        {kt::STATUS_FAILED, {}},
        {kt::STATUS_ONE_PICTURE, {}},
        {kt::drop_count_status(12, kt::problem_text(missing, false)),
         {"12 fichiers extraits", "Il manque des morceaux de vac", "\xE2\x80\xA6", ".zip..."}},
        {kt::drop_count_status(0, kt::problem_text(kept, false)), {"Echec : mmm", "mmm existe déjà."}},
        {kt::cannot_write_status(longest_name + ".bmp", std::strerror(EACCES)),
         {"Echec : mmm", "mm.bmp : Permission refusée"}},
        {kt::cannot_open_folder_status("/home/someone/Documents/archives/2012/photos", std::strerror(EROFS)),
         {"Echec : Dossier \xE2\x80\xA6/photos : Système de fichiers en lecture seule"}},
    };
    std::vector<std::vector<unsigned char>> shots;  // for the screenshot, when one is asked for
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        dialog.set_status(c.text);
        const kt::ui::FittedText fitted = line->layout();
        ASSERT_FALSE(fitted.lines.empty());
        // Never smaller than a size whose lowercase letters are readable.
        EXPECT_GE(kt::ui::x_height(line->labelfont(), fitted.size), kt::ui::READABLE_X_HEIGHT);
        EXPECT_GE(fitted.size, line->smallest_size());
        EXPECT_LE(fitted.lines.size(), 2u);
        fl_font(line->labelfont(), fitted.size);
        EXPECT_LE(static_cast<int>(fitted.lines.size()) * fl_height(), area.h);
        std::string shown;
        for (const std::string& part : fitted.lines) {
            EXPECT_LE(fl_width(part.c_str()), area.w) << part;
            // The lines are joined with single spaces, so comparing the result with the text for
            // an unshortened case also checks that lines break only at single spaces.
            shown += (shown.empty() ? "" : " ") + part;
        }
        if (c.shown.empty()) {
            EXPECT_FALSE(fitted.shortened);
            EXPECT_EQ(shown, c.text) << "every word shown";
            EXPECT_EQ(line->tooltip(), nullptr);
        } else {
            // Shortened where a person would, and whole in the tooltip.
            EXPECT_TRUE(fitted.shortened);
            ASSERT_NE(line->tooltip(), nullptr);
            EXPECT_EQ(std::string(line->tooltip()), c.text);
            // Each piece is searched for only after the end of the last one found, so the pieces
            // must appear in the listed order.
            std::size_t at = 0;
            for (const std::string& part : c.shown) {
                const std::size_t found = shown.find(part, at);
                EXPECT_NE(found, std::string::npos) << '"' << part << "\" in \"" << shown << '"';
                if (found != std::string::npos) at = found + part.size();
            }
        }
        // Measured at the dialog's own size: a text whose single line already fits must not be
        // shrunk.
        fl_font(line->labelfont(), line->labelsize());
        if (fl_width(c.text.c_str()) <= area.w) {
            EXPECT_EQ(fitted.size, line->labelsize()) << "a text that fits keeps the dialog's size";
        }
        EXPECT_EQ(dialog.status(), c.text) << "the dialog keeps the whole text";

        // As drawn: its ink stays clear of both ends of the room it is drawn in, where a text
        // too wide would be cut.
        const std::vector<unsigned char> rgb = drawn(area);
        // Starts as an empty range. Any ink makes first no greater than last, and the assertion
        // below catches a text that drew nothing.
        int first = area.w, last = -1;
        for (int x = 0; x < area.w; ++x) {
            for (int y = 0; y < area.h; ++y) {
                if (!ink(rgb, area.w, x, y)) continue;
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
        ASSERT_LE(first, last) << "nothing drawn";
        EXPECT_GT(first, 0);
        EXPECT_LT(last, area.w - 1);
        // Counts bytes, not characters, so accented UTF-8 texts reach the limit sooner.
        if (c.text.size() > 60) shots.push_back(drawn({line->x(), line->y(), line->w(), line->h()}));
    }

    // KT_STATUS_SCREENSHOT=FILE.bmp keeps the longest texts as drawn, one line above another.
    if (const char* screenshot = std::getenv("KT_STATUS_SCREENSHOT")) {
        // The kept shots are stacked with a 6-pixel margin around and between them. Three shots of
        // a 20-pixel line make a picture (3 * 26) + 6 = 84 pixels high and the line's width plus
        // 12 pixels wide.
        constexpr int kGap = 6;
        kt::Picture picture;
        picture.width = static_cast<std::uint32_t>(line->w() + 2 * kGap);
        picture.height = static_cast<std::uint32_t>(static_cast<int>(shots.size()) * (line->h() + kGap) + kGap);
        picture.rgb.assign(3 * picture.width * picture.height, 0xC0);
        // One pixel just above and to the left of the status line gives the dialog's face colour.
        // `i % 3` picks its red, green or blue for each byte of the background.
        const std::vector<unsigned char> face = drawn({line->x() - 1, line->y() - 1, 1, 1});
        for (std::size_t i = 0; i < picture.rgb.size(); ++i) picture.rgb[i] = face[i % 3];
        for (std::size_t k = 0; k < shots.size(); ++k) {
            for (int y = 0; y < line->h(); ++y) {
                // Row y of shot k goes to picture row 6 + k * (line height + 6) + y, starting 6
                // pixels from the left.
                const auto top = static_cast<std::size_t>(kGap + static_cast<int>(k) * (line->h() + kGap) + y);
                std::copy_n(shots[k].begin() + 3 * y * line->w(), 3 * line->w(),
                            picture.rgb.begin() + static_cast<std::ptrdiff_t>(3 * (top * picture.width + kGap)));
            }
        }
        EXPECT_EQ(kttest::save_picture(picture, screenshot), kt::RESULT_OK);
    }
}

// Static labels must be drawn at the dialog's font size and fit their width. Push buttons may
// shrink their label by at most two points, and must fit the icon and text inside their frame.
TEST_F(MainDialogTest, LabelsAndButtonTextsShowWholeInTheirControls) {
    for (std::size_t i = 0; i < kt::MAIN_DIALOG_TEMPLATE.size(); ++i) {
        const kt::ControlTemplate& t = kt::MAIN_DIALOG_TEMPLATE[i];
        SCOPED_TRACE(t.text);
        if (t.kind == kt::ControlKind::static_text) {
            // Drawn from the control's left edge at the dialog's size: "Largeur :" and
            // "Hauteur :" keep their colons in 30 dialog units.
            const auto* label = static_cast<const kt::ui::StaticText*>(dialog.control_at(i));
            EXPECT_EQ(label->shown_label_size(), kt::ui::DIALOG_FONT_SIZE);
            fl_font(label->labelfont(), label->shown_label_size());
            EXPECT_LE(fl_width(t.text), label->w());
        } else if (t.kind == kt::ControlKind::push_button) {
            // The icon and the text side by side inside the button's frame.
            const auto* button = static_cast<const kt::ui::PushButton*>(dialog.control_at(i));
            EXPECT_LE(button->shown_label_width(), button->w() - Fl::box_dw(button->box()));
            EXPECT_GE(button->shown_label_size(), kt::ui::DIALOG_FONT_SIZE - 2);
        }
    }
}

// Checks that every button of a window shows its label whole, as FLTK draws it: a push
// button of ours with its icon beside the text, inside its frame; a return button with its
// text centred in the room left of the arrow it draws at its right, clear of that arrow; any
// other button with its text centred inside its frame.
void expect_buttons_whole(const Fl_Group* group) {
    // The recursion comes first, so a group's children are checked whatever the group itself is.
    // Light buttons, which include FLTK's check buttons, are skipped, as are buttons without a
    // label.
    for (int i = 0; i < group->children(); ++i) {
        Fl_Widget* child = group->child(i);
        if (const auto* inner = child->as_group()) expect_buttons_whole(inner);
        const auto* button = dynamic_cast<const Fl_Button*>(child);
        if (button == nullptr || dynamic_cast<const Fl_Light_Button*>(child) != nullptr || button->label() == nullptr) {
            continue;
        }
        SCOPED_TRACE(button->label());
        const int dx = Fl::box_dx(button->box());
        if (const auto* push = dynamic_cast<const kt::ui::PushButton*>(button)) {
            EXPECT_LE(push->shown_label_width(), push->w() - Fl::box_dw(push->box()));
            EXPECT_GE(push->shown_label_size(), kt::ui::DIALOG_FONT_SIZE - 2);
            continue;
        }
        fl_font(button->labelfont(), button->labelsize());
        const double text = fl_width(button->label());
        if (dynamic_cast<const Fl_Return_Button*>(button) != nullptr) {
            // FLTK's return arrow takes a square of min(h, w / 3). For a button 90 wide and 24
            // high with a frame inset of 2, the text may be at most 90 - 24 - 6 - 4 = 56 pixels
            // wide.
            const int arrow = std::min(button->h(), button->w() / 3);
            // Centred in w - arrow + dx pixels, it must end before the arrow, which begins
            // dx + 2 pixels left of the arrow's square.
            EXPECT_LE(text, button->w() - arrow - 3 * dx - 4);
        } else {
            EXPECT_LE(text, button->w() - Fl::box_dw(button->box()));
        }
    }
}

// A status too long to show whole gets a tooltip. With the pointer held over the line, FLTK must
// show that tooltip for the status line.
TEST_F(MainDialogTest, AShortenedStatusShowsWholeAsATooltipUnderThePointer) {
    dialog.set_status(kt::cannot_write_status(std::string(kt::NAME_FIELD_SIZE, 'm') + ".bmp", std::strerror(EACCES)));
    const Fl_Widget* line = dialog.control(kt::CONTROL_STATUS);
    ASSERT_NE(line->tooltip(), nullptr);
    // The pause gives FLTK's tooltip delay time to pass while the pointer rests on the line.
    run("xdotool mousemove --window \"$(win " + std::string(kMain) + ")\" " +
        std::to_string(line->x() + line->w() / 2) + " " + std::to_string(line->y() + line->h() / 2) + "\nsleep 1.5\n");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (Fl_Tooltip::current() != line && std::chrono::steady_clock::now() < deadline) Fl::wait(0.05);
    EXPECT_EQ(Fl_Tooltip::current(), line);
}

// Runs the label check on every window with buttons: the main dialog, the vote and riddle dialogs,
// and the chooser both as an open chooser and as a save chooser.
TEST_F(MainDialogTest, EveryButtonOfTheDialogsAndChoosersShowsItsLabelWhole) {
    {
        SCOPED_TRACE("main dialog");
        expect_buttons_whole(&dialog);
    }
    {
        SCOPED_TRACE("vote");
        kt::VoteDialog vote;
        expect_buttons_whole(&vote);
    }
    {
        SCOPED_TRACE("riddle");
        // The riddle needs a callback for its texts. This one writes them to the main dialog's
        // status line.
        kt::RiddleDialog riddle([this](const std::string& text) { dialog.set_status(text); });
        expect_buttons_whole(&riddle);
    }
    // The open chooser of Parcourir and the ledger's save chooser.
    for (const bool must_exist : {true, false}) {
        SCOPED_TRACE(must_exist ? "open chooser" : "save chooser");
        kt::FileChooser chooser(kt::ui::ChooserRequest{"Selectione le fichier des batons", "Tous les fichiers", "*",
                                                       files.path().string(), must_exist});
        expect_buttons_whole(&chooser);
    }
}

// Four characters must show as four separate light marks, each at least three pixels wide, while
// the field still holds the real text.
TEST_F(MainDialogTest, PasswordMaskShowsOneBulletACharacterLargeEnoughToCount) {
    Fl_Input* password = field(kt::CONTROL_PASSWORD);
    password->value("abcd");
    // The rectangle inside the field's frame, so that the frame's own pixels never count as marks.
    const kt::ui::Rect inside{password->x() + Fl::box_dx(password->box()), password->y() + Fl::box_dy(password->box()),
                              password->w() - Fl::box_dw(password->box()), password->h() - Fl::box_dh(password->box())};
    const std::vector<unsigned char> rgb = drawn(inside);
    // The light columns of the dark field, in runs: one a bullet, 3 pixels across at least
    // (a face whose bullet is a speck draws 2).
    std::vector<int> runs;
    bool in_run = false;
    for (int x = 0; x < inside.w; ++x) {
        bool light = false;
        // Only the red channel is read. A column counts as light when any pixel in it is above
        // 160, which is far from the field's dark 42.
        for (int y = 0; y < inside.h; ++y) light = light || rgb[3 * (static_cast<std::size_t>(y) * inside.w + x)] > 160;
        // A light column after a dark one starts a new run, and each further light column widens
        // it.
        if (light && !in_run) runs.push_back(0);
        if (light) ++runs.back();
        in_run = light;
    }
    ASSERT_EQ(runs.size(), 4u) << ::testing::PrintToString(runs);
    for (const int width : runs) EXPECT_GE(width, 3) << ::testing::PrintToString(runs);
    EXPECT_EQ(std::string(password->value()), "abcd") << "the text itself is kept";
}

// The chooser's title is set twice: as UTF-8 in _NET_WM_NAME, and in Latin-1 in WM_NAME, where the
// last character, which has no Latin-1 byte, becomes '?'.
TEST_F(MainDialogTest, AChoosersTitleIsUtf8ForNewWindowManagersAndLatin1ForOldOnes) {
    const std::string title = "Selectione le fichier des bâtons où est cryptée ta gloire \xE2\x9C\x93";
    kt::FileChooser chooser(kt::ui::ChooserRequest{title, "Tous les fichiers", "*", "", false});
    chooser.show();
    kt::ui::set_title_properties(&chooser);
    XSync(fl_display, False);
    // Reads a property of the chooser window as raw bytes and reports its type through `type`. The
    // length is given in 32-bit units, so up to 4096 bytes are read. The data is freed before
    // returning.
    const auto property = [&](const char* name, Atom& type) {
        unsigned char* data = nullptr;
        int format = 0;
        unsigned long count = 0, after = 0;
        type = None;
        XGetWindowProperty(fl_display, fl_xid(&chooser), XInternAtom(fl_display, name, False), 0, 1024, False,
                           AnyPropertyType, &type, &format, &count, &after, &data);
        std::string bytes(reinterpret_cast<const char*>(data), count);
        if (data != nullptr) XFree(data);
        return bytes;
    };
    Atom type = None;
    EXPECT_EQ(property("_NET_WM_NAME", type), title);
    EXPECT_EQ(type, XInternAtom(fl_display, "UTF8_STRING", False));
    // The literal is split after \xE9 because a hex escape takes every hex digit that follows, and
    // "\xE9e" would be read as one escape.
    EXPECT_EQ(property("WM_NAME", type),
              "Selectione le fichier des b\xE2tons o\xF9 est crypt\xE9"
              "e ta gloire ?");
    EXPECT_EQ(type, XA_STRING);
    chooser.hide();
}

// Each text wraps to the expected number of lines within 360 pixels. No letter may be lost, and no
// paragraph that wraps may end on a line with a single word.
TEST(MessageBoxText, WrapsEvenlyWithNoLoneLastWord) {
    fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
    constexpr int kWidth = 360;
    const std::pair<std::string, std::size_t> cases[] = {
        {"Mauvaise réponse...", 1},
        {"Bob + 1 bâton pour vous !\nVous avez au total : 3 bâtons !", 2},
        {" Désolé mais ce bouton est en panne veuillez utiliser l'autre bouton ;o)", 2},
        {" Tu croyais pouvoir quitter cette fenêtre sans VOTAI ? et bien désolé mais c'est raté...", 2},
        {" Après plusieurs tentatives il apparait que cliquer sur cette croix se révèle inefficace pour fermer le "
         "programme... Mieux vaut utiliser le bouton 'Quitter' non ?",
         4},
        {"Bien joué vous avez gagné 1 baton !\nSelectionnez maintenant le fichier où est crypté votre nombre de "
         "bâtons... Si vous n'en n'avez pas encore indiquez juste votre surnom il sera stocké dans le fichier créée !",
         5},
    };
    // Spaces and newlines are dropped, so the text and its wrapped lines compare equal wherever
    // the breaks fall.
    auto letters = [](const std::string& text) {
        std::string out;
        for (char c : text) {
            if (c != ' ' && c != '\n') out += c;
        }
        return out;
    };
    for (const auto& [text, count] : cases) {
        SCOPED_TRACE(text);
        const std::vector<std::string> lines = kt::ui::wrap_text(text, kWidth);
        EXPECT_EQ(lines.size(), count);
        std::string joined;
        for (const std::string& line : lines) {
            EXPECT_LE(fl_width(line.c_str()), kWidth) << line;
            joined += line;
        }
        EXPECT_EQ(letters(joined), letters(text)) << "nothing lost";
        // Paragraph by paragraph: a last line of several holds two words at least.
        std::size_t start = 0;
        // Splits the text at newlines. For "ab\ncd", the paragraphs are "ab" and then "cd", after
        // which start is 6, past the length of 5, and the loop ends. npos becomes the text's
        // length through std::min.
        while (start <= text.size()) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            const std::vector<std::string> own = kt::ui::wrap_text(text.substr(start, end - start), kWidth);
            if (own.size() > 1) {
                EXPECT_NE(own.back().find(' '), std::string::npos) << own.back();
            }
            start = end + 1;
        }
    }
}

// A picture made by ktpic, whose password file holds one byte, must match byte for byte the
// picture the dialog makes from the typed "é". The comparison holds only if ktpic's defaults give
// the same settings as the dialog's fields.
TEST_F(MainDialogTest, TypedAccentedPasswordMakesTheSameKeyAsItsWindows1252Byte) {
    std::vector<std::uint8_t> bytes(3000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 29 + i / 11);
    kttest::write_file(files / "secret.bin", bytes);
    // The same file, with a password file holding the single byte E9.
    kttest::TempDir by_ktpic;
    kttest::write_file(by_ktpic / "password", {0xE9, '\n'});
    const kttest::RunResult made =
        kttest::run_command(shell_quote(kttest::ktpic_path()) + " generate --password-file " +
                            shell_quote((by_ktpic / "password").string()) + " -C " +
                            shell_quote(by_ktpic.path().string()) + " " + shell_quote((files / "secret.bin").string()));
    ASSERT_EQ(made.status, 0) << made.err;

    // The file is chosen directly, so the Return below generates without opening a chooser.
    dialog.open_files({(files / "secret.bin").string()});
    run(click_on(kt::CONTROL_PASSWORD) + "typein " + kMain + " 'é'\nkeys " + kMain + " Return\n");
    EXPECT_STREQ(field(kt::CONTROL_PASSWORD)->value(), "\xC3\xA9") << "typed as é";
    EXPECT_EQ(dialog.status(), "Image créée avec succès !");
    ASSERT_TRUE(fs::exists(files / "secret.bin.bmp"));
    EXPECT_EQ(kttest::read_file(files / "secret.bin.bmp"), kttest::read_file(by_ktpic / "secret.bin.bmp"));
}

// With HOME pointing at `files`, a path typed as "~/home file.bin" must resolve there. The folder
// of the chosen file must then lead the recent folders.
TEST_F(MainDialogTest, ChooserTakesAPathInTheHomeFolderAndRemembersItsFolder) {
    kttest::write_file(files / "home file.bin", std::vector<std::uint8_t>(2000, 0x3C));
    const char* saved = std::getenv("HOME");
    const std::string home = saved != nullptr ? saved : "";
    setenv("HOME", files.path().c_str(), 1);
    const std::string chooser = "'^Selectionnez un fichier$'";
    // The single quotes keep the shell from expanding the tilde and from splitting at the space,
    // so the chooser receives both as typed.
    run(std::string("keys ") + kMain + " Return\ntypein " + chooser + " '~/home file.bin'\nkeys " + chooser +
        " Return\ngone " + chooser + "\n");
    // HOME is put back before any assertion. A failing ASSERT returns at once and would otherwise
    // leave the changed value for the tests that follow.
    if (saved != nullptr) setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(dialog.status(), "Image créée avec succès !");
    EXPECT_TRUE(fs::exists(files / "home file.bin.bmp"));
    ASSERT_FALSE(kt::recent_folders().empty());
    EXPECT_EQ(kt::recent_folders().front(), files.path().string());
}

// Adds script pieces for the riddle window. `open` clicks the riddle button and waits for the
// window. `answer` replaces the field's text with a shell-quoted answer and presses Return.
class RiddleTest : public MainDialogTest {
  protected:
    const std::string riddle = "'^Enigme '";
    std::string open() const { return click_on(kt::CONTROL_RIDDLE) + "win " + riddle + " >/dev/null\n"; }
    std::string answer(const std::string& text) const {
        return "keys " + riddle + " ctrl+a BackSpace\ntypein " + riddle + " " + shell_quote(text) + "\nkeys " + riddle +
               " Return\n";
    }
};

// An empty answer brings up a message box titled "...". A joke answer writes to the status line
// and leaves the riddle open until a close request, and each answer has its own text.
TEST_F(RiddleTest, EmptyAnswerWarnsAndJokesOnlyTalkInTheStatusLine) {
    run(open() + "keys " + riddle + " Return\nkeys '^[.][.][.]$' Return\ngone '^[.][.][.]$'\n" + answer("42") +
        "sleep 0.3\npresent " + riddle + "\nclose_request " + riddle + "\ngone " + riddle + "\n");
    EXPECT_EQ(dialog.status(), "Eh oh c'est pas le DUD Quorvat ici !");
    run(open() + answer("HAP") + "sleep 0.3\npresent " + riddle + "\nclose_request " + riddle + "\ngone " + riddle +
        "\n");
    EXPECT_EQ(dialog.status(), "Go R+V :hap:");
}

// " e" with a leading space is refused, while "e" is accepted by a later test. The riddle stays
// open after the refusal and after Escape, and closes only on a close request.
TEST_F(RiddleTest, WrongAnswerKeepsTheRiddleOpen) {
    run(open() + answer(" e") + "keys '^eh non...$' Return\ngone '^eh non...$'\npresent " + riddle + "\nkeys " +
        riddle + " Escape\nsleep 0.3\npresent " + riddle + "\nclose_request " + riddle + "\ngone " + riddle + "\n");
    EXPECT_EQ(dialog.status(), "Echec : Vous n'avez pas reussi à répondre...");
}

// An accepted answer leads through a congratulation box to the ledger chooser. A new file named
// Bob is created, holding the player name Bob and one entry with the answer as typed. Answering
// the same riddle again with that ledger gives no second baton and leaves the file unchanged.
TEST_F(RiddleTest, AcceptedAnswerCreatesANewLedgerNamedAfterTheChosenFile) {
    const std::string chooser = "'^Selectione le fichier des batons'";
    run(open() + answer("LA LETTRE E") + "keys '^Contragulations !$' Return\ntypein " + chooser + " " +
        shell_quote((files / "Bob").string()) + "\nkeys " + chooser + " Return\ngone " + chooser +
        "\nkeys '^Contragulations !$' Return\ngone " + riddle + "\n");
    EXPECT_EQ(dialog.status(), "Bien joué vous avez gagné 1 bâton !");
    kt::BatonLedger ledger;
    std::FILE* file = std::fopen((files / "Bob").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(kt::read_baton_ledger(file, ledger), kt::RESULT_OK);
    std::fclose(file);
    EXPECT_EQ(ledger.player_name, "Bob");
    ASSERT_EQ(ledger.entries.size(), 1u);
    EXPECT_EQ(ledger.entries[0].answer, "LA LETTRE E");  // as typed, capitals kept

    // The same riddle again with the same ledger: one baton only, the file unchanged.
    const auto before = kttest::read_file(files / "Bob");
    run(open() + answer("e") + "keys '^Contragulations !$' Return\ntypein " + chooser + " " +
        shell_quote((files / "Bob").string()) + "\nkeys " + chooser + " Return\ngone " + riddle + "\n");
    EXPECT_EQ(dialog.status(), "Désolé seul 1 bâton par énigme est autorisé...");
    EXPECT_EQ(kttest::read_file(files / "Bob"), before);
}

// Cancelling the ledger chooser still closes the riddle with the winning text and creates no file.
TEST_F(RiddleTest, CancelledLedgerChooserClosesTheRiddleWithTheWinningText) {
    const std::string chooser = "'^Selectione le fichier des batons'";
    run(open() + answer("the elder scrolls: arena") + "keys '^Contragulations !$' Return\nkeys " + chooser +
        " Escape\ngone " + riddle + "\n");
    EXPECT_EQ(dialog.status(), "Bien joué vous avez gagné 1 bâton !");
    EXPECT_TRUE(kttest::list_dir(files.path()).empty());
}

// Two Tabs from where the riddle puts the focus reach the button pressed here. It closes the
// riddle after writing its text.
TEST_F(RiddleTest, LolLeavesItsTextAndClosesTheRiddle) {
    run(open() + "keys " + riddle + " Tab Tab space\ngone " + riddle + "\n");
    EXPECT_EQ(dialog.status(), "C'est tout ? pas de réponse plus constructive ?");
}

// The program's own chooser and its keys, shown on its own and driven one step at a time.
class OwnChooserTest : public ::testing::Test {
  protected:
    kttest::TempDir folder;
    std::unique_ptr<kt::FileChooser> chooser;
    const std::string title = "'^Choisir un essai$'";

    // The start path sets both the folder and the name in the field: folder/"x" opens `folder`
    // with "x" typed, and folder/"" opens it with no name.
    void open(const fs::path& start) {
        chooser = std::make_unique<kt::FileChooser>(
            kt::ui::ChooserRequest{"Choisir un essai", "Tous les fichiers", "*", start.string(), true});
        chooser->show();
        Fl::flush();
    }
    void step(const std::string& body) {
        const kttest::ScriptResult result = kttest::run_script_pumping(body);
        EXPECT_EQ(result.status, 0) << result.output;
    }
    void keys(const std::string& names) { step("keys " + title + " " + names + "\n"); }
    // Folders are listed with a trailing slash, so callers look for ".config/" rather than
    // ".config".
    bool listed(const std::string& name) const {
        const std::vector<std::string> names = chooser->listed_names();
        return std::find(names.begin(), names.end(), name) != names.end();
    }
};

// Ctrl+H shows the dot files and folders, whether the focus is in the name field or in the list.
// Pressing it again hides them.
TEST_F(OwnChooserTest, DotFilesStayHiddenUntilCtrlHFromTheFieldOrTheList) {
    fs::create_directories(folder / ".config");
    kttest::write_file(folder / ".hidden", {1});
    kttest::write_file(folder / "shown.txt", {1});
    open(folder / "x");
    EXPECT_TRUE(listed("shown.txt"));
    EXPECT_FALSE(listed(".hidden") || listed(".config/"));
    keys("ctrl+h");
    EXPECT_TRUE(chooser->showing_hidden());
    EXPECT_TRUE(listed(".hidden") && listed(".config/") && listed("shown.txt"));
    EXPECT_EQ(chooser->typed_name(), "x") << "Ctrl+H is no Backspace in the name field";
    keys("shift+Tab ctrl+h");  // from the list
    EXPECT_FALSE(chooser->showing_hidden());
    EXPECT_FALSE(listed(".hidden") || listed(".config/"));
}

// Letters typed on the list select the first entry they begin, ignoring accents and case. Each
// step opens with a pause of more than a second, so every step starts a new search.
TEST_F(OwnChooserTest, LettersTypedOnTheListSelectTheFirstNameTheyBeginAsRead) {
    for (const char* name : {"alpha.txt", "Beta2.bin", "beta9", "beta10", "\xC3\x89t\xC3\xA9.txt"}) {
        kttest::write_file(folder / name, {1});
    }
    // Appending an empty path leaves a trailing separator, so the chooser opens `folder` with an
    // empty name field.
    open(folder / "");
    struct Step {
        std::string keys;
        std::string selected;
    };
    // A pause longer than a second starts a new name.
    const Step steps[] = {
        {"shift+Tab e t", "\xC3\x89t\xC3\xA9.txt"},  // Été: accents and capitals aside
        {"b e t a 1", "beta10"},                     // by the letters typed so far, not the first
        {"b", "Beta2.bin"},                          //
    };
    // Every selection also fills the name field with the selected name.
    for (const Step& s : steps) {
        step("sleep 1.2\nkeys " + title + " " + s.keys + "\n");
        EXPECT_EQ(chooser->selected_name(), s.selected) << s.keys;
        EXPECT_EQ(chooser->typed_name(), s.selected) << s.keys;
    }
    // A path begins in the name field.
    step("sleep 1.2\nkeys " + title + " slash t\n");
    EXPECT_EQ(chooser->typed_name(), "/t");
}

// Alt+Up opens the parent folder and selects the folder just left, from the name field and from
// the list alike.
TEST_F(OwnChooserTest, AltUpOpensTheParentWithTheFolderLeftSelected) {
    fs::create_directories(folder / "sub" / "inner");
    open(folder / "sub" / "inner" / "x");
    EXPECT_EQ(chooser->folder(), (folder / "sub" / "inner").string());
    keys("alt+Up");
    EXPECT_EQ(chooser->folder(), (folder / "sub").string());
    EXPECT_EQ(chooser->selected_name(), "inner/");
    keys("shift+Tab alt+Up");  // from the list too
    EXPECT_EQ(chooser->folder(), folder.path().string());
    EXPECT_EQ(chooser->selected_name(), "sub/");
}

TEST_F(OwnChooserTest, TabCompletesTheTypedPathAndShowsTheNamesThatFit) {
    fs::create_directories(folder / "music");
    fs::create_directories(folder / "sub" / "documents");
    kttest::write_file(folder / "sub" / "donnees.bin", {1});
    open(folder / "");
    step("typein " + title + " mu\nkeys " + title + " Tab\n");
    EXPECT_EQ(chooser->typed_name(), "music/");
    // Several names fit: the list opens their folder with the first of them selected, and the
    // field keeps the focus.
    step("keys " + title + " ctrl+a BackSpace\ntypein " + title + " sub/d\nkeys " + title + " Tab\ntypein " + title +
         " o\n");
    EXPECT_EQ(chooser->folder(), (folder / "sub").string());
    EXPECT_EQ(chooser->selected_name(), "documents/");
    EXPECT_EQ(chooser->typed_name(), "sub/doo");
}

// The chooser offers only recorded folders that still exist. After a file is chosen, its folder
// leads the stored list, which still keeps the vanished folder, and the list names the program as
// an application.
TEST_F(OwnChooserTest, RecentFoldersComeFromTheDesktopsListAndAChosenFileJoinsIt) {
    kttest::TempDir data;
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string previous = saved != nullptr ? saved : "";
    // A private data folder for this test only, so the list written below starts empty.
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    // As an earlier run or another program left it: one folder that exists, one that is gone.
    fs::create_directories(folder / "earlier");
    // The existing folder's entry is modified earlier than the vanished one's, which decides their
    // order in the stored list.
    std::ofstream(data / "recently-used.xbel")
        << "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\">\n"
           "<bookmark href=\"" +
               kt::file_address((folder / "earlier" / "a.txt").string()) +
               "\" modified=\"2026-01-01T00:00:00Z\"/>\n"
               "<bookmark href=\"file:///gone/folder/b.txt\" modified=\"2026-01-02T00:00:00Z\"/>\n</xbel>\n";
    open(folder / "");
    const std::vector<std::string>& offered = chooser->recent();
    EXPECT_NE(std::find(offered.begin(), offered.end(), (folder / "earlier").string()), offered.end());
    EXPECT_EQ(std::find(offered.begin(), offered.end(), "/gone/folder"), offered.end());
    chooser->hide();

    // A file chosen now leads the list, for the next run and for the desktop.
    fs::create_directories(folder / "now");
    kttest::write_file(folder / "now" / "c.bin", {1});
    std::optional<std::string> answer;
    // choose_file is called from a timeout, so it starts inside the event handling that `step`
    // keeps going. It is then driven by the script and stores its result in `answer`.
    Fl::add_timeout(
        0.0,
        [](void* out) {
            *static_cast<std::optional<std::string>*>(out) =
                kt::ui::choose_file({"Choisir un essai", "Tous les fichiers", "*", "", true});
        },
        &answer);
    step("typein " + title + " " + shell_quote((folder / "now" / "c.bin").string()) + "\nkeys " + title +
         " Return\ngone " + title + "\n");
    EXPECT_EQ(answer, (folder / "now" / "c.bin").string());
    // Most recent first: the folder just chosen, then the vanished folder (modified later), then
    // the earlier one.
    EXPECT_EQ(kt::read_recent_folders(8),
              (std::vector<std::string>{(folder / "now").string(), "/gone/folder", (folder / "earlier").string()}));
    const std::vector<std::uint8_t> bytes = kttest::read_file(data / "recently-used.xbel");
    const std::string list(bytes.begin(), bytes.end());
    EXPECT_NE(list.find("<bookmark:application name=\"ktpicture\" exec=\"&apos;ktpicture %u&apos;\""),
              std::string::npos)
        << list;
    // Put back only at the end, after every assertion; an ASSERT that fails above returns before
    // this line.
    if (saved != nullptr) setenv("XDG_DATA_HOME", previous.c_str(), 1);
}

}  // namespace
