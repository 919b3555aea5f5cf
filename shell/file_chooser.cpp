#include "shell/file_chooser.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_File_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_ask.H>
#include <unistd.h>

#include <filesystem>

#include "shell/quit.h"

namespace kt {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 480;
constexpr int kHeight = 360;
constexpr int kMargin = 10;
constexpr int kLine = 25;
constexpr int kLabel = 70;
constexpr int kButtonW = 90;

constexpr const char* kFolderLabel = "Dossier :";
constexpr const char* kNameLabel = "Nom :";
constexpr const char* kTypeLabel = "Type :";
constexpr const char* kOk = "OK";
constexpr const char* kCancel = "Annuler";
constexpr const char* kNoSuchFile = "Ce fichier n'existe pas.";
constexpr const char* kNoSuchFolder = "Ce dossier n'existe pas.";

// The folder a chooser starts in: the folder of `start` when it names one, else the current one.
std::string start_folder(const std::string& start) {
    std::error_code ec;
    fs::path folder = fs::current_path(ec);
    if (!start.empty()) {
        const fs::path parent = fs::absolute(fs::path(start), ec).parent_path();
        if (!ec && fs::is_directory(parent, ec)) folder = parent;
    }
    return folder.string();
}

}  // namespace

FileChooser::FileChooser(const ui::ChooserRequest& request) : Fl_Double_Window(kWidth, kHeight), request_(request) {
    copy_label(request_.title.c_str());
    callback(on_cancel, this);  // the close request and Escape

    const int field_x = kMargin + kLabel;
    const int field_w = kWidth - field_x - kMargin;
    folder_line_ = new Fl_Box(field_x, kMargin, field_w, kLine);
    folder_line_->box(FL_THIN_DOWN_BOX);
    folder_line_->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    new Fl_Box(kMargin, kMargin, kLabel, kLine, kFolderLabel);

    const int list_y = kMargin + kLine + kMargin;
    const int list_h = kHeight - list_y - 3 * kLine - 4 * kMargin;
    list_ = new Fl_File_Browser(kMargin, list_y, kWidth - 2 * kMargin, list_h);
    list_->type(FL_HOLD_BROWSER);
    list_->callback(on_list, this);
    list_->when(FL_WHEN_CHANGED | FL_WHEN_NOT_CHANGED);
    list_->filter(request_.pattern.c_str());

    int y = list_y + list_h + kMargin;
    name_ = new Fl_Input(field_x, y, field_w, kLine, kNameLabel);
    y += kLine + kMargin / 2;
    new Fl_Box(kMargin, y, kLabel, kLine, kTypeLabel);
    const std::string filter = request_.filter_name + " (" + request_.pattern + ")";
    auto* filter_text = new Fl_Box(field_x, y, field_w, kLine);
    filter_text->copy_label(filter.c_str());
    filter_text->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    y += kLine + kMargin / 2;
    note_ = new Fl_Box(kMargin, y, kWidth - 3 * kMargin - 2 * kButtonW, kLine);
    note_->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    note_->labelcolor(FL_RED);
    auto* ok = new Fl_Return_Button(kWidth - 2 * kButtonW - 2 * kMargin, y, kButtonW, kLine, kOk);
    ok->callback(on_ok, this);
    auto* cancel = new Fl_Button(kWidth - kButtonW - kMargin, y, kButtonW, kLine, kCancel);
    cancel->callback(on_cancel, this);
    end();
    set_modal();
    ui::center_on_screen(this);

    open_folder(start_folder(request_.start));
    if (!request_.start.empty()) {
        name_->value(fs::path(request_.start).filename().c_str());
    }
}

std::optional<std::string> FileChooser::run() {
    show();
    name_->take_focus();
    name_->position(name_->size(), 0);
    while (shown()) {
        if (quit_posted()) {
            hide();
            return std::nullopt;
        }
        Fl::wait();
    }
    return chosen_;
}

void FileChooser::open_folder(const std::string& folder) {
    folder_ = folder;
    folder_line_->copy_label(folder_.c_str());
    list_->load(folder_.c_str());
    show_note("");
}

void FileChooser::show_note(const char* text) {
    note_->copy_label(text);
    redraw();
}

void FileChooser::accept_name() {
    const std::string typed = name_->value();
    if (typed.empty()) return;
    std::error_code ec;
    fs::path path(typed);
    if (path.is_relative()) path = fs::path(folder_) / path;
    path = path.lexically_normal();
    if (fs::is_directory(path, ec)) {
        std::string folder = path.string();
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        open_folder(folder);
        name_->value("");
        return;
    }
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
    chosen_ = path.string();
    hide();
}

void FileChooser::on_ok(Fl_Widget*, void* data) { static_cast<FileChooser*>(data)->accept_name(); }

void FileChooser::on_cancel(Fl_Widget*, void* data) {
    auto* chooser = static_cast<FileChooser*>(data);
    chooser->chosen_.reset();
    chooser->hide();
}

void FileChooser::on_list(Fl_Widget*, void* data) {
    auto* chooser = static_cast<FileChooser*>(data);
    const int line = chooser->list_->value();
    if (line <= 0) return;
    const char* entry = chooser->list_->text(line);
    if (entry == nullptr) return;
    chooser->name_->value(entry);
    // A double click opens a folder or chooses a file, as Enter in the name field does.
    if (Fl::event_clicks() > 0) {
        Fl::event_clicks(0);
        chooser->accept_name();
    }
}

}  // namespace kt
