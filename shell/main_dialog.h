// The main dialog: the panel's host on top, the generator's controls, the status line, and the
// row that opens the vote and riddle dialogs and quits. It lives for the whole run.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "shell/clipboard.h"
#include "shell/generate.h"
#include "shell/worker.h"
#include "ui/dialog.h"
#include "ui/dialog_units.h"

class Fl_Check_Button;
class Fl_Group;
class Fl_Input;
class Fl_Box;

namespace kt {

// Control ids, as the rest of the program and the tests know them.
enum MainControl : int {
    CONTROL_STATIC = -1,
    CONTROL_PANEL_HOST = 200,
    CONTROL_GENERATOR_FRAME = 201,
    CONTROL_STATUS = 205,
    CONTROL_MAX_WIDTH = 207,
    CONTROL_MAX_HEIGHT = 208,
    CONTROL_STUB_MIN = 209,
    CONTROL_PASSWORD = 210,
    CONTROL_FORCE = 211,
    CONTROL_DIMENSIONS_FRAME = 212,
    CONTROL_OPTIONS_FRAME = 214,
    CONTROL_FILE = 251,
    CONTROL_QUIT = 400,
    CONTROL_VOTE = 401,
    CONTROL_GENERATE = 402,
    CONTROL_RIDDLE = 403,
    CONTROL_BROWSE = 408,
};

enum class ControlKind { group_frame, panel_host, static_text, field, password_field, push_button, check_box, status };

// One control of the dialog's template: where it stands in dialog units.
struct ControlTemplate {
    int id;
    ControlKind kind;
    const char* text;  // UTF-8
    int x, y, w, h;
};

// The dialog's size in dialog units, and its controls in template order (the Tab order too).
inline constexpr int MAIN_DIALOG_WIDTH = 180;
inline constexpr int MAIN_DIALOG_HEIGHT = 235;
extern const std::array<ControlTemplate, 21> MAIN_DIALOG_TEMPLATE;

class MainDialog : public ui::Dialog, private GenerateHost, private ClipboardHost {
  public:
    MainDialog();
    // Stops the work running, if any, and waits for its end.
    ~MainDialog() override;

    // The widget made from template row `index`.
    Fl_Widget* control_at(std::size_t index) const { return controls_[index]; }
    // The widget of a control id (not CONTROL_STATIC).
    Fl_Widget* control(int id) const;
    Fl_Group* panel_host() const { return host_; }
    const ui::DialogUnits& units() const { return units_; }

    // The status line, which the riddle writes too.
    void set_status(const std::string& text) override;
    std::string status() const;
    // The file-name buffer: a chosen path, or the bare name a generation left.
    const std::string& file_name() const { return file_name_; }

    // Opens the files named on the command line: the pictures among them that hold
    // rectangles are read back as if dropped on the dialog; the first other file becomes the
    // chosen file, shown in the file field, and Generate makes its pictures next to it.
    void open_files(const std::vector<std::string>& paths);

    // Whether Generate seals the pictures with the password field's text (ktpicture --seal)
    // rather than enciphering them.
    void seal_pictures(bool on) { seal_ = on; }

    // True while a generation or a drop's extraction runs on its own thread: the status line
    // shows its progress, and the controls that would start other work are disabled.
    bool working() const { return worker_.busy(); }
    // Stops the work running, if any, at its next picture, waits for its end (it removes what
    // it wrote, as a failure does) and shows its outcome. Quit, whichever way it comes, ends
    // with this.
    void stop_work();

    int handle(int event) override;
    // Shown, and put in the task bar and the window switcher.
    void show() override;

  protected:
    // The window's thin border, drawn on its outermost pixels since it has no frame.
    void draw() override;
    // Refused with a message box: only Quit ends the program. Escape does nothing.
    void close_request() override;

  private:
    std::optional<std::string> ask_open_file(const std::string& start) override;
    void show_file(const std::string& path) override;

    // Copy and paste (shell/clipboard.h): Ctrl+C copies the last Generate's pictures, Ctrl+V
    // extracts a pasted picture or files as a drop does.
    bool copy_pressed() override;
    bool paste_pressed() override;
    void pasted_picture(std::vector<std::uint8_t> bytes, PastedKind kind) override;
    void pasted_files(const std::string& uri_list) override;
    void pasted_text() override;

    void on_command(int id);
    void generate();
    void update_force();
    void drop_pictures(const char* uri_list);
    void start_work(Worker::Work work);
    void set_working(bool working);
    void take_news();

    static void on_poll(void* data);

    static void on_control(Fl_Widget* widget, void* data);

    ui::DialogUnits units_;
    std::array<Fl_Widget*, 21> controls_{};
    Fl_Group* host_ = nullptr;
    std::string file_name_;
    std::string status_text_;
    bool seal_ = false;
    Worker worker_;
    Fl_Widget* focus_before_work_ = nullptr;  // a control disabled while it had the focus
    std::shared_ptr<Generation> generation_;  // the Generate running, if any
    std::vector<std::string> pictures_made_;  // by the last Generate that succeeded
    std::unique_ptr<Clipboard> clipboard_;
};

}  // namespace kt
