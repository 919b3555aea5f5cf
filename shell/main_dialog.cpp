#include "shell/main_dialog.h"

#include <FL/Fl.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Input_.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "codec/writer/generation.h"
#include "core/text_1252.h"
#include "resources/resources.h"
#include "shell/clipboard.h"
#include "shell/drop.h"
#include "shell/icons.h"
#include "shell/open_files.h"
#include "shell/paste.h"
#include "shell/quit.h"
#include "shell/riddle_dialog.h"
#include "shell/vote_dialog.h"
#include "ui/desktop_chooser.h"
#include "ui/fonts.h"
#include "ui/message_box.h"
#include "ui/widgets.h"
#include "ui/window_manager.h"

namespace kt {

const std::array<ControlTemplate, 21> MAIN_DIALOG_TEMPLATE = {{
    {CONTROL_GENERATOR_FRAME, ControlKind::group_frame, "DUD KT271 : KT Picture Generator", 5, 85, 170, 100},
    {CONTROL_PANEL_HOST, ControlKind::panel_host, "", 5, 5, 170, 75},
    {CONTROL_STATIC, ControlKind::static_text, "Fichier :", 15, 97, 60, 12},
    {CONTROL_FILE, ControlKind::field, "", 10, 105, 110, 12},
    {CONTROL_BROWSE, ControlKind::push_button, "Parcourir", 120, 106, 50, 10},
    {CONTROL_DIMENSIONS_FRAME, ControlKind::group_frame, "Dimensions Max:", 10, 120, 160, 25},
    {CONTROL_STATIC, ControlKind::static_text, "Largeur :", 17, 130, 30, 12},
    {CONTROL_MAX_WIDTH, ControlKind::field, "", 50, 130, 35, 10},
    {CONTROL_STATIC, ControlKind::static_text, "Hauteur :", 95, 130, 30, 12},
    {CONTROL_MAX_HEIGHT, ControlKind::field, "", 125, 130, 35, 10},
    {CONTROL_OPTIONS_FRAME, ControlKind::group_frame, "Options:", 10, 145, 160, 35},
    {CONTROL_STATIC, ControlKind::static_text, "Mot de Passe :", 17, 154, 55, 12},
    {CONTROL_PASSWORD, ControlKind::password_field, "", 65, 152, 100, 12},
    {CONTROL_STATIC, ControlKind::static_text, "Stub Min :", 95, 167, 55, 12},
    {CONTROL_STUB_MIN, ControlKind::field, "", 130, 166, 30, 10},
    {CONTROL_FORCE, ControlKind::check_box, "Forcer l'écriture", 19, 166, 65, 10},
    {CONTROL_GENERATE, ControlKind::push_button, "Générer !", 5, 190, 170, 12},
    {CONTROL_STATUS, ControlKind::status, "", 5, 205, 170, 10},
    {CONTROL_VOTE, ControlKind::push_button, " Héros du jour", 121, 220, 54, 12},
    {CONTROL_RIDDLE, ControlKind::push_button, " Enigme", 63, 220, 54, 12},
    {CONTROL_QUIT, ControlKind::push_button, " Quitter", 5, 220, 54, 12},
}};

namespace {

const Fl_Color kDark = fl_rgb_color(42, 42, 42);
const Fl_Color kLight = fl_rgb_color(242, 242, 242);

constexpr const char* kTitle = "KT Picture";
constexpr const char* kCloseCaption = "Echec !";
constexpr const char* kCloseText =
    " Après plusieurs tentatives il apparait que cliquer sur cette croix se révèle inefficace pour fermer le "
    "programme... Mieux vaut utiliser le bouton 'Quitter' non ?";
constexpr const char* kChooserTitle = "Selectionnez un fichier";
constexpr const char* kChooserFilter = "Tous les fichiers";

// How often the window's thread takes the progress of work running on its own thread.
constexpr double kPollSeconds = 0.05;

// The controls that would start other work, disabled while work runs: Generate (and with it
// Enter in the fields, which presses it), Parcourir, which would change the chosen file, and
// the riddle, whose ledger and texts would cross the run's in the status line. The vote,
// which writes nothing, and Quit, which stops the run, stay.
constexpr int kStartingWork[] = {CONTROL_GENERATE, CONTROL_BROWSE, CONTROL_RIDDLE};

// The panel's host: a click that reaches it, not one on the panel inside, opens the vote
// dialog like the heroes' button.
class PanelHost : public Fl_Group {
  public:
    using Fl_Group::Fl_Group;
    int handle(int event) override {
        if (Fl_Group::handle(event)) return 1;
        if (event == FL_PUSH) return 1;
        if (event == FL_RELEASE && Fl::event_inside(this)) {
            do_callback();
            return 1;
        }
        return 0;
    }
};

// Editable fields are dark; read-only ones take the usual read-only look, except the file
// field, which is always dark.
void paint_field(Fl_Input* field, bool dark) {
    field->color(dark ? kDark : FL_BACKGROUND_COLOR);
    field->textcolor(dark ? kLight : FL_FOREGROUND_COLOR);
    field->cursor_color(dark ? kLight : FL_FOREGROUND_COLOR);
    field->redraw();
}

}  // namespace

MainDialog::MainDialog() : ui::Dialog(0, 0, kTitle, ui::EscapeKey::ignored) {
    // The toolkit's loops end when the program is asked to quit.
    ui::set_quit_test(quit_posted);
    const Fl_Font font = ui::dialog_font(ui::DialogFace::comic);
    const int size = ui::DIALOG_FONT_SIZE;
    units_ = ui::measure_dialog_units(font, size);
    size_range(1, 1);
    Fl_Double_Window::size(units_.x(MAIN_DIALOG_WIDTH), units_.y(MAIN_DIALOG_HEIGHT));
    size_range(w(), h(), w(), h());
    clear_border();  // no title bar: the title shows only in the task bar and the switcher
    xclass("ktpicture");
    ui::set_window_icon(this, ICON_APPLICATION);

    begin();
    for (std::size_t row = 0; row < MAIN_DIALOG_TEMPLATE.size(); ++row) {
        const ControlTemplate& t = MAIN_DIALOG_TEMPLATE[row];
        const ui::Rect r = ui::to_pixels(units_, t.x, t.y, t.w, t.h);
        Fl_Widget* widget = nullptr;
        switch (t.kind) {
            case ControlKind::group_frame:
                widget = new ui::GroupFrame(r.x, r.y, r.w, r.h, t.text);
                break;
            case ControlKind::panel_host:
                host_ = new PanelHost(r.x, r.y, r.w, r.h);
                host_->box(FL_THIN_DOWN_BOX);
                host_->color(FL_BLACK);
                host_->end();
                widget = host_;
                break;
            case ControlKind::static_text:
                widget = new ui::StaticText(r.x, r.y, r.w, r.h, t.text);
                break;
            case ControlKind::field:
            case ControlKind::password_field: {
                Fl_Input* field = t.kind == ControlKind::password_field ? new ui::BoundedSecretInput(r.x, r.y, r.w, r.h)
                                                                        : new ui::BoundedInput(r.x, r.y, r.w, r.h);
                field->box(FL_THIN_DOWN_BOX);
                field->textfont(font);
                field->textsize(size);
                if (t.kind == ControlKind::password_field)
                    static_cast<ui::BoundedSecretInput*>(field)->mask_font(font, size);
                paint_field(field, true);
                widget = field;
                break;
            }
            case ControlKind::push_button:
                widget = new ui::PushButton(r.x, r.y, r.w, r.h, nullptr, t.id == CONTROL_GENERATE);
                widget->copy_label(t.text);
                break;
            case ControlKind::check_box:
                widget = new Fl_Check_Button(r.x, r.y, r.w, r.h);
                widget->copy_label(t.text);
                break;
            case ControlKind::status:
                widget = new ui::StatusLine(r.x, r.y, r.w, r.h);
                break;
        }
        widget->labelfont(font);
        widget->labelsize(size);
        widget->callback(on_control, this);
        controls_[row] = widget;
    }
    end();

    static_cast<Fl_Input*>(control(CONTROL_FILE))->readonly(1);
    static_cast<Fl_Input*>(control(CONTROL_STUB_MIN))->value(std::to_string(DEFAULT_STUB_MIN).c_str());
    static_cast<Fl_Input*>(control(CONTROL_MAX_HEIGHT))->value(std::to_string(DEFAULT_MAX_HEIGHT).c_str());
    static_cast<Fl_Input*>(control(CONTROL_MAX_WIDTH))->value(std::to_string(DEFAULT_MAX_WIDTH).c_str());
    control(CONTROL_GENERATE)->image(ui::icon_at(ICON_APPLICATION, 32, 32));
    control(CONTROL_RIDDLE)->image(ui::icon_at(ICON_RIDDLE, 15, 15));
    control(CONTROL_VOTE)->image(ui::icon_at(ICON_HERO, 16, 29));
    control(CONTROL_QUIT)->image(ui::icon_at(ICON_QUIT, 18, 18));
    ui::center_on_screen(this);
    clipboard_ = std::make_unique<Clipboard>(*this, static_cast<ClipboardHost&>(*this));
}

MainDialog::~MainDialog() {
    stop_work();
    Fl::remove_timeout(on_poll, this);
}

Fl_Widget* MainDialog::control(int id) const {
    for (std::size_t row = 0; row < MAIN_DIALOG_TEMPLATE.size(); ++row) {
        if (MAIN_DIALOG_TEMPLATE[row].id == id) return controls_[row];
    }
    return nullptr;
}

void MainDialog::set_status(const std::string& text) {
    status_text_ = text;
    auto* line = static_cast<ui::StatusLine*>(control(CONTROL_STATUS));
    line->text(text);
    // A text the line shows only in part is given whole where it can be read.
    if (line->layout().shortened) std::fprintf(stderr, "ktpicture: %s\n", text.c_str());
    // Seen at once, even when the driver keeps the loop busy for a while.
    if (shown()) Fl::flush();
}

std::string MainDialog::status() const { return status_text_; }

void MainDialog::show() {
    Fl_Double_Window::show();
    ui::show_in_task_bar(this);
}

void MainDialog::draw() {
    Fl_Double_Window::draw();
    fl_color(FL_BLACK);
    fl_rect(0, 0, w(), h());
}

int MainDialog::handle(int event) {
    switch (event) {
        case FL_DND_ENTER:
        case FL_DND_DRAG:
        case FL_DND_RELEASE:
            // Pictures may be dropped anywhere on the dialog, fields included: the dialog
            // itself takes the drop, which then arrives as a paste. While work runs, no drop
            // is taken, by the dialog or its fields.
            if (working()) return 0;
            Fl::belowmouse(this);
            return 1;
        case FL_DND_LEAVE:
            return 1;
        case FL_PASTE:
            // Only a drop pastes into the dialog itself; a field's paste goes to the field.
            if (!working()) drop_pictures(Fl::event_text());
            return 1;
        default:
            return Fl_Double_Window::handle(event);
    }
}

std::optional<std::string> MainDialog::ask_open_file(const std::string& start) {
    // Every file, as "*.*" means in the original's chooser; only an existing file.
    const ui::ChooserRequest request{kChooserTitle, kChooserFilter, "*", start, true, this};
    return ui::choose_file(request);
}

void MainDialog::show_file(const std::string& path) {
    static_cast<Fl_Input*>(control(CONTROL_FILE))->value(path.c_str());
}

void MainDialog::on_control(Fl_Widget* widget, void* data) {
    auto* dialog = static_cast<MainDialog*>(data);
    for (std::size_t row = 0; row < dialog->controls_.size(); ++row) {
        if (dialog->controls_[row] == widget) dialog->on_command(MAIN_DIALOG_TEMPLATE[row].id);
    }
}

void MainDialog::close_request() { ui::message_box(kCloseCaption, kCloseText, ui::IconKind::warning); }

void MainDialog::on_command(int id) {
    switch (id) {
        case CONTROL_VOTE:
        case CONTROL_PANEL_HOST:
            open_vote_dialog(*this);
            break;
        case CONTROL_RIDDLE:
            open_riddle_dialog(*this, [this](const std::string& text) { set_status(text); });
            break;
        case CONTROL_FORCE:
            update_force();
            break;
        case CONTROL_QUIT:
            // Work running stops at its next picture; the frame loop waits for it.
            worker_.stop();
            hide();
            post_quit();
            break;
        case CONTROL_BROWSE:
            if (working()) break;
            if (std::optional<std::string> chosen = ask_open_file(file_name_)) {
                file_name_ = *chosen;
                show_file(file_name_);
            }
            break;
        case CONTROL_GENERATE:
            generate();
            break;
        default:
            break;
    }
}

void MainDialog::update_force() {
    const bool force = static_cast<Fl_Check_Button*>(control(CONTROL_FORCE))->value() != 0;
    for (int id : {CONTROL_STUB_MIN, CONTROL_PASSWORD}) {
        auto* field = static_cast<Fl_Input*>(control(id));
        field->readonly(force ? 1 : 0);
        paint_field(field, !force);
    }
}

void MainDialog::generate() {
    if (working()) return;
    auto text = [this](int id) { return std::string(static_cast<Fl_Input*>(control(id))->value()); };
    GenerateFields fields;
    fields.width = text(CONTROL_MAX_WIDTH);
    fields.height = text(CONTROL_MAX_HEIGHT);
    fields.stub_min = text(CONTROL_STUB_MIN);
    fields.password = password_bytes(text(CONTROL_PASSWORD));
    fields.force = static_cast<Fl_Check_Button*>(control(CONTROL_FORCE))->value() != 0;
    fields.seal = seal_;
    // The chooser and the checks here; the pictures on the work's thread.
    std::shared_ptr<Generation> job = prepare_generate(file_name_, fields, *this);
    pictures_made_.clear();
    generation_ = job;
    if (job) start_work([job](const WorkControl& control) { return job->run(control); });
}

void MainDialog::drop_pictures(const char* uri_list) {
    if (working()) return;
    const std::string password = password_bytes(static_cast<Fl_Input*>(control(CONTROL_PASSWORD))->value());
    set_status(DROP_READING);
    start_work([list = std::string(uri_list), password](const WorkControl& control) {
        return extract_dropped_pictures(list, password, control);
    });
}

void MainDialog::start_work(Worker::Work work) {
    if (!worker_.start(std::move(work))) return;
    set_working(true);
    Fl::add_timeout(kPollSeconds, on_poll, this);
}

void MainDialog::on_poll(void* data) {
    auto* dialog = static_cast<MainDialog*>(data);
    dialog->take_news();
    if (dialog->working()) Fl::repeat_timeout(kPollSeconds, on_poll, data);
}

void MainDialog::take_news() {
    const Worker::News news = worker_.poll();
    if (news.outcome) {
        set_status(*news.outcome);
        set_working(false);
        if (generation_) pictures_made_ = generation_->pictures();
        generation_.reset();
    } else if (news.progress) {
        set_status(*news.progress);
    }
}

void MainDialog::stop_work() {
    if (!working()) return;
    worker_.stop();
    worker_.wait();
    Fl::remove_timeout(on_poll, this);
    take_news();
}

void MainDialog::set_working(bool working) {
    Fl_Widget* file_field = control(CONTROL_FILE);
    for (int id : kStartingWork) {
        Fl_Widget* widget = control(id);
        if (!working) {
            widget->activate();
            continue;
        }
        // A control that loses the focus hands it to the file field, where it starts, so that
        // the keyboard still reaches the dialog; it gets it back at the end.
        const bool focused = Fl::focus() == widget;
        widget->deactivate();
        if (focused) {
            focus_before_work_ = widget;
            file_field->take_focus();
        }
    }
    if (!working && focus_before_work_ != nullptr) {
        if (Fl::focus() == file_field || Fl::focus() == nullptr) focus_before_work_->take_focus();
        focus_before_work_ = nullptr;
    }
}

void MainDialog::open_files(const std::vector<std::string>& paths) {
    std::vector<std::string> pictures;
    bool chosen = false;
    for (const std::string& path : paths) {
        std::error_code ec;
        const std::filesystem::path full = std::filesystem::absolute(path, ec).lexically_normal();
        const std::string name = ec ? path : full.string();
        if (holds_rectangles(name)) {
            pictures.push_back(name);
        } else if (!chosen) {
            file_name_ = name;
            show_file(file_name_);
            chosen = true;
        }
    }
    if (!pictures.empty()) drop_pictures(file_uri_list(pictures).c_str());
}

bool MainDialog::copy_pressed() {
    // Selected text in the focused field is copied by the field, as always.
    if (const auto* input = dynamic_cast<const Fl_Input_*>(Fl::focus());
        input != nullptr && input->position() != input->mark()) {
        return false;
    }
    if (working() || pictures_made_.empty()) return false;
    if (pictures_made_.size() > 1) {
        clipboard_->offer({}, file_uri_list(pictures_made_));
        set_status(copied_pictures_status(pictures_made_.size()));
        return true;
    }
    std::optional<std::vector<std::uint8_t>> png = picture_as_png(pictures_made_.front());
    if (!png) {
        set_status(COPY_FAILED);
        return true;
    }
    clipboard_->offer(std::move(*png), file_uri_list(pictures_made_));
    set_status(COPY_ONE_PICTURE);
    return true;
}

bool MainDialog::paste_pressed() {
    // While work runs nothing is extracted, as no drop is taken: the field pastes as usual.
    if (working()) return false;
    clipboard_->paste();
    return true;
}

void MainDialog::pasted_picture(std::vector<std::uint8_t> bytes, PastedKind kind) {
    if (working()) return;
    const std::string password = password_bytes(static_cast<Fl_Input*>(control(CONTROL_PASSWORD))->value());
    set_status(DROP_READING);
    start_work(
        [picture = std::move(bytes), kind, folder = paste_folder(file_name_), password](const WorkControl& control) {
            return extract_pasted_picture(picture, kind, folder, password, control);
        });
}

void MainDialog::pasted_files(const std::string& uri_list) {
    // Links to other places than files are text.
    if (parse_uri_list(uri_list).empty()) return pasted_text();
    drop_pictures(uri_list.c_str());
}

void MainDialog::pasted_text() {
    // What the focused field does with Ctrl+V.
    auto* input = dynamic_cast<Fl_Input_*>(Fl::focus());
    if (input == nullptr || input->window() != this) return;
    if (input->readonly()) {
        fl_beep();
        return;
    }
    Fl::paste(*input, 1);
}

}  // namespace kt
