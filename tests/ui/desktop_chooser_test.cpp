// The desktop's choosers before ours: a stand-in portal on a private session bus, stand-in
// zenity and kdialog programs on PATH that write down their arguments, and the program's own
// chooser when none of them answers or the setting asks for it.
#include "ui/desktop_chooser.h"

#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/x.H>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "tests/shell/x_session.h"
#include "tests/support/bytes.h"
#include "tests/support/temp_dir.h"
#include "xdg/recently_used.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

// Waits up to 10 s for a file to hold `mark`; its text.
std::string wait_for(const fs::path& path, const std::string& mark) {
    for (int i = 0; i < 200; ++i) {
        const std::string text = slurp(path);
        if (text.find(mark) != std::string::npos) return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return slurp(path);
}

const auto* const environment = ::testing::AddGlobalTestEnvironment(new kttest::FltkDisplay);

// A session of its own for each test: a private bus (no portal on it until one is started),
// PATH holding only the test's stand-in programs before the system's tools, and a list of
// recently used files of its own.
class DesktopChooserTest : public ::testing::Test {
  protected:
    kttest::TempDir work;
    fs::path bin = work / "bin";
    fs::path files = work / "files";
    Fl_Double_Window parent{200, 100, "parent"};
    std::unique_ptr<kttest::Program> bus;
    std::unique_ptr<kttest::Program> portal;
    std::string saved_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";

    void SetUp() override {
        fs::create_directories(bin);
        fs::create_directories(files);
        setenv("PATH", (bin.string() + ":" + saved_path).c_str(), 1);
        setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
        unsetenv("KTPICTURE_CHOOSER");
        kt::ui::forget_failed_choosers();
        start_bus();
        parent.show();
        Fl::flush();
    }
    void TearDown() override {
        setenv("PATH", saved_path.c_str(), 1);
        portal.reset();
        bus.reset();
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    void start_bus() {
        // A session bus with no service folders: nothing is started on demand, so a portal
        // answers only when the test starts one.
        std::ofstream(work / "bus.conf")
            << "<busconfig>\n<type>session</type>\n<listen>unix:dir=" << work.path().string()
            << "</listen>\n<auth>EXTERNAL</auth>\n<policy context=\"default\">\n"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/>\n<allow eavesdrop=\"true\"/>\n"
               "<allow own=\"*\"/>\n</policy>\n</busconfig>\n";
        bus = std::make_unique<kttest::Program>(
            std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + (work / "bus.conf").string(),
                                     "--nofork", "--print-address=1"},
            work.path().string(), (work / "bus").string());
        std::string address = wait_for(work / "bus.out", "\n");
        address = address.substr(0, address.find('\n'));
        ASSERT_FALSE(address.empty()) << "dbus-daemon did not start";
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }

    void start_portal(const std::string& answer, int delay_ms = 0) {
        portal = std::make_unique<kttest::Program>(
            std::vector<std::string>{STAND_IN_PORTAL, (work / "portal.log").string(), answer, std::to_string(delay_ms)},
            work.path().string(), (work / "portal").string());
        ASSERT_NE(wait_for(work / "portal.out", "ready").find("ready"), std::string::npos)
            << slurp(work / "portal.err");
    }

    // A stand-in chooser program: it writes its arguments, one a line, to NAME.args, prints
    // `answer` and ends with `status`.
    void stand_in(const std::string& name, const std::string& answer, int status) {
        const fs::path script = bin / name;
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                              << (work / (name + ".args")).string() << "'\nprintf '%s\\n' "
                              << kttest::shell_quote(answer) << "\nexit " << status << "\n";
        fs::permissions(script, fs::perms::owner_all);
    }

    std::string args_of(const std::string& name) { return slurp(work / (name + ".args")); }

    kt::ui::ChooserRequest open_request() {
        return {"Selectionnez un fichier", "Tous les fichiers", "*", (files / "start.bin").string(), true, &parent};
    }
    kt::ui::ChooserRequest save_request() {
        return {
            "Selectione le fichier des batons", "Fichier des batons", "*", (files / "Bob").string(), false, &parent};
    }

    std::string parent_hex() const {
        char text[32];
        std::snprintf(text, sizeof text, "x11:%lx", static_cast<unsigned long>(fl_xid(&parent)));
        return text;
    }
};

TEST_F(DesktopChooserTest, PortalAnswersWithTheWindowAsParentWhileTheLoopGoesOn) {
    stand_in("zenity", "/never/asked", 0);
    const std::string chosen = (files / "été photo.png").string();
    start_portal(chosen, 400);
    // A timer of the program's loop that must fire while the portal takes its time.
    bool ticked = false;
    Fl::add_timeout(
        0.1, [](void* flag) { *static_cast<bool*>(flag) = true; }, &ticked);

    EXPECT_EQ(kt::ui::choose_file(open_request()), chosen);
    EXPECT_TRUE(ticked) << "the loop stood still while the portal chose";
    const std::string log = slurp(work / "portal.log");
    EXPECT_NE(log.find("OpenFile parent=" + parent_hex() + " title=Selectionnez un fichier handle_token=ktpicture_"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" modal=true accept_label=Ouvrir filters=<a(sa(us))> current_filter=<(sa(us))> current_folder=" +
                       files.string() + "\\0\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Response 0 on /org/freedesktop/portal/desktop/request/"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(work / "zenity.args"));
    // The chosen file joins the desktop's recently used files.
    EXPECT_EQ(kt::read_recent_folders(8), std::vector<std::string>{files.string()});
}

TEST_F(DesktopChooserTest, PortalCancelIsTheAnswerAndSaveOffersTheName) {
    stand_in("zenity", "/never/asked", 0);
    start_portal("cancel");
    EXPECT_EQ(kt::ui::choose_file(save_request()), std::nullopt);
    const std::string log = slurp(work / "portal.log");
    EXPECT_NE(log.find("SaveFile parent=" + parent_hex() + " title=Selectione le fichier des batons"),
              std::string::npos);
    EXPECT_NE(log.find(" accept_label=Enregistrer "), std::string::npos) << log;
    EXPECT_NE(log.find(" current_name=Bob"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(work / "zenity.args")) << "a cancel is an answer: no other chooser is asked";
}

TEST_F(DesktopChooserTest, APortalThatFailsLeavesItToZenityForTheRestOfTheRun) {
    for (const char* failure : {"error", "end"}) {
        SCOPED_TRACE(failure);
        kt::ui::forget_failed_choosers();
        fs::remove(work / "portal.log");
        start_portal(failure);
        const std::string chosen = (files / "from zenity.bin").string();
        stand_in("zenity", chosen, 0);
        EXPECT_EQ(kt::ui::choose_file(open_request()), chosen);
        EXPECT_EQ(kt::ui::choose_file(open_request()), chosen);
        const std::string log = slurp(work / "portal.log");
        EXPECT_EQ(log.find("OpenFile"), log.rfind("OpenFile")) << "the portal is asked once: " << log;
        portal.reset();
    }
}

TEST_F(DesktopChooserTest, ZenityAndKdialogGetTheirArgumentsAndAnswerWithTheirStatus) {
    const std::string xid = std::to_string(static_cast<unsigned long>(fl_xid(&parent)));
    // No portal on the bus: zenity answers; a cancel (status 1) is a cancel.
    stand_in("zenity", "", 1);
    EXPECT_EQ(kt::ui::choose_file(open_request()), std::nullopt);
    EXPECT_EQ(args_of("zenity"), "--file-selection\n--title=Selectionnez un fichier\n--filename=" +
                                     (files / "start.bin").string() + "\n--file-filter=Tous les fichiers | *\n");
    stand_in("zenity", (files / "Bob").string(), 0);
    EXPECT_EQ(kt::ui::choose_file(save_request()), (files / "Bob").string());
    EXPECT_EQ(args_of("zenity"), "--file-selection\n--title=Selectione le fichier des batons\n--save\n--filename=" +
                                     (files / "Bob").string() + "\n--file-filter=Fichier des batons | *\n");

    // A zenity that fails (or answers no full path) is left for kdialog.
    struct Case {
        std::string zenity_answer;
        int zenity_status;
    };
    for (const Case& c : {Case{"", 255}, Case{"relative/name", 0}}) {
        kt::ui::forget_failed_choosers();
        stand_in("zenity", c.zenity_answer, c.zenity_status);
        stand_in("kdialog", (files / "from kdialog.bin").string(), 0);
        EXPECT_EQ(kt::ui::choose_file(open_request()), (files / "from kdialog.bin").string()) << c.zenity_status;
        EXPECT_EQ(args_of("kdialog"), "--title\nSelectionnez un fichier\n--attach\n" + xid + "\n--getopenfilename\n" +
                                          (files / "start.bin").string() + "\nTous les fichiers (*)\n");
    }
}

// choose_file() called from the loop, as a button's callback would, so that a script can
// drive our chooser meanwhile.
struct Call {
    kt::ui::ChooserRequest request;
    std::optional<std::string> answer;
    bool done = false;
};
void call_chooser(void* data) {
    auto* call = static_cast<Call*>(data);
    call->answer = kt::ui::choose_file(call->request);
    call->done = true;
}

TEST_F(DesktopChooserTest, OursAnswersWhenAskedForOrWhenNoDesktopChooserDoes) {
    const std::string typed = (files / "typed.bin").string();
    kttest::write_file(typed, {1, 2, 3});
    for (const bool own_setting : {true, false}) {
        SCOPED_TRACE(own_setting);
        portal.reset();
        fs::remove(work / "portal.log");
        fs::remove(work / "zenity.args");
        fs::remove(work / "kdialog.args");
        // With the setting, choosers that would answer are not asked; without it, every one
        // of them fails before ours answers.
        start_portal(own_setting ? (files / "portal.bin").string() : "error");
        stand_in("zenity", own_setting ? (files / "zenity.bin").string() : "", own_setting ? 0 : 255);
        stand_in("kdialog", "", 255);
        if (own_setting) setenv("KTPICTURE_CHOOSER", "own", 1);

        Call call{open_request(), std::nullopt, false};
        Fl::add_timeout(0.0, call_chooser, &call);
        const std::string chooser = "'^Selectionnez un fichier$'";
        const kttest::ScriptResult result =
            kttest::run_script_pumping("typein " + chooser + " " + kttest::shell_quote(typed) + "\nkeys " + chooser +
                                       " Return\ngone " + chooser + "\n");
        unsetenv("KTPICTURE_CHOOSER");
        EXPECT_EQ(result.status, 0) << result.output;
        ASSERT_TRUE(call.done);
        EXPECT_EQ(call.answer, typed);
        EXPECT_EQ(fs::exists(work / "portal.log"), !own_setting);
        EXPECT_EQ(fs::exists(work / "zenity.args"), !own_setting);
        EXPECT_EQ(fs::exists(work / "kdialog.args"), !own_setting);
    }
}

}  // namespace
