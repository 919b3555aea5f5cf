// drop_files WINDOW FILE...: drags the files onto the window and drops them there, as a file
// manager does: the XDND protocol (version 5) with the files as a text/uri-list. Exits 0 once
// the window has taken the drop and said it is finished, 1 when it refused it or did not answer.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/select.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// State shared by send and main: the open connection, this program's own unmapped 1×1 window
// (named as the source in every message), and the window being dropped on.
Display* display = nullptr;
Window source = 0;
Window target = 0;

Atom atom(const char* name) { return XInternAtom(display, name, False); }

// Sends one XDND client message to the target. data.l[0] always carries the source window, and the
// four arguments fill l[1] to l[4].
void send(const char* type, long l1, long l2, long l3, long l4) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = atom(type);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(source);
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    // With no event mask and propagation off, the event goes only to the client that made the
    // target window.
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
}

// The next event, or false after the deadline.
bool next_event(XEvent& event, std::chrono::steady_clock::time_point deadline) {
    // Waits in select slices of at most 50 ms on the connection's descriptor and checks the
    // deadline between them, so a window that never answers ends the wait instead of leaving
    // XNextEvent blocked.
    while (XPending(display) == 0) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return false;
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(ConnectionNumber(display), &fds);
        timeval wait{0, 50000};
        select(ConnectionNumber(display) + 1, &fds, nullptr, nullptr, &wait);
    }
    XNextEvent(display, &event);
    return true;
}

// "file://" and the path, with every byte outside the unreserved set as %XX.
std::string file_uri(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            // The high four bits are written first, then the low four.
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: drop_files WINDOW FILE...\n");
        return 2;
    }
    display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "drop_files: no display\n");
        return 1;
    }
    // Base 0 accepts the window id as hexadecimal with 0x or as decimal.
    target = std::strtoul(argv[1], nullptr, 0);
    std::string list;
    // Each URI ends with CRLF, as text/uri-list requires.
    for (int i = 2; i < argc; ++i) list += file_uri(argv[i]) + "\r\n";

    source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom uri_list = atom("text/uri-list");
    const Atom selection = atom("XdndSelection");
    // Owning XdndSelection is what lets the target ask this process for the data.
    XSetSelectionOwner(display, selection, source, CurrentTime);

    // Over the middle of the window.
    XWindowAttributes attributes;
    XGetWindowAttributes(display, target, &attributes);
    int root_x = 0, root_y = 0;
    Window child = 0;
    // XdndPosition carries root-window coordinates, so the middle of the target is translated into
    // them.
    XTranslateCoordinates(display, target, DefaultRootWindow(display), attributes.width / 2, attributes.height / 2,
                          &root_x, &root_y, &child);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // The protocol version sits in the top byte of l[1]. Bit 0 is left clear, meaning the types
    // are all in l[2] to l[4]; here there is one, the URI list.
    send("XdndEnter", 5L << 24, static_cast<long>(uri_list), 0, 0);
    // x and y are packed as x << 16 | y; the action asked for is copy.
    send("XdndPosition", 0, (static_cast<long>(root_x) << 16) | root_y, CurrentTime,
         static_cast<long>(atom("XdndActionCopy")));

    bool dropped = false;
    XEvent event;
    while (next_event(event, deadline)) {
        if (event.type == ClientMessage && event.xclient.message_type == atom("XdndStatus")) {
            // Status messages that arrive after the drop has been sent are ignored.
            if (dropped) continue;
            // Bit 0 of l[1] in XdndStatus says whether the target will accept the drop.
            if ((event.xclient.data.l[1] & 1) == 0) {
                std::fprintf(stderr, "drop_files: the window does not take the drop\n");
                send("XdndLeave", 0, 0, 0, 0);
                return 1;
            }
            // The drop is sent on the first accepting status.
            send("XdndDrop", 0, CurrentTime, 0, 0);
            dropped = true;
        } else if (event.type == SelectionRequest) {
            // The window asks for the data: write it on its property and tell it.
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.time = request.time;
            reply.xselection.property = None;
            // Only the URI list and the two string types are served; any other target gets a reply
            // with property None, which tells the requestor it was refused.
            if (request.target == uri_list || request.target == XA_STRING || request.target == atom("UTF8_STRING")) {
                // A requestor that gives no property is answered on a property named after the
                // target.
                const Atom property = request.property != None ? request.property : request.target;
                XChangeProperty(display, request.requestor, property, request.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
                reply.xselection.property = property;
            }
            XSendEvent(display, request.requestor, False, NoEventMask, &reply);
            XFlush(display);
        } else if (event.type == ClientMessage && event.xclient.message_type == atom("XdndFinished")) {
            XCloseDisplay(display);
            return 0;
        }
    }
    // Reached when the 15 s deadline passes; the message says whether the drop had already been
    // sent.
    std::fprintf(stderr, "drop_files: no answer from the window (%s)\n", dropped ? "after the drop" : "before it");
    return 1;
}
