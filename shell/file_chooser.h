// The file chooser: a folder's list and a name field. Made for the keyboard: a full path typed
// or pasted into the name field and Enter chooses it (a folder's path opens that folder; "~"
// and "$HOME" stand for the home folder), and it needs nothing but the X server, no desktop
// and no window manager. A button opens the home folder and a menu the folders of the files
// chosen before; the list is sorted as a person reads names, and the window can be resized.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/dialog.h"

class Fl_Box;
class Fl_Choice;
class Fl_File_Browser;
class Fl_Input;

namespace kt::ui {

// What a file chooser is asked to show.
struct ChooserRequest {
    std::string title;
    std::string filter_name;  // shown with its pattern
    std::string pattern;      // "*": every file
    std::string start;        // a path to start from (empty: the current directory)
    bool must_exist = false;  // open: only an existing file; save: any name
};

// Runs the program's chooser (FileChooser, below): a full path typed or pasted into its name
// field and Enter chooses it. The chosen path, or nothing when the chooser was cancelled or
// closed.
std::optional<std::string> choose_file(const ChooserRequest& request);

}  // namespace kt::ui

namespace kt {

// Orders two names as a person reads them: capitals and accents make no difference ("été"
// stands among the e's), and a run of digits counts by its value ("a2" before "a10"). Names
// equal that way are ordered by their bytes. Negative, 0 or positive, as strcmp.
int compare_names_as_read(std::string_view a, std::string_view b);

// A typed path with a leading "~", "$HOME" or "${HOME}" (alone or before a '/') put in the
// home folder's place; any other text as it is.
std::string expand_home(const std::string& typed);

// The folders of the files chosen in this run, the latest first.
const std::vector<std::string>& recent_folders();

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

  protected:
    // Cancels, as Annuler does; so does Escape.
    void close_request() override;

  private:
    void open_folder(const std::string& folder);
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
    Fl_Box* folder_line_ = nullptr;
    Fl_Choice* recent_ = nullptr;
    Fl_File_Browser* list_ = nullptr;
    Fl_Input* name_ = nullptr;
    Fl_Box* note_ = nullptr;
};

}  // namespace kt
