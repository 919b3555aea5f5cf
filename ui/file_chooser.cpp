/*
 * Implements the program's own file chooser and the path helpers the desktop chooser code also
 * calls. The dialog keeps its current folder in folder_ and reloads the list through open_folder
 * whenever the folder or the hidden-file setting changes. accept_name turns the name field's text
 * into a path and either opens it as a folder or stores it in chosen_ and hides the window. Keys
 * reach the chooser through NameField and FileList, which ask ChooserKeys before their own
 * handling. Recent folders merge a per-run list kept here with the desktop's recently-used list,
 * and remember_chosen_file updates both.
 */
#include "ui/file_chooser.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_File_Browser.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <dirent.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "ui/name_order.h"
#include "ui/window_manager.h"
#include "xdg/recently_used.h"

namespace kt {
namespace {

namespace fs = std::filesystem;

// Pixel sizes of the layout: the window opens at kWidth by kHeight and cannot shrink below
// kMinWidth by kMinHeight.
constexpr int kWidth = 520;
constexpr int kHeight = 400;
constexpr int kMinWidth = 420;
constexpr int kMinHeight = 320;
constexpr int kMargin = 10;
constexpr int kLine = 25;
constexpr int kLabel = 70;
constexpr int kButtonW = 100;
constexpr int kHomeW = 150;
// At most this many recent folders are kept and offered.
constexpr std::size_t kRecentCount = 8;
// Letters typed on the list further apart than this start a new name.
constexpr double kTypeAheadPause = 1.0;
// A folder with more names than this completes from its first ones only.
constexpr std::size_t kMostNamesCompleted = 100000;

// The texts the person sees, in French.
constexpr const char* kFolderLabel = "Dossier :";
constexpr const char* kHome = "Dossier personnel";
constexpr const char* kRecentLabel = "Récents :";
constexpr const char* kNameLabel = "Nom :";
constexpr const char* kTypeLabel = "Type :";
constexpr const char* kOpen = "Ouvrir";
constexpr const char* kSave = "Enregistrer";
constexpr const char* kCancel = "Annuler";
constexpr const char* kNoSuchFile = "Ce fichier n'existe pas.";
constexpr const char* kNoSuchFolder = "Ce dossier n'existe pas.";

// Folders chosen in this run, latest first. They live as long as the process, so every chooser
// opened later offers them.
std::vector<std::string>& recent_list() {
    static std::vector<std::string> folders;
    return folders;
}

// A folder already listed moves to the front instead of appearing twice, and the list is then cut
// to kRecentCount. For example, [/b, /a] with /a gives [/a, /b].
void remember_folder_in_run(const std::string& folder) {
    std::vector<std::string>& folders = recent_list();
    folders.erase(std::remove(folders.begin(), folders.end(), folder), folders.end());
    folders.insert(folders.begin(), folder);
    if (folders.size() > kRecentCount) folders.resize(kRecentCount);
}

// Uses $HOME when it is set and not empty, else the password database's home for the real user id,
// else an empty string.
std::string home_folder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return home;
    const passwd* user = getpwuid(getuid());
    return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
}

// The folder a chooser starts in: the folder of `start` when it names one, else the current one.
std::string start_folder(const std::string& start) {
    std::error_code ec;
    fs::path folder = fs::current_path(ec);
    // The start may name a file that does not exist yet, since only its parent must be a folder; a
    // relative start is taken from the current folder.
    if (!start.empty()) {
        const fs::path parent = fs::absolute(fs::path(start), ec).parent_path();
        if (!ec && fs::is_directory(parent, ec)) folder = parent;
    }
    return folder.string();
}

// A menu item's text that shows a path as it is: FLTK's menus read '/' as a submenu, '\\' as
// an escape, '&' as a shortcut, '_' as a divider and '@' as a symbol.
std::string menu_text(const std::string& path) {
    std::string text;
    for (const char c : path) {
        // '/', '\\' and '_' get a backslash before them, while '&' and '@' are doubled. For
        // example, /a_b&c becomes \/a\_b&&c.
        if (c == '/' || c == '\\' || c == '_') text += '\\';
        if (c == '&' || c == '@') text += c;
        text += c;
    }
    return text;
}

// A button wide enough for its label at the chooser's size, beside the return arrow when it
// has one, whatever the widths of the font that stands in for Helvetica: `least` at the least.
int button_width(const char* label, bool arrow, int least) {
    // Measured in the font and size FLTK draws buttons with by default, so the label fits the font
    // actually used.
    fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
    const int text = static_cast<int>(std::ceil(fl_width(label)));
    // FLTK gives the arrow a square as high as the button, and draws the label beside it.
    return std::max(least, text + 2 * kMargin + (arrow ? kLine + kMargin / 2 : 0));
}

// A row of controls across the window: when the window grows, only `stretch` widens.
void end_row(Fl_Group* row, Fl_Widget* stretch) {
    // end() closes the row, so later widgets go to the window. The row's resizable widget takes
    // all of its extra width.
    row->end();
    row->resizable(stretch);
}

// The comparator Fl_File_Browser::load sorts the folder's entries with; it orders names by
// compare_names_as_read.
int sort_as_read(dirent** a, dirent** b) { return compare_names_as_read((*a)->d_name, (*b)->d_name); }

// Uses the steady clock, so type-ahead pauses do not change when the wall clock is set.
double seconds_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A list line's name without the '/' that marks a folder.
std::string_view bare_name(std::string_view line) {
    // The size test keeps a lone "/" whole.
    if (line.size() > 1 && line.back() == '/') line.remove_suffix(1);
    return line;
}

// The longest beginning that every name shares, cut before a character it would split.
std::string shared_beginning(const std::vector<std::string>& names) {
    // Starts from the first name and shortens the prefix against each name in turn; `names` must
    // not be empty. For example, photo1, photo2 and phone give "pho".
    std::string common = names.front();
    for (const std::string& name : names) {
        std::size_t n = 0;
        while (n < common.size() && n < name.size() && common[n] == name[n]) ++n;
        common.resize(n);
    }
    // Then, while the byte that follows in the first name is a UTF-8 continuation byte (10xxxxxx),
    // one more byte is dropped. This makes the cut fall before a multi-byte character instead of
    // inside it.
    while (!common.empty() && common.size() < names.front().size() &&
           (static_cast<unsigned char>(names.front()[common.size()]) & 0xC0) == 0x80) {
        common.pop_back();
    }
    return common;
}

}  // namespace

// The keys the chooser's list and name field pass to the chooser before their own handling.
class ChooserKeys {
  public:
    // Each returns true when the chooser used the key, and the widget then reports the event as
    // handled.
    static bool chooser_key(FileChooser* chooser) { return chooser->chooser_key(); }
    static bool type_ahead(FileChooser* chooser) { return chooser->type_ahead(); }
    static bool complete(FileChooser* chooser) { return chooser->complete_name(); }
};

namespace {

class NameField : public Fl_Input {
  public:
    NameField(FileChooser* chooser, int x, int y, int w, int h, const char* label)
        : Fl_Input(x, y, w, h, label), chooser_(chooser) {}
    int handle(int event) override {
        // Ctrl+H and Alt+Up come first. An unmodified Tab then asks for completion, and Tab moves
        // focus only when completion declines, which happens when the field is empty.
        if (event == FL_KEYBOARD) {
            if (ChooserKeys::chooser_key(chooser_)) return 1;
            if (Fl::event_key() == FL_Tab && (Fl::event_state() & (FL_SHIFT | FL_CTRL | FL_ALT | FL_META)) == 0 &&
                ChooserKeys::complete(chooser_)) {
                return 1;
            }
        }
        return Fl_Input::handle(event);
    }

  private:
    FileChooser* chooser_;
};

class FileList : public Fl_File_Browser {
  public:
    FileList(FileChooser* chooser, int x, int y, int w, int h) : Fl_File_Browser(x, y, w, h), chooser_(chooser) {}
    int handle(int event) override {
        // Chooser keys come first, then type-ahead. Type-ahead takes every key with printable text
        // and no Ctrl, Alt or Meta, so the browser's own handling never sees those keys.
        if (event == FL_KEYBOARD && (ChooserKeys::chooser_key(chooser_) || ChooserKeys::type_ahead(chooser_))) {
            return 1;
        }
        return Fl_File_Browser::handle(event);
    }

  private:
    FileChooser* chooser_;
};

}  // namespace

// Only a whole leading ~, $HOME or ${HOME}, alone or followed by '/', is replaced: ~/x becomes
// home + "/x", while ~user or $HOMEX stay as typed. When no home is known, the text is returned
// unchanged.
std::string expand_home(const std::string& typed) {
    for (const std::string_view prefix : {"~", "$HOME", "${HOME}"}) {
        if (typed.compare(0, prefix.size(), prefix) != 0) continue;
        if (typed.size() != prefix.size() && typed[prefix.size()] != '/') continue;
        const std::string home = home_folder();
        return home.empty() ? typed : home + typed.substr(prefix.size());
    }
    return typed;
}

// This run's folders come first, then those from the desktop's list that are not already present.
// Paths that are no longer folders are dropped before the list is cut to kRecentCount.
std::vector<std::string> recent_folders() {
    std::vector<std::string> folders = recent_list();
    for (std::string& folder : read_recent_folders(kRecentCount)) {
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
    }
    std::error_code ec;
    // ec is shared and not checked, so a path whose status cannot be read simply counts as no
    // folder.
    std::erase_if(folders, [&](const std::string& folder) { return !fs::is_directory(folder, ec); });
    if (folders.size() > kRecentCount) folders.resize(kRecentCount);
    return folders;
}

// A failure to update the desktop's list is only reported on standard error; the choice itself
// stands.
void remember_chosen_file(const std::string& path) {
    remember_folder_in_run(fs::path(path).parent_path().string());
    std::string why;
    if (!remember_recent_file(path, &why)) {
        std::fprintf(stderr, "ktpicture: the desktop's list of recently used files was not updated: %s\n", why.c_str());
    }
}

// Returns the typed text unchanged with no matches when the folder cannot be opened or no name
// begins with the stem.
Completion complete_path(const std::string& typed, const std::string& folder) {
    Completion completion{typed, {}};
    const std::string expanded = expand_home(typed);
    // An expanded text with no '/' can only be one of the home prefixes typed alone.
    if (expanded != typed && typed.find('/') == std::string::npos) {
        // "~" alone: the home folder, which only needs its '/'.
        completion.text += '/';
        completion.matches.push_back(typed + "/");
        return completion;
    }
    // Splits at the last '/'. For example, "$HOME/Pic" gives the home folder with its '/' and the
    // stem "Pic"; text without any '/' is searched for in `folder` itself.
    const std::size_t slash = expanded.rfind('/');
    const std::string typed_folder = slash == std::string::npos ? "" : expanded.substr(0, slash + 1);
    const std::string stem = slash == std::string::npos ? expanded : expanded.substr(slash + 1);
    fs::path where = typed_folder.empty() ? fs::path(folder) : fs::path(typed_folder);
    // A relative typed folder is taken from the chooser's folder, not the process's current
    // folder.
    if (where.is_relative()) where = fs::path(folder) / where;

    DIR* dir = ::opendir(where.c_str());
    if (dir == nullptr) return completion;
    std::vector<std::string> names;
    std::size_t seen = 0;
    while (const dirent* entry = ::readdir(dir)) {
        // The count covers every entry read, '.' and '..' included, so a huge folder stops after
        // kMostNamesCompleted entries whether or not they match.
        if (++seen > kMostNamesCompleted) break;
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Hidden names are offered only when the stem itself begins with '.'.
        if (name.front() == '.' && !stem.starts_with('.')) continue;
        if (name.starts_with(stem)) names.emplace_back(name);
    }
    ::closedir(dir);
    if (names.empty()) return completion;
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return compare_names_as_read(a, b) < 0; });

    std::string completed = shared_beginning(names);
    // Never less than was typed, even when the typed text ends inside a character.
    if (completed.size() < stem.size()) completed = stem;
    std::error_code ec;
    for (const std::string& name : names) {
        // Folders get a trailing '/', so a completed folder ends in '/' and the next completion
        // lists what is inside it.
        completion.matches.push_back(fs::is_directory(where / name, ec) ? name + "/" : name);
    }
    // A single match gives its full name, '/' included; several matches give only their shared
    // beginning. For example, stem "ph" with photo1 and photo2 gives "photo".
    if (names.size() == 1) completed = completion.matches.front();
    // The text keeps the folder as it was typed ("~/" stays "~/").
    const std::size_t typed_slash = typed.rfind('/');
    completion.text = (typed_slash == std::string::npos ? "" : typed.substr(0, typed_slash + 1)) + completed;
    return completion;
}

// Lays the window out from the top, one row at a time. Each row is a group whose resizable widget
// takes the extra width, and the list is the window's resizable part, so only the list grows in
// height.
FileChooser::FileChooser(const ui::ChooserRequest& request)
    : ui::Dialog(kWidth, kHeight, nullptr, ui::EscapeKey::closes), request_(request) {
    // The window keeps its own copy of the title.
    copy_label(request_.title.c_str());

    const int row_x = kMargin;
    const int row_w = kWidth - 2 * kMargin;
    const int field_x = kMargin + kLabel;
    const int field_w = kWidth - field_x - kMargin;
    int y = kMargin;

    auto* row = new Fl_Group(row_x, y, row_w, kLine);
    new Fl_Box(kMargin, y, kLabel, kLine, kFolderLabel);
    folder_line_ = new Fl_Box(field_x, y, field_w, kLine);
    folder_line_->box(FL_THIN_DOWN_BOX);
    folder_line_->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    end_row(row, folder_line_);
    y += kLine + kMargin / 2;

    row = new Fl_Group(row_x, y, row_w, kLine);
    const int home_w = button_width(kHome, false, kHomeW);
    auto* home = new Fl_Button(field_x, y, home_w, kLine, kHome);
    home->callback(on_home, this);
    // Leaves a gap one label wide after the home button for the choice's label, which FLTK draws
    // to its left.
    const int recent_x = field_x + home_w + kMargin + kLabel;
    recent_choice_ = new Fl_Choice(recent_x, y, kWidth - recent_x - kMargin, kLine, kRecentLabel);
    recent_choice_->callback(on_recent, this);
    recent_ = recent_folders();
    // The menu shows escaped text while recent_ keeps the plain paths; on_recent maps the chosen
    // item's index back into recent_.
    for (const std::string& folder : recent_) recent_choice_->add(menu_text(folder).c_str());
    if (recent_.empty()) recent_choice_->deactivate();
    end_row(row, recent_choice_);
    y += kLine + kMargin;

    // The list takes the height left after the three rows below it and their margins.
    const int list_h = kHeight - y - 3 * kLine - 3 * kMargin;
    list_ = new FileList(this, kMargin, y, row_w, list_h);
    list_->type(FL_HOLD_BROWSER);
    list_->callback(on_list, this);
    // The callback runs on every click, even on the line already selected, so a double click on
    // that line still chooses it.
    list_->when(FL_WHEN_CHANGED | FL_WHEN_NOT_CHANGED);
    list_->filter(request_.pattern.c_str());
    y += list_h + kMargin;

    row = new Fl_Group(row_x, y, row_w, kLine);
    name_ = new NameField(this, field_x, y, field_w, kLine, kNameLabel);
    end_row(row, name_);
    y += kLine + kMargin / 2;

    row = new Fl_Group(row_x, y, row_w, kLine);
    new Fl_Box(kMargin, y, kLabel, kLine, kTypeLabel);
    const std::string filter = request_.filter_name + " (" + request_.pattern + ")";
    auto* filter_text = new Fl_Box(field_x, y, field_w, kLine);
    filter_text->copy_label(filter.c_str());
    filter_text->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    end_row(row, filter_text);
    y += kLine + kMargin / 2;

    row = new Fl_Group(row_x, y, row_w, kLine);
    // Only an existing file can be opened; the save chooser takes any name.
    const char* ok_label = request_.must_exist ? kOpen : kSave;
    const int ok_w = button_width(ok_label, true, kButtonW);
    const int cancel_w = button_width(kCancel, false, kButtonW);
    // The note takes the space to the left of the two buttons and is the row's stretching part, so
    // the buttons stay at the right edge.
    note_ = new Fl_Box(kMargin, y, kWidth - 4 * kMargin - ok_w - cancel_w, kLine);
    note_->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    note_->labelcolor(FL_RED);
    auto* ok = new Fl_Return_Button(kWidth - ok_w - cancel_w - 2 * kMargin, y, ok_w, kLine, ok_label);
    ok->callback(on_ok, this);
    auto* cancel = new Fl_Button(kWidth - cancel_w - kMargin, y, cancel_w, kLine, kCancel);
    cancel->callback(on_cancel, this);
    end_row(row, note_);

    end();
    resizable(list_);
    size_range(kMinWidth, kMinHeight);
    // Modal, so the program's other windows take no input while the chooser is open.
    set_modal();
    ui::center_on_screen(this);

    // The chooser starts in the start file's folder, and the file's name goes into the name field,
    // ready to be accepted or edited.
    open_folder(start_folder(request_.start));
    if (!request_.start.empty()) {
        name_->value(fs::path(request_.start).filename().c_str());
    }
}

// run() returns once the window is hidden. accept_name sets chosen_ before hiding, while
// close_request clears it, so a cancel gives nothing.
std::optional<std::string> FileChooser::choose() {
    run();
    return chosen_;
}

int FileChooser::handle(int event) {
    // What the focused control left: the chooser's own keys work from its buttons too.
    if (event == FL_SHORTCUT && chooser_key()) return 1;
    return ui::Dialog::handle(event);
}

bool FileChooser::chooser_key() {
    const int modifiers = Fl::event_state() & (FL_SHIFT | FL_CTRL | FL_ALT | FL_META);
    // The modifiers must match exactly, so Ctrl+Shift+H or Ctrl+Alt+Up are not taken.
    if (modifiers == FL_CTRL && (Fl::event_key() == 'h' || Fl::event_key() == 'H')) {
        toggle_hidden();
        return true;
    }
    if (modifiers == FL_ALT && Fl::event_key() == FL_Up) {
        open_parent();
        return true;
    }
    return false;
}

bool FileChooser::type_ahead() {
    // Shift stays allowed, so capital letters also type ahead.
    if ((Fl::event_state() & (FL_CTRL | FL_ALT | FL_META)) != 0) return false;
    const std::string text = Fl::event_text();
    // Keys with no text or with a control character (arrows, Enter, Backspace), and DEL, are left
    // to the list.
    if (text.empty() || static_cast<unsigned char>(text[0]) < 0x20 || text[0] == 0x7F) return false;
    const double now = seconds_now();
    // After a pause longer than kTypeAheadPause the letters start over. For example, 'p' then 'h'
    // within a second look for a name beginning with "ph".
    if (now - typed_at_ > kTypeAheadPause) typed_.clear();
    typed_at_ = now;
    // A path begins in the name field, as it would have been typed there.
    if (typed_.empty() && (text[0] == '/' || text[0] == '~')) {
        name_->value(text.c_str());
        name_->take_focus();
        name_->position(name_->size(), name_->size());
        return true;
    }
    typed_ += text;
    // Looks for the first line, skipping the parent entry, whose name without its '/' begins as
    // read with the letters typed so far.
    for (int line = 1; line <= list_->size(); ++line) {
        const char* entry = list_->text(line);
        if (entry == nullptr || std::strcmp(entry, "../") == 0) continue;
        if (begins_as_read(bare_name(entry), typed_)) {
            select_name(entry);
            name_->value(entry);
            return true;
        }
    }
    // With no match the letters stay in typed_, so more letters typed within the pause keep
    // failing until the pause runs out.
    fl_beep();
    return true;
}

void FileChooser::open_parent() {
    const fs::path here(folder_);
    if (!here.has_relative_path()) return;  // the root has no parent
    const std::string left = here.filename().string();
    open_folder(here.parent_path().string());
    // Selects the folder just left; folder lines in the list end in '/'.
    select_name(left + "/");
}

void FileChooser::toggle_hidden() {
    show_hidden_ = !show_hidden_;
    // The selection is kept by name because reloading the list changes line numbers.
    const std::string selected = selected_name();
    open_folder(folder_);
    if (!selected.empty()) select_name(selected);
}

bool FileChooser::complete_name() {
    const std::string typed = name_->value();
    // An empty field returns false, so Tab moves focus as usual.
    if (typed.empty()) return false;
    const Completion completion = complete_path(typed, folder_);
    if (completion.matches.empty()) {
        fl_beep();
        return true;
    }
    if (completion.text != typed) {
        name_->value(completion.text.c_str());
        name_->position(name_->size(), name_->size());
    }
    if (completion.matches.size() > 1) {
        // Several names fit: the list shows their folder with the first of them selected.
        std::error_code ec;
        // The completed text's folder, with home expanded, taken relative to folder_ and
        // normalised, and without a trailing '/', so it compares with folder_ as open_folder
        // stores it.
        fs::path where = fs::path(expand_home(completion.text)).parent_path();
        if (where.is_relative()) where = fs::path(folder_) / where;
        where = where.lexically_normal();
        std::string there = where.string();
        while (there.size() > 1 && there.back() == '/') there.pop_back();
        if (there != folder_ && fs::is_directory(where, ec)) {
            // After the reload, the completed text is set back and the caret put at its end.
            const std::string kept = name_->value();
            open_folder(there);
            name_->value(kept.c_str());
            name_->position(name_->size(), name_->size());
        }
        select_name(completion.matches.front());
    }
    return true;
}

// Selects only an exact line match, such as "Pictures/" for a folder, and scrolls it to the middle
// when it is off screen; with no match nothing changes.
void FileChooser::select_name(const std::string& name) {
    for (int line = 1; line <= list_->size(); ++line) {
        const char* entry = list_->text(line);
        if (entry == nullptr || name != entry) continue;
        list_->value(line);
        if (!list_->displayed(line)) list_->middleline(line);
        return;
    }
}

// Every list line as shown, folders with their '/'.
std::vector<std::string> FileChooser::listed_names() const {
    std::vector<std::string> names;
    for (int line = 1; line <= list_->size(); ++line) {
        const char* entry = list_->text(line);
        if (entry != nullptr) names.emplace_back(entry);
    }
    return names;
}

std::string FileChooser::typed_name() const { return name_->value(); }

// Empty when nothing is selected (value 0).
std::string FileChooser::selected_name() const {
    const int line = list_->value();
    const char* entry = line > 0 ? list_->text(line) : nullptr;
    return entry != nullptr ? entry : "";
}

// Focus goes to the name field; position(size, 0) selects the whole name with the caret at its
// end, so typing replaces it.
void FileChooser::show() {
    ui::Dialog::show();
    name_->take_focus();
    name_->position(name_->size(), 0);
}

// The list is loaded sorted by sort_as_read. Hidden names other than ../ are then removed from the
// bottom up, so a removal never shifts lines still to be checked.
void FileChooser::open_folder(const std::string& folder) {
    folder_ = folder;
    folder_line_->copy_label(folder_.c_str());
    list_->load(folder_.c_str(), sort_as_read);
    if (!show_hidden_) {
        for (int line = list_->size(); line >= 1; --line) {
            const char* entry = list_->text(line);
            if (entry != nullptr && entry[0] == '.' && std::strcmp(entry, "../") != 0) list_->remove(line);
        }
    }
    // A new folder starts a new type-ahead and clears any earlier note.
    typed_.clear();
    show_note("");
}

void FileChooser::show_note(const char* text) {
    note_->copy_label(text);
    redraw();
}

void FileChooser::accept_name() {
    // Home is expanded first, then a relative name is taken from folder_ and normalised, so "../x"
    // typed in /a/b gives /a/x.
    const std::string typed = expand_home(name_->value());
    if (typed.empty()) return;
    std::error_code ec;
    fs::path path(typed);
    if (path.is_relative()) path = fs::path(folder_) / path;
    path = path.lexically_normal();
    // A folder is opened rather than chosen, in the open chooser and the save chooser alike, and
    // the field is then emptied.
    if (fs::is_directory(path, ec)) {
        std::string folder = path.string();
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        open_folder(folder);
        name_->value("");
        return;
    }
    // The parent must be a folder even when saving, since a new file cannot be made in a missing
    // folder.
    if (!fs::is_directory(path.parent_path(), ec)) {
        fl_beep();
        show_note(kNoSuchFolder);
        return;
    }
    // Only the open chooser requires the file itself to exist.
    if (request_.must_exist && !fs::exists(path, ec)) {
        fl_beep();
        show_note(kNoSuchFile);
        return;
    }
    chosen_ = path.string();
    hide();
}

void FileChooser::on_ok(Fl_Widget*, void* data) { static_cast<FileChooser*>(data)->accept_name(); }

// Cancel, Escape and the window system's close request all end here and leave chosen_ empty.
void FileChooser::close_request() {
    chosen_.reset();
    hide();
}

void FileChooser::on_cancel(Fl_Widget*, void* data) { static_cast<FileChooser*>(data)->close_request(); }

void FileChooser::on_list(Fl_Widget*, void* data) {
    auto* chooser = static_cast<FileChooser*>(data);
    const int line = chooser->list_->value();
    if (line <= 0) return;
    const char* entry = chooser->list_->text(line);
    if (entry == nullptr) return;
    chooser->name_->value(entry);
    // A double click opens a folder or chooses a file, as Enter in the name field does.
    if (Fl::event_clicks() > 0) {
        // Resets the click count so that a further quick click does not accept again.
        Fl::event_clicks(0);
        chooser->accept_name();
    }
}

void FileChooser::on_home(Fl_Widget*, void* data) {
    auto* chooser = static_cast<FileChooser*>(data);
    const std::string home = home_folder();
    std::error_code ec;
    // A missing home leaves the folder as it was; focus returns to the name field either way.
    if (!home.empty() && fs::is_directory(home, ec)) chooser->open_folder(home);
    chooser->name_->take_focus();
}

void FileChooser::on_recent(Fl_Widget*, void* data) {
    auto* chooser = static_cast<FileChooser*>(data);
    const int index = chooser->recent_choice_->value();
    const std::vector<std::string>& folders = chooser->recent_;
    // value() is -1 when nothing is chosen; each menu item stands for the entry of recent_ at the
    // same index.
    if (index < 0 || static_cast<std::size_t>(index) >= folders.size()) return;
    std::error_code ec;
    if (fs::is_directory(folders[static_cast<std::size_t>(index)], ec)) {
        chooser->open_folder(folders[static_cast<std::size_t>(index)]);
    }
    chooser->name_->take_focus();
}

}  // namespace kt

namespace kt::ui {

// The dialog lives on the stack for this one call, so its widgets are gone when the call returns.
std::optional<std::string> choose_own_file(const ChooserRequest& request) {
    FileChooser chooser(request);
    return chooser.choose();
}

}  // namespace kt::ui
