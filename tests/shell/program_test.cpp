// ktpicture as a person starts it: its own process on a virtual X server, with the panel and
// the music, driven from outside, and without any display at all.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "tests/shell/x_session.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kttest::shell_quote;

constexpr const char* kMain = "'^KT Picture$'";

class Ktpicture : public ::testing::Test {
  protected:
    kttest::TempDir start;  // where the program starts
    kttest::TempDir files;
    kttest::TempDir data;  // the desktop's data folder, for the list of recently used files
    std::unique_ptr<kttest::VirtualDisplay> display;

    void SetUp() override {
        display = std::make_unique<kttest::VirtualDisplay>();
        ASSERT_TRUE(display->running()) << "Xvfb did not start";
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("KT_CLOSE_REQUEST", CLOSE_REQUEST_PROGRAM, 1);
        setenv("KT_DROP_FILES", DROP_FILES_PROGRAM, 1);
        // The program's own chooser, and a list of recently used files of the test's own.
        setenv("KTPICTURE_CHOOSER", "own", 1);
        setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    }

    std::unique_ptr<kttest::Program> launch(const std::vector<std::string>& arguments = {}) {
        std::vector<std::string> argv{KTPICTURE_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return std::make_unique<kttest::Program>(argv, start.path().string(), (start / "ktpicture").string());
    }

    // Pictures of a 9000-byte text file cut into parts by the picture size, made by ktpic in
    // `files`; the file itself is moved aside as original.txt.
    std::vector<std::string> parted_pictures() {
        kttest::write_file(files / "notes.txt", std::vector<std::uint8_t>(9000, 'k'));
        const kttest::RunResult made =
            kttest::run_command(shell_quote(kttest::ktpic_path()) + " generate -W 64 -H 32 -C " +
                                shell_quote(files.path().string()) + " " + shell_quote((files / "notes.txt").string()));
        EXPECT_EQ(made.status, 0) << made.err;
        fs::rename(files / "notes.txt", files / "original.txt");
        std::vector<std::string> pictures;
        for (const std::string& name : kttest::list_dir(files.path())) {
            if (name.ends_with(".bmp")) pictures.push_back((files / name).string());
        }
        EXPECT_GE(pictures.size(), 2u);
        return pictures;
    }

    std::string read_text(const std::string& name) {
        const auto bytes = kttest::read_file(start / name);
        return std::string(bytes.begin(), bytes.end());
    }
};

TEST_F(Ktpicture, StartsShowsItsTitleAndQuitEndsItWithStatus173) {
    auto program = launch();
    // The focus starts on the file field; one step back is the Quit button.
    const kttest::ScriptResult script =
        kttest::run_script(std::string("win ") + kMain + " >/dev/null\nkeys " + kMain + " shift+Tab space\n");
    EXPECT_EQ(script.status, 0) << script.output;
    EXPECT_EQ(program->wait(10), 57005 & 0xFF);
    EXPECT_EQ(read_text("ktpicture.err"), "");
}

TEST_F(Ktpicture, QuitWhileTheVoteDialogIsOpenEndsBoth) {
    auto program = launch();
    // From the file field, three steps back is the heroes' button; once the vote dialog is
    // open, the main dialog still takes keys: two steps on from that button is Quit.
    const kttest::ScriptResult script = kttest::run_script(std::string("keys ") + kMain +
                                                           " shift+Tab shift+Tab shift+Tab space\nwin '^Votez' "
                                                           ">/dev/null\nkeys " +
                                                           kMain + " Tab Tab space\n");
    EXPECT_EQ(script.status, 0) << script.output;
    EXPECT_EQ(program->wait(10), 173);
}

TEST_F(Ktpicture, CloseRequestToThePanelEndsTheProgram) {
    auto program = launch();
    // The panel is the dialog's one child window.
    const kttest::ScriptResult script = kttest::run_script(
        std::string("panel=$(child \"$(win ") + kMain + ")\")\n[ -n \"$panel\" ]\n\"$KT_CLOSE_REQUEST\" \"$panel\"\n");
    EXPECT_EQ(script.status, 0) << script.output;
    EXPECT_EQ(program->wait(10), 173);
}

TEST_F(Ktpicture, AClickOnThePanelsEdgeOpensTheVoteDialogAndOneOnThePanelDoesNot) {
    auto program = launch();
    // The panel stands one pixel inside its host; the host's edge around it takes the click.
    const kttest::ScriptResult script = kttest::run_script(
        std::string("main=$(win ") + kMain +
        ")\npanel=$(child \"$main\")\n[ -n \"$panel\" ]\n"
        "x=$(xwininfo -id \"$panel\" | awk '/Relative upper-left X/ { print $4 }')\n"
        "y=$(xwininfo -id \"$panel\" | awk '/Relative upper-left Y/ { print $4 }')\n"
        "click " +
        kMain +
        " $((x + 20)) $((y + 20))\nsleep 0.5\n"
        "! xdotool search --onlyvisible --name '^Votez' >/dev/null || { echo 'the panel opened the vote'; exit 1; }\n"
        "click " +
        kMain +
        " $((x - 1)) $((y + 20))\nwin '^Votez' >/dev/null\n"
        "keys '^Votez' Return\nkeys '^Merci !$' Return\ngone '^Votez'\n");
    EXPECT_EQ(script.status, 0) << script.output;
    program.reset();
}

TEST_F(Ktpicture, TypedPathIsGeneratedNextToItsFileAndCloseRequestsAreRefused) {
    kttest::write_file(files / "photo.raw", std::vector<std::uint8_t>(4000, 0x5A));
    auto program = launch();
    const std::string chooser = "'^Selectionnez un fichier$'";
    const kttest::ScriptResult script = kttest::run_script(
        std::string("keys ") + kMain + " Return\ntypein " + chooser + " " +
        shell_quote((files / "photo.raw").string()) + "\nkeys " + chooser + " Return\ngone " + chooser +
        "\nfor _ in $(seq 100); do [ -e " + shell_quote((files / "photo.raw.bmp").string()) +
        " ] && break; sleep 0.05; done\n"
        // The window manager's close request and Escape leave the program running.
        "close_request " +
        kMain + "\nkeys '^Echec !$' Return\ngone '^Echec !$'\nkeys " + kMain + " Escape\nsleep 0.3\npresent " + kMain +
        "\nkeys " + kMain + " shift+Tab space\n");
    EXPECT_EQ(script.status, 0) << script.output;
    EXPECT_EQ(program->wait(10), 173);
    EXPECT_TRUE(fs::exists(files / "photo.raw.bmp"));
    EXPECT_EQ(kttest::list_dir(start.path()), (std::vector<std::string>{"ktpicture.err", "ktpicture.out"}));
    // The driver's report on standard output.
    EXPECT_NE(read_text("ktpicture.out").find("Writing photo.raw.bmp"), std::string::npos);
}

TEST_F(Ktpicture, KeepsNoSettingsFileOfTheToolkit) {
    kttest::TempDir home;
    const char* saved = std::getenv("HOME");
    const std::string previous = saved != nullptr ? saved : "";
    setenv("HOME", home.path().c_str(), 1);
    auto program = launch();
    // The chooser opened and cancelled, the focus walked round the dialog, then Quit.
    const std::string chooser = "'^Selectionnez un fichier$'";
    const kttest::ScriptResult script =
        kttest::run_script(std::string("keys ") + kMain + " Return\nwin " + chooser + " >/dev/null\nkeys " + chooser +
                           " Tab Tab Escape\ngone " + chooser + "\nkeys " + kMain + " Tab Tab Tab Tab\nkeys " + kMain +
                           " shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab space\n");
    if (saved != nullptr) setenv("HOME", previous.c_str(), 1);
    EXPECT_EQ(script.status, 0) << script.output;
    EXPECT_EQ(program->wait(10), 173);
    EXPECT_TRUE(kttest::list_dir(home.path()).empty()) << ::testing::PrintToString(kttest::list_dir(home.path()));
}

TEST_F(Ktpicture, PicturesDroppedWithThePanelRunningGiveTheirFileBack) {
    // A file cut into parts by the picture size, one picture each: all of them must be read.
    const std::vector<std::string> pictures = parted_pictures();
    ASSERT_GE(pictures.size(), 2u);
    auto program = launch();
    std::string drop = std::string("\"$KT_DROP_FILES\" \"$(win ") + kMain + ")\"";
    for (const std::string& picture : pictures) {
        drop += ' ';
        drop += shell_quote(picture);
    }
    // The extraction runs beside the window, and Quit would stop it: Quit once the file is back.
    const kttest::ScriptResult script =
        kttest::run_script(drop + "\nfor _ in $(seq 200); do [ -e " + shell_quote((files / "notes.txt").string()) +
                           " ] && break; sleep 0.05; done\nkeys " + kMain + " shift+Tab space\n");
    EXPECT_EQ(script.status, 0) << script.output;
    EXPECT_EQ(program->wait(10), 173);
    ASSERT_TRUE(fs::exists(files / "notes.txt"));
    EXPECT_EQ(kttest::read_file(files / "notes.txt"), kttest::read_file(files / "original.txt"));
}

TEST_F(Ktpicture, PicturesNamedOnTheCommandLineGiveTheirFileBack) {
    const std::vector<std::string> pictures = parted_pictures();
    ASSERT_GE(pictures.size(), 2u);
    auto program = launch(pictures);
    const kttest::ScriptResult script =
        kttest::run_script("for _ in $(seq 200); do [ -e " + shell_quote((files / "notes.txt").string()) +
                           " ] && break; sleep 0.05; done\nkeys " + kMain + " shift+Tab space\n");
    EXPECT_EQ(script.status, 0) << script.output;
    EXPECT_EQ(program->wait(10), 173);
    ASSERT_TRUE(fs::exists(files / "notes.txt"));
    EXPECT_EQ(kttest::read_file(files / "notes.txt"), kttest::read_file(files / "original.txt"));
}

TEST_F(Ktpicture, AnyOtherFileNamedOnTheCommandLineIsChosenAndEnterMakesItsPicture) {
    kttest::write_file(files / "photo.raw", std::vector<std::uint8_t>(4000, 0x5A));
    // Named as a file manager's "Open with" names it, or relative to where the program starts.
    fs::create_directory(start / "here");
    kttest::write_file(start / "here" / "local.raw", std::vector<std::uint8_t>(3000, 0x33));
    for (const std::string& name : {(files / "photo.raw").string(), std::string("here/local.raw")}) {
        SCOPED_TRACE(name);
        fs::path picture = name.front() == '/' ? fs::path(name) : start / name;
        picture += ".bmp";
        auto program = launch({name});
        // Enter in the file field, where the focus starts: Generate, with no chooser.
        const kttest::ScriptResult script = kttest::run_script(
            std::string("keys ") + kMain + " Return\nfor _ in $(seq 100); do [ -e " + shell_quote(picture.string()) +
            " ] && break; sleep 0.05; done\n"
            "! xdotool search --onlyvisible --name '^Selectionnez' >/dev/null || { echo 'a chooser opened'; exit 1; }\n"
            "keys " +
            kMain + " shift+Tab space\n");
        EXPECT_EQ(script.status, 0) << script.output;
        EXPECT_EQ(program->wait(10), 173);
        EXPECT_TRUE(fs::exists(picture));
    }
}

TEST_F(Ktpicture, GenerateKeepsThePanelDrawingAndTellsItsProgressAndQuitDuringItLeavesNoPicture) {
    // A file that arrives through a named pipe, 3000 bytes every 20 ms for as long as it is
    // read: its generation lasts until Quit. Limits of 40 x 40 make a picture of every part.
    const fs::path stream = files / "stream.bin";
    ASSERT_EQ(mkfifo(stream.c_str(), 0600), 0);
    auto program = launch();
    const std::string chooser = "'^Selectionnez un fichier$'";
    const std::string dir = shell_quote(files.path().string());
    const std::string shots = shell_quote(start.path().string());
    const kttest::ScriptResult script = kttest::run_script(
        std::string("main=$(win ") + kMain +
        ")\npanel=$(child \"$main\")\n[ -n \"$panel\" ]\n"
        "( while :; do head -c 3000 /dev/zero | tr '\\0' k; sleep 0.02; done ) > " +
        shell_quote(stream.string()) +
        " &\nwriter=$!\n"
        // From the file field: the two limits, then Enter, which asks for the file.
        "keys " +
        kMain + " Tab Tab ctrl+a BackSpace 4 0 Tab ctrl+a BackSpace 4 0 Return\ntypein " + chooser + " " +
        shell_quote(stream.string()) + "\nkeys " + chooser + " Return\ngone " + chooser +
        "\n"
        // The pictures written so far: unnamed files in the folder until the run ends.
        "count() { ls -l /proc/[0-9]*/fd 2>/dev/null | grep -c -- \"-> \"" +
        dir +
        "\"/#\" || true; }\n"
        "for _ in $(seq 200); do [ \"$(count)\" -ge 2 ] && break; sleep 0.05; done\n"
        // The panel and the status line, twice, half a second apart, while pictures are made.
        "W=$(xwininfo -id \"$main\" | awk '/Width:/ { print $2 }')\n"
        "H=$(xwininfo -id \"$main\" | awk '/Height:/ { print $2 }')\n"
        "status=\"$((W * 170 / 180))x$((H * 10 / 235))+$((W * 5 / 180))+$((H * 205 / 235))\"\n"
        "shoot() { import -silent -window \"$panel\" -depth 8 rgb:" +
        shots + "/panel$1.rgb; import -silent -window \"$main\" -crop \"$status\" -depth 8 rgb:" + shots +
        "/status$1.rgb; }\n"
        "before=$(count)\nshoot 1\nsleep 0.5\nshoot 2\nafter=$(count)\n"
        "[ \"$after\" -gt \"$before\" ] || { echo \"no picture made between the shots: $before $after\"; exit 1; }\n"
        "! cmp -s " +
        shots + "/panel1.rgb " + shots + "/panel2.rgb || { echo 'the panel stood still'; exit 1; }\n! cmp -s " + shots +
        "/status1.rgb " + shots +
        "/status2.rgb || { echo 'the status line stood still'; exit 1; }\n"
        "rm -f " +
        shots +
        "/*.rgb\n"
        // Quit, at the middle of its button: the pipe's writer ends when the program does.
        "click " +
        kMain + " $((W * 32 / 180)) $((H * 226 / 235))\nwait \"$writer\" || true\n");
    EXPECT_EQ(script.status, 0) << script.output;
    EXPECT_EQ(program->wait(10), 173);
    EXPECT_EQ(kttest::list_dir(files.path()), std::vector<std::string>{"stream.bin"})
        << "no picture, no temporary file";
    EXPECT_NE(read_text("ktpicture.out").find("Writing stream.bin1.bmp"), std::string::npos) << "pictures were made";
    EXPECT_EQ(read_text("ktpicture.err"), "");
}

TEST_F(Ktpicture, UnderAWindowManagerItIsInTheTaskBarAndItsSideDialogsStayAboveIt) {
    const kttest::RunResult found = kttest::run_command("command -v openbox");
    if (found.status != 0) GTEST_SKIP() << "openbox is not installed (scripts/deps.sh test installs it)";
    std::string openbox = found.out;
    while (!openbox.empty() && openbox.back() == '\n') openbox.pop_back();
    kttest::Program window_manager({openbox}, start.path().string(), (start / "openbox").string());
    auto program = launch();
    const std::string vote = "'^Votez DUD KT271 !!!$'";
    const kttest::ScriptResult script = kttest::run_script(
        std::string("main=$(win ") + kMain +
        ")\nm=$(printf '0x%x' \"$main\")\n"
        // Managed, so in the list of windows that task bars and switchers show, and not left out.
        "for _ in $(seq 100); do xprop -root _NET_CLIENT_LIST | grep \"$m\" >/dev/null && break; sleep 0.05; done\n"
        "xprop -root _NET_CLIENT_LIST | grep \"$m\" >/dev/null || { echo 'not managed'; exit 1; }\n"
        "if xprop -id \"$main\" _NET_WM_STATE | grep SKIP_TASKBAR >/dev/null; then echo 'left out of the task "
        "bar'; exit 1; fi\n"
        // The vote dialog, then the main dialog brought forward: the vote dialog stays above it.
        "keys " +
        kMain + " shift+Tab shift+Tab shift+Tab space\nv=$(printf '0x%x' \"$(win " + vote +
        ")\")\n"
        // The window manager restacks in its own time: the order is read until it settles, for
        // as long as a loaded machine may need.
        "xdotool windowactivate --sync \"$main\"\n"
        "for _ in $(seq 100); do\n"
        "  sleep 0.05\n"
        "  order=$(xprop -root _NET_CLIENT_LIST_STACKING | grep -o '0x[0-9a-f]*')\n"
        "  below=$(echo \"$order\" | grep -n \"^$m$\" | cut -d: -f1)\n"
        "  above=$(echo \"$order\" | grep -n \"^$v$\" | cut -d: -f1)\n"
        "  [ -n \"$above\" ] && [ -n \"$below\" ] && [ \"$above\" -gt \"$below\" ] && break\n"
        "done\n"
        "[ -n \"$above\" ] && [ -n \"$below\" ] && [ \"$above\" -gt \"$below\" ] || "
        "{ echo \"the vote dialog fell behind: $order\"; exit 1; }\n"
        "keys " +
        vote + " Return\nkeys '^Merci !$' Return\ngone " + vote +
        // From the heroes' button, two steps on is Quit.
        "\nkeys " + kMain + " Tab Tab space\n");
    EXPECT_EQ(script.status, 0) << script.output;
    EXPECT_EQ(program->wait(10), 173);
}

TEST(KtpictureHelp, ListsEveryOption) {
    const kttest::RunResult help = kttest::run_command(shell_quote(KTPICTURE_PROGRAM) + " --help");
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"FILE", "--help", "-h,", "--version", "--own-chooser", "KTPICTURE_CHOOSER=own",
                               "--frames N", "--seconds S", "--  "}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option << " in\n" << help.out;
    }
    const kttest::RunResult version = kttest::run_command(shell_quote(KTPICTURE_PROGRAM) + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("ktpicture ", 0), 0u) << version.out;
}

TEST(KtpictureUsage, WrongOptionsAreUsageErrorsThatNameThem) {
    const std::pair<const char*, const char*> cases[] = {
        {"--frames", "'--frames'"},
        {"--frames 0", "'0'"},
        {"--frames=12x", "'12x'"},
        {"--seconds -1", "'-1'"},
        {"--bogus", "'--bogus'"},
        {"-x", "'-x'"},
        {"--own-chooser --frames", "'--frames'"},
    };
    for (const auto& [arguments, named] : cases) {
        const kttest::RunResult run = kttest::run_command(shell_quote(KTPICTURE_PROGRAM) + " " + arguments);
        EXPECT_EQ(run.status, 2) << arguments;
        EXPECT_NE(run.err.find(named), std::string::npos) << arguments << ": " << run.err;
        EXPECT_NE(run.err.find("usage: ktpicture"), std::string::npos) << arguments;
    }
}

TEST(KtpictureWithoutDisplay, SaysSoAndNamesKtpic) {
    kttest::TempDir dir;
    const kttest::RunResult run = kttest::run_command(std::string("DISPLAY= ") + shell_quote(KTPICTURE_PROGRAM));
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("display"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("ktpic "), std::string::npos) << run.err;
}

}  // namespace
