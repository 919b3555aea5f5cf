#include "shell/clipboard.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xatom.h>

#include <algorithm>
#include <map>

namespace kt {
namespace {

// Data up to this size goes in one property; larger data goes in pieces of this size, each
// taken by the other program before the next is put (the INCR protocol).
constexpr std::size_t kPiece = std::size_t{256} << 10;
// How long a paste waits for each answer of the clipboard's owner.
constexpr double kAnswerSeconds = 5;

using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// A property's whole value; false when it could not be read.
struct PropertyValue {
    Atom type = None;
    int format = 0;
    std::vector<std::uint8_t> bytes;  // format 8
    std::vector<Atom> atoms;          // format 32
};

bool read_property(Window window, Atom property, PropertyValue& value) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length is counted in 32-bit units: this asks for everything there is.
    if (XGetWindowProperty(fl_display, window, property, 0, 0x1FFFFFFF, True, AnyPropertyType, &type, &format, &count,
                           &after, &data) != Success) {
        return false;
    }
    value.type = type;
    value.format = format;
    value.bytes.clear();
    value.atoms.clear();
    if (data != nullptr) {
        if (format == 8) {
            value.bytes.assign(data, data + count);
        } else if (format == 32) {
            // Xlib hands 32-bit items as longs.
            const auto* items = reinterpret_cast<const unsigned long*>(data);
            value.atoms.assign(items, items + count);
        }
        XFree(data);
    }
    return true;
}

}  // namespace

struct Clipboard::State {
    Fl_Window& dialog;
    ClipboardHost& host;
    Window window = 0;  // our own unmapped window: the clipboard's owner and a paste's requestor
    Atom clipboard = None, targets = None, timestamp = None, incr = None, png = None, bmp = None, uri_list = None,
         paste_property = None;

    // What we serve while we hold the clipboard, by target.
    bool owned = false;
    Time owned_since = CurrentTime;
    std::map<Atom, Bytes> offered;
    // Large data being taken in pieces by another program.
    struct Transfer {
        Window requestor;
        Atom property;
        Atom target;
        Bytes data;
        std::size_t at;
    };
    std::vector<Transfer> transfers;

    // A paste under way.
    enum class Step { idle, targets, data, pieces } step = Step::idle;
    Atom asked = None;
    std::vector<std::uint8_t> received;

    Fl_Event_Dispatch previous_dispatch = nullptr;

    State(Fl_Window& w, ClipboardHost& h) : dialog(w), host(h) {}

    void make_window() {
        if (window != 0) return;
        fl_open_display();
        XSetWindowAttributes attributes{};
        attributes.event_mask = PropertyChangeMask;
        window = XCreateWindow(fl_display, RootWindow(fl_display, fl_screen), -10, -10, 1, 1, 0, CopyFromParent,
                               InputOnly, CopyFromParent, CWEventMask, &attributes);
        clipboard = XInternAtom(fl_display, "CLIPBOARD", False);
        targets = XInternAtom(fl_display, "TARGETS", False);
        timestamp = XInternAtom(fl_display, "TIMESTAMP", False);
        incr = XInternAtom(fl_display, "INCR", False);
        png = XInternAtom(fl_display, "image/png", False);
        bmp = XInternAtom(fl_display, "image/bmp", False);
        uri_list = XInternAtom(fl_display, "text/uri-list", False);
        paste_property = XInternAtom(fl_display, "KTPICTURE_PASTE", False);
        Fl::add_system_handler(on_x_event, this);
    }

    // ---- serving ----

    void serve(const XSelectionRequestEvent& request) {
        XSelectionEvent answer{};
        answer.type = SelectionNotify;
        answer.display = request.display;
        answer.requestor = request.requestor;
        answer.selection = request.selection;
        answer.target = request.target;
        answer.time = request.time;
        answer.property = None;  // refused unless set below
        // Very old clients name no property: the target's name serves.
        const Atom property = request.property != None ? request.property : request.target;
        if (owned && request.selection == clipboard) {
            if (request.target == targets) {
                std::vector<unsigned long> list = {targets, timestamp};
                for (const auto& [target, data] : offered) list.push_back(target);
                XChangeProperty(fl_display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
                answer.property = property;
            } else if (request.target == timestamp) {
                const unsigned long since = owned_since;
                XChangeProperty(fl_display, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&since), 1);
                answer.property = property;
            } else if (const auto found = offered.find(request.target); found != offered.end()) {
                const Bytes& data = found->second;
                if (data->size() <= kPiece) {
                    XChangeProperty(fl_display, request.requestor, property, request.target, 8, PropModeReplace,
                                    data->data(), static_cast<int>(data->size()));
                } else {
                    // In pieces: the requestor deletes the property to ask for each next one. Its
                    // window's end ends the transfer too.
                    XSelectInput(fl_display, request.requestor, PropertyChangeMask | StructureNotifyMask);
                    const unsigned long size = data->size();
                    XChangeProperty(fl_display, request.requestor, property, incr, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(&size), 1);
                    std::erase_if(transfers, [&](const Transfer& t) {
                        return t.requestor == request.requestor && t.property == property;
                    });
                    transfers.push_back(Transfer{request.requestor, property, request.target, data, 0});
                }
                answer.property = property;
            }
        }
        XSendEvent(fl_display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&answer));
        XFlush(fl_display);
    }

    // The requestor took a piece (or the INCR notice): the next one, and an empty one at the end.
    bool next_piece(const XPropertyEvent& event) {
        const auto t = std::find_if(transfers.begin(), transfers.end(), [&](const Transfer& x) {
            return x.requestor == event.window && x.property == event.atom;
        });
        if (t == transfers.end()) return false;
        const std::size_t n = std::min(kPiece, t->data->size() - t->at);
        XChangeProperty(fl_display, t->requestor, t->property, t->target, 8, PropModeReplace, t->data->data() + t->at,
                        static_cast<int>(n));
        t->at += n;
        if (n == 0) {
            XSelectInput(fl_display, t->requestor, NoEventMask);
            transfers.erase(t);
        }
        XFlush(fl_display);
        return true;
    }

    void offer(std::vector<std::uint8_t> png_bytes, const std::string& uris) {
        make_window();
        offered.clear();
        if (!png_bytes.empty()) offered[png] = std::make_shared<const std::vector<std::uint8_t>>(std::move(png_bytes));
        offered[uri_list] = std::make_shared<const std::vector<std::uint8_t>>(uris.begin(), uris.end());
        owned_since = fl_event_time;
        XSetSelectionOwner(fl_display, clipboard, window, owned_since);
        owned = XGetSelectionOwner(fl_display, clipboard) == window;
    }

    // ---- pasting ----

    void ask(Step next, Atom target) {
        step = next;
        asked = target;
        XDeleteProperty(fl_display, window, paste_property);
        XConvertSelection(fl_display, clipboard, target, paste_property, window, fl_event_time);
        XFlush(fl_display);
        Fl::remove_timeout(on_silence, this);
        Fl::add_timeout(kAnswerSeconds, on_silence, this);
    }

    void finish() {
        step = Step::idle;
        Fl::remove_timeout(on_silence, this);
    }

    void paste() {
        if (step != Step::idle) return;
        make_window();
        if (owned) {
            // Our own pictures: no need to ask the server for what we hold.
            finish();
            if (const auto p = offered.find(png); p != offered.end())
                return host.pasted_picture(*p->second, PastedKind::png);
            const Bytes& uris = offered[uri_list];
            return host.pasted_files(std::string(uris->begin(), uris->end()));
        }
        ask(Step::targets, targets);
    }

    void answered(const XSelectionEvent& event) {
        if (step == Step::idle || event.property == None) {
            const bool was_asking = step != Step::idle;
            finish();
            if (was_asking) host.pasted_text();  // no owner, or nothing we read: the field's paste
            return;
        }
        PropertyValue value;
        if (!read_property(window, event.property, value)) {
            finish();
            return host.pasted_text();
        }
        if (step == Step::targets) {
            const auto has = [&](Atom a) {
                return std::find(value.atoms.begin(), value.atoms.end(), a) != value.atoms.end();
            };
            for (const Atom wanted : {png, bmp, uri_list}) {
                if (has(wanted)) return ask(Step::data, wanted);
            }
            finish();
            return host.pasted_text();
        }
        if (value.type == incr) {
            // Reading the notice deleted it: the owner now puts the first piece.
            received.clear();
            step = Step::pieces;
            Fl::remove_timeout(on_silence, this);
            Fl::add_timeout(kAnswerSeconds, on_silence, this);
            return;
        }
        received = std::move(value.bytes);
        deliver();
    }

    void piece_arrived() {
        PropertyValue value;
        if (!read_property(window, paste_property, value)) {
            finish();
            return;
        }
        if (!value.bytes.empty()) {
            received.insert(received.end(), value.bytes.begin(), value.bytes.end());
            Fl::remove_timeout(on_silence, this);
            Fl::add_timeout(kAnswerSeconds, on_silence, this);
            return;
        }
        deliver();  // the empty piece ends the data
    }

    void deliver() {
        finish();
        std::vector<std::uint8_t> bytes = std::move(received);
        received.clear();
        if (asked == uri_list) return host.pasted_files(std::string(bytes.begin(), bytes.end()));
        host.pasted_picture(std::move(bytes), asked == png ? PastedKind::png : PastedKind::bmp);
    }

    static void on_silence(void* data) {
        auto* state = static_cast<State*>(data);
        // The owner stopped answering: the paste is given up, and what came is dropped.
        state->step = Step::idle;
        state->received.clear();
    }

    static int on_x_event(void* event, void* data) {
        auto* state = static_cast<State*>(data);
        const XEvent& e = *static_cast<const XEvent*>(event);
        switch (e.type) {
            case SelectionRequest:
                if (e.xselectionrequest.owner != state->window) return 0;
                state->serve(e.xselectionrequest);
                return 1;
            case SelectionClear:
                if (e.xselectionclear.window != state->window) return 0;
                // Another program took the clipboard; pieces already asked for still go out.
                state->owned = false;
                state->offered.clear();
                return 1;
            case SelectionNotify:
                if (e.xselection.requestor != state->window) return 0;
                state->answered(e.xselection);
                return 1;
            case DestroyNotify:
                return std::erase_if(state->transfers,
                                     [&](const Transfer& t) { return t.requestor == e.xdestroywindow.window; }) > 0;
            case PropertyNotify:
                if (e.xproperty.state == PropertyDelete && state->next_piece(e.xproperty)) return 1;
                if (e.xproperty.window != state->window) return 0;
                if (e.xproperty.state == PropertyNewValue && e.xproperty.atom == state->paste_property &&
                    state->step == Step::pieces) {
                    state->piece_arrived();
                }
                return 1;
            default:
                return 0;
        }
    }
};

namespace {

Clipboard::State* keyed = nullptr;  // the clipboard whose dialog takes Ctrl+C and Ctrl+V

// Ctrl+C and Ctrl+V in the dialog go to its host first; everything else as FLTK sends it.
int dispatch(int event, Fl_Window* window) {
    // Not while another window holds the keyboard (a modal box, a menu): FLTK sends it there.
    const bool ours = keyed != nullptr && window == &keyed->dialog && Fl::grab() == nullptr &&
                      (Fl::modal() == nullptr || Fl::modal() == window);
    if (event == FL_KEYBOARD && ours) {
        const int mods = Fl::event_state() & (FL_SHIFT | FL_CTRL | FL_ALT | FL_META);
        if (mods == FL_CTRL && Fl::event_key() == 'v' && keyed->host.paste_pressed()) return 1;
        if (mods == FL_CTRL && Fl::event_key() == 'c' && keyed->host.copy_pressed()) return 1;
    }
    if (keyed != nullptr && keyed->previous_dispatch != nullptr) return keyed->previous_dispatch(event, window);
    return Fl::handle_(event, window);
}

}  // namespace

Clipboard::Clipboard(Fl_Window& window, ClipboardHost& host) : state_(std::make_unique<State>(window, host)) {
    state_->previous_dispatch = Fl::event_dispatch();
    keyed = state_.get();
    Fl::event_dispatch(dispatch);
}

Clipboard::~Clipboard() {
    if (keyed == state_.get()) {
        keyed = nullptr;
        Fl::event_dispatch(state_->previous_dispatch);
    }
    Fl::remove_timeout(State::on_silence, state_.get());
    if (state_->window != 0) {
        Fl::remove_system_handler(State::on_x_event);
        if (state_->owned) XSetSelectionOwner(fl_display, state_->clipboard, None, CurrentTime);
        XDestroyWindow(fl_display, state_->window);
        XFlush(fl_display);
    }
}

void Clipboard::paste() { state_->paste(); }

void Clipboard::offer(std::vector<std::uint8_t> png, const std::string& uri_list) {
    state_->offer(std::move(png), uri_list);
}

bool Clipboard::owns() const { return state_->owned; }

}  // namespace kt
