// The file chooser: a folder's list and a name field. Made for the keyboard: a full path typed
// or pasted into the name field and Enter chooses it (a folder's path opens that folder), and
// it needs nothing but the X server, no desktop and no window manager.
#pragma once

#include <FL/Fl_Double_Window.H>

#include <optional>
#include <string>

#include "shell/ui.h"

class Fl_Box;
class Fl_File_Browser;
class Fl_Input;

namespace kt {

class FileChooser : public Fl_Double_Window {
  public:
    explicit FileChooser(const ui::ChooserRequest& request);

    // Runs the chooser until a file is chosen or it is cancelled (Annuler, Escape or its close
    // request). Modal: the other windows wait.
    std::optional<std::string> run();

    // The folder whose files are listed.
    const std::string& folder() const { return folder_; }

  private:
    void open_folder(const std::string& folder);
    // What Enter or OK does with the name field's text.
    void accept_name();
    void show_note(const char* text);

    static void on_ok(Fl_Widget* widget, void* data);
    static void on_cancel(Fl_Widget* widget, void* data);
    static void on_list(Fl_Widget* widget, void* data);

    ui::ChooserRequest request_;
    std::string folder_;
    std::optional<std::string> chosen_;
    Fl_Box* folder_line_ = nullptr;
    Fl_File_Browser* list_ = nullptr;
    Fl_Input* name_ = nullptr;
    Fl_Box* note_ = nullptr;
};

}  // namespace kt
