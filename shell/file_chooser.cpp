/*
 * Builds and runs a modal FLTK file chooser: a folder line, a home button, a menu of recent
 * folders, a sorted file list, a name field, the filter text and the open or save and cancel
 * buttons. The constructor lays the rows out from the top, opens the start folder and fills the
 * name; every path then goes through accept_name(), whether it comes from Enter, the OK button or
 * a double click in the list. The recent folders live in one static list for the whole run:
 * choose() adds to it, and each new chooser's menu is built from it. Names are compared after
 * folding case and Latin accents, with digit runs taken by value.
 */
#include "shell/file_chooser.h"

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
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "shell/window_manager.h"

namespace kt {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 520;
constexpr int kHeight = 400;
constexpr int kMinWidth = 420;
constexpr int kMinHeight = 320;
constexpr int kMargin = 10;
constexpr int kLine = 25;
constexpr int kLabel = 70;
constexpr int kButtonW = 100;
constexpr int kHomeW = 150;
constexpr std::size_t kRecentCount = 8;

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

// A function-local static, so the list exists on first use and is shared by every chooser in the
// run.
std::vector<std::string>& recent_list() {
    static std::vector<std::string> folders;
    return folders;
}

// Moves `folder` to the front, dropping any earlier copy, and keeps at most kRecentCount entries;
// a ninth distinct folder pushes out the oldest.
void remember_folder(const std::string& folder) {
    std::vector<std::string>& folders = recent_list();
    folders.erase(std::remove(folders.begin(), folders.end(), folder), folders.end());
    folders.insert(folders.begin(), folder);
    if (folders.size() > kRecentCount) folders.resize(kRecentCount);
}

// HOME wins when it is set and not empty; otherwise the user's passwd entry; an empty string when
// neither gives a folder.
std::string home_folder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return home;
    const passwd* user = getpwuid(getuid());
    return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
}

// The folder a chooser starts in: the folder of `start` when it names one, else the current one.
std::string start_folder(const std::string& start) {
    // Errors only leave `ec` set: a failed current_path() leaves `folder` empty, and a start path
    // whose parent is not a directory keeps the current folder.
    std::error_code ec;
    fs::path folder = fs::current_path(ec);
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
        // Slash, backslash and underscore get a backslash before them, while '&' and '@' are
        // doubled: "/home/a_b" becomes "\/home\/a\_b".
        if (c == '/' || c == '\\' || c == '_') text += '\\';
        if (c == '&' || c == '@') text += c;
        text += c;
    }
    return text;
}

// A button wide enough for its label at the chooser's size, beside the return arrow when it
// has one, whatever the widths of the font that stands in for Helvetica: `least` at the least.
int button_width(const char* label, bool arrow, int least) {
    // Sets the font that fl_width() measures with, so the width matches the one the button draws
    // in.
    fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
    const int text = static_cast<int>(std::ceil(fl_width(label)));
    // FLTK gives the arrow a square as high as the button, and draws the label beside it.
    return std::max(least, text + 2 * kMargin + (arrow ? kLine + kMargin / 2 : 0));
}

// A row of controls across the window: when the window grows, only `stretch` widens.
void end_row(Fl_Group* row, Fl_Widget* stretch) {
    // Closes the group so later widgets are not added to it.
    row->end();
    row->resizable(stretch);
}

// Names as read ------------------------------------------------------------------------------

// The letters of the Latin-1 supplement (C0 to FF) without their accents, lower case; an empty
// entry keeps its character.
constexpr const char* kLatin1Letters[64] = {
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",   // C0-CF
    "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "ss",  // D0-DF
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",   // E0-EF
    "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "y",   // F0-FF
};

// The same for Latin Extended-A (100 to 17F), in runs of one letter; '#' marks the two
// ligatures, IJ and OE.
constexpr char kExtendedALetters[] =
    "aaaaaa"
    "cccccccc"
    "dddd"
    "eeeeeeeeee"
    "gggggggg"
    "hhhh"
    "iiiiiiiiii"
    "##"
    "jj"
    "kkk"
    "llllllllll"
    "nnnnnnn"
    "nn"
    "oooooo"
    "##"
    "rrrrrr"
    "ssssssss"
    "tttttt"
    "uuuuuuuuuuuu"
    "ww"
    "yyy"
    "zzzzzz"
    "s";
// The runs must cover exactly the 0x80 code points from 0x100 to 0x17F, so that
// kExtendedALetters[c - 0x100] never reads past them.
static_assert(sizeof kExtendedALetters - 1 == 0x80);

// Decodes one UTF-8 character at text[i] and moves i past it; a byte that does not start a
// well-formed one stands for itself, after every character.
char32_t next_character(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    // Lead bytes C2 to DF start 2 bytes, E0 to EF start 3 and F0 to F4 start 4; ASCII stays a
    // single byte.
    const unsigned char lead = byte(i);
    std::size_t length = 1;
    char32_t c = lead;
    if (lead >= 0xC2 && lead < 0xE0) {
        length = 2, c = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3, c = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead < 0xF5) {
        length = 4, c = lead & 0x07u;
    } else if (lead >= 0x80) {
        // A continuation byte, C0, C1 or F5 and above is never a lead byte: it is mapped above
        // 0x10FFFF, past every real character, so it sorts after them and stays distinct from one.
        ++i;
        return 0x110000 + lead;
    }
    // Too few bytes left for the sequence: the lead byte alone stands for itself, and the next
    // call starts at the byte after it.
    if (text.size() - i < length) {
        ++i;
        return 0x110000 + lead;
    }
    for (std::size_t k = 1; k < length; ++k) {
        // Each following byte must be 10xxxxxx; its low 6 bits are shifted in. For "é" (C3 A9):
        // (0x03 << 6) | 0x29 = 0xE9.
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return 0x110000 + lead;
        }
        c = (c << 6) | (byte(i + k) & 0x3Fu);
    }
    i += length;
    return c;
}

// The name as it is read: lower case, Latin letters without their accents.
std::u32string folded(std::string_view name) {
    std::u32string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const char32_t c = next_character(name, i);
        if (c >= 'A' && c <= 'Z') {
            out += c - 'A' + 'a';
        } else if (c >= 0xC0 && c <= 0xFF && *kLatin1Letters[c - 0xC0] != '\0') {
            for (const char* letter = kLatin1Letters[c - 0xC0]; *letter != '\0'; ++letter) out += *letter;
        } else if (c >= 0x100 && c <= 0x17F) {
            const char letter = kExtendedALetters[c - 0x100];
            if (letter != '#') {
                out += letter;
            } else {
                // The two '#' marks stand for U+0132/0133 (IJ, ij) and U+0152/0153 (OE, oe); a
                // code point up to 0x133 picks "ij".
                out += c <= 0x133 ? U"ij" : U"oe";
            }
        } else {
            out += c;
        }
    }
    return out;
}

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

int sign(int value) { return (value > 0) - (value < 0); }

// Adapts compare_names_as_read() to the dirent comparison that Fl_File_Browser::load() takes.
int sort_as_read(dirent** a, dirent** b) { return compare_names_as_read((*a)->d_name, (*b)->d_name); }

}  // namespace

int compare_names_as_read(std::string_view a, std::string_view b) {
    const std::u32string x = folded(a);
    const std::u32string y = folded(b);
    std::size_t i = 0, j = 0;
    while (i < x.size() && j < y.size()) {
        if (is_digit(x[i]) && is_digit(y[j])) {
            // Numbers by value: leading zeros aside, the longer run of digits is the larger.
            while (i < x.size() && x[i] == '0') ++i;
            while (j < y.size() && y[j] == '0') ++j;
            const std::size_t x_start = i, y_start = j;
            while (i < x.size() && is_digit(x[i])) ++i;
            while (j < y.size() && is_digit(y[j])) ++j;
            // After the zeros, a longer digit run is the larger number: "a10" against "a9"
            // compares runs of 2 and 1 and returns 1. An all-zero run has length 0, so "a0" and
            // "a00" tie here.
            if (i - x_start != j - y_start) return i - x_start < j - y_start ? -1 : 1;
            // Runs of equal length compare digit by digit, which is the same as by value.
            const int digits = x.compare(x_start, i - x_start, y, y_start, j - y_start);
            if (digits != 0) return sign(digits);
            continue;
        }
        if (x[i] != y[j]) return x[i] < y[j] ? -1 : 1;
        ++i, ++j;
    }
    // One name has run out while the other has not; the longer one, a prefix of the other once
    // folded, comes after it.
    if (i < x.size() || j < y.size()) return i < x.size() ? 1 : -1;
    // Names equal once folded, such as "Été" and "ete", are ordered by their raw bytes, so that
    // only identical names return 0.
    return sign(a.compare(b));
}

std::string expand_home(const std::string& typed) {
    for (const std::string_view prefix : {"~", "$HOME", "${HOME}"}) {
        if (typed.compare(0, prefix.size(), prefix) != 0) continue;
        // The prefix counts only alone or before a '/': "~/x" and "$HOME" expand, but "~user" and
        // "$HOMEDIR" do not.
        if (typed.size() != prefix.size() && typed[prefix.size()] != '/') continue;
        const std::string home = home_folder();
        // With no home folder known, the text is returned unchanged.
        return home.empty() ? typed : home + typed.substr(prefix.size());
    }
    return typed;
}

const std::vector<std::string>& recent_folders() { return recent_list(); }

FileChooser::FileChooser(const ui::ChooserRequest& request)
    : ui::Dialog(kWidth, kHeight, nullptr, ui::EscapeKey::closes), request_(request) {
    copy_label(request_.title.c_str());

    // Each row is a group the width of the window, so that its stretching widget alone takes up
    // any new width.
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
    // Leaves kLabel pixels after the home button, where the choice's label is drawn to its left.
    const int recent_x = field_x + home_w + kMargin + kLabel;
    recent_ = new Fl_Choice(recent_x, y, kWidth - recent_x - kMargin, kLine, kRecentLabel);
    recent_->callback(on_recent, this);
    // Menu items follow the order of recent_folders(), which on_recent() relies on to map an index
    // back to a folder.
    for (const std::string& folder : recent_folders()) recent_->add(menu_text(folder).c_str());
    if (recent_folders().empty()) recent_->deactivate();
    end_row(row, recent_);
    y += kLine + kMargin;

    // The list takes what the other rows leave: with the rows above ending at y = 75, the list is
    // 400 - 75 - 75 - 30 = 220 high, and the three rows below fill the rest down to the bottom
    // margin.
    const int list_h = kHeight - y - 3 * kLine - 3 * kMargin;
    list_ = new Fl_File_Browser(kMargin, y, row_w, list_h);
    list_->type(FL_HOLD_BROWSER);
    list_->callback(on_list, this);
    // Calls on_list() on every click, even on a line already selected, so that a second click on
    // it still counts as a double click.
    list_->when(FL_WHEN_CHANGED | FL_WHEN_NOT_CHANGED);
    list_->filter(request_.pattern.c_str());
    y += list_h + kMargin;

    row = new Fl_Group(row_x, y, row_w, kLine);
    name_ = new Fl_Input(field_x, y, field_w, kLine, kNameLabel);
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
    // The note fills the space left of the two buttons and their three margins.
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
    set_modal();
    ui::center_on_screen(this);

    // The name field gets the last component of `start`, so a save chooser suggests the file's
    // current name.
    open_folder(start_folder(request_.start));
    if (!request_.start.empty()) {
        name_->value(fs::path(request_.start).filename().c_str());
    }
}

std::optional<std::string> FileChooser::choose() {
    // Once run() returns, `chosen_` holds the accepted path, or nothing after close_request().
    run();
    // Only an accepted path adds its folder to the recent list; a cancel leaves that list as it
    // was.
    if (chosen_) remember_folder(fs::path(*chosen_).parent_path().string());
    return chosen_;
}

void FileChooser::show() {
    ui::Dialog::show();
    name_->take_focus();
    // Puts the cursor at the end of the text without selecting it, so typing extends a suggested
    // name.
    name_->position(name_->size(), 0);
}

void FileChooser::open_folder(const std::string& folder) {
    folder_ = folder;
    folder_line_->copy_label(folder_.c_str());
    list_->load(folder_.c_str(), sort_as_read);
    // Clears any earlier note, which no longer applies to the new folder.
    show_note("");
}

void FileChooser::show_note(const char* text) {
    note_->copy_label(text);
    redraw();
}

void FileChooser::accept_name() {
    // Relative names are taken from the listed folder, not from the process's current one.
    const std::string typed = expand_home(name_->value());
    if (typed.empty()) return;
    std::error_code ec;
    fs::path path(typed);
    if (path.is_relative()) path = fs::path(folder_) / path;
    // Removes "." and ".." parts, so "sub/../x" within /home/a becomes /home/a/x before the
    // checks.
    path = path.lexically_normal();
    if (fs::is_directory(path, ec)) {
        std::string folder = path.string();
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        open_folder(folder);
        name_->value("");
        return;
    }
    // Any filesystem error counts as not found, for the parent and for the file alike.
    if (!fs::is_directory(path.parent_path(), ec)) {
        fl_beep();
        show_note(kNoSuchFolder);
        return;
    }
    if (request_.must_exist && !fs::exists(path, ec)) {
        fl_beep();
        show_note(kNoSuchFile);
        return;
    }
    // Hiding the window lets the run in choose() return with this path.
    chosen_ = path.string();
    hide();
}

void FileChooser::on_ok(Fl_Widget*, void* data) { static_cast<FileChooser*>(data)->accept_name(); }

void FileChooser::close_request() {
    // Clears any path so that choose() returns nothing.
    chosen_.reset();
    hide();
}

void FileChooser::on_cancel(Fl_Widget*, void* data) { static_cast<FileChooser*>(data)->close_request(); }

void FileChooser::on_list(Fl_Widget*, void* data) {
    auto* chooser = static_cast<FileChooser*>(data);
    const int line = chooser->list_->value();
    // A value of 0 means no line is selected; browser lines are numbered from 1.
    if (line <= 0) return;
    const char* entry = chooser->list_->text(line);
    if (entry == nullptr) return;
    chooser->name_->value(entry);
    // A double click opens a folder or chooses a file, as Enter in the name field does.
    if (Fl::event_clicks() > 0) {
        // Resets the count so that a third click does not act again.
        Fl::event_clicks(0);
        chooser->accept_name();
    }
}

void FileChooser::on_home(Fl_Widget*, void* data) {
    auto* chooser = static_cast<FileChooser*>(data);
    const std::string home = home_folder();
    std::error_code ec;
    // Nothing opens when no home folder is known or it is not a directory, but the focus still
    // goes back to the name field.
    if (!home.empty() && fs::is_directory(home, ec)) chooser->open_folder(home);
    chooser->name_->take_focus();
}

void FileChooser::on_recent(Fl_Widget*, void* data) {
    auto* chooser = static_cast<FileChooser*>(data);
    const int index = chooser->recent_->value();
    const std::vector<std::string>& folders = recent_folders();
    // Guards against an index outside the list the menu was built from.
    if (index < 0 || static_cast<std::size_t>(index) >= folders.size()) return;
    std::error_code ec;
    // A recent folder that has since gone away is not opened; the list stays where it was.
    if (fs::is_directory(folders[static_cast<std::size_t>(index)], ec)) {
        chooser->open_folder(folders[static_cast<std::size_t>(index)]);
    }
    chooser->name_->take_focus();
}

}  // namespace kt

namespace kt::ui {

std::optional<std::string> choose_file(const ChooserRequest& request) {
    // A stack object: the window is destroyed when the choice returns.
    FileChooser chooser(request);
    return chooser.choose();
}

}  // namespace kt::ui
