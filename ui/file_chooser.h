// The program's own file chooser: a folder's list and a name field. Made for the keyboard: a
// full path typed or pasted into the name field and Enter chooses it (a folder's path opens
// that folder; "~" and "$HOME" stand for the home folder), Tab completes a typed path, Alt+Up
// opens the parent folder, Ctrl+H shows or hides the dot-files (hidden at first), and letters
// typed on the list go to the first name they begin. It needs nothing but the X server, no
// desktop and no window manager. A button opens the home folder and a menu the folders of the
// files used recently, as the desktop's list of recently used files keeps them between runs;
// the list is sorted as a person reads names, and the window can be resized.
//
// choose_file() (desktop_chooser.h) decides whether this chooser or the desktop's is used.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/dialog.h"

class Fl_Box;
class Fl_Choice;
class Fl_File_Browser;
class Fl_Input;
class Fl_Window;

namespace kt::ui {

// What a file chooser is asked to show.
struct ChooserRequest {
    std::string title;
    std::string filter_name;      // shown with its pattern
    std::string pattern;          // "*": every file
    std::string start;            // a path to start from (empty: the current directory)
    bool must_exist = false;      // open: only an existing file; save: any name
    Fl_Window* parent = nullptr;  // the window that asks, which the chooser stands above
};

// Runs the program's chooser (FileChooser, below). The chosen path, or nothing when the
// chooser was cancelled or closed.
std::optional<std::string> choose_own_file(const ChooserRequest& request);

}  // namespace kt::ui

namespace kt {

// A typed path with a leading "~", "$HOME" or "${HOME}" (alone or before a '/') put in the
// home folder's place; any other text as it is.
std::string expand_home(const std::string& typed);

// The folders of the files used recently, the latest first: those chosen in this run, then
// those of the desktop's list of recently used files.
std::vector<std::string> recent_folders();

// Notes that `path` was chosen: its folder leads the recent folders of this run, and the
// desktop's list of recently used files gains it (a failure is told on standard error).
void remember_chosen_file(const std::string& path);

// What completing a typed path gives: the text after it (unchanged when nothing fits) and
// the names that fit, sorted as read (folders end in '/').
struct Completion {
    std::string text;
    std::vector<std::string> matches;
};
// Completes the last name of `typed` (a path, "~" allowed, relative ones in `folder`) to the
// longest beginning its matches share; a single folder gains its '/'. Dot-files fit only a
// name that begins with '.'.
Completion complete_path(const std::string& typed, const std::string& folder);

class FileChooser : public ui::Dialog {
  public:
    explicit FileChooser(const ui::ChooserRequest& request);

    // Runs the chooser until a file is chosen or it is cancelled (Annuler, Escape or its close
    // request). Modal: the other windows wait.
    std::optional<std::string> choose();
    // Shown with the focus in the name field, at the end of its text.
    void show() override;

    // The folder whose files are listed.
    const std::string& folder() const { return folder_; }
    // Whether dot-files are listed.
    bool showing_hidden() const { return show_hidden_; }
    // The list's selected name ("" when none), and every name it lists.
    std::string selected_name() const;
    std::vector<std::string> listed_names() const;
    // The name field's text.
    std::string typed_name() const;
    // The folders the recent menu offers.
    const std::vector<std::string>& recent() const { return recent_; }
    int handle(int event) override;

  protected:
    // Cancels, as Annuler does; so does Escape.
    void close_request() override;

  private:
    friend class ChooserKeys;
    void open_folder(const std::string& folder);
    // The keys the whole chooser takes, whichever control has the focus; true when it took it.
    bool chooser_key();
    // Letters typed on the list: the first name they begin is selected.
    bool type_ahead();
    void open_parent();
    void toggle_hidden();
    // Tab in the name field; false when there was nothing to complete.
    bool complete_name();
    void select_name(const std::string& name);
    // What Enter or the open (save) button does with the name field's text.
    void accept_name();
    void show_note(const char* text);

    static void on_ok(Fl_Widget* widget, void* data);
    static void on_cancel(Fl_Widget* widget, void* data);
    static void on_list(Fl_Widget* widget, void* data);
    static void on_home(Fl_Widget* widget, void* data);
    static void on_recent(Fl_Widget* widget, void* data);

    ui::ChooserRequest request_;
    std::string folder_;
    std::optional<std::string> chosen_;
    std::vector<std::string> recent_;
    bool show_hidden_ = false;
    std::string typed_;     // what type-ahead has gathered
    double typed_at_ = -1;  // when its last letter came, in seconds of the program's clock
    Fl_Box* folder_line_ = nullptr;
    Fl_Choice* recent_choice_ = nullptr;
    Fl_File_Browser* list_ = nullptr;
    Fl_Input* name_ = nullptr;
    Fl_Box* note_ = nullptr;
};

}  // namespace kt
