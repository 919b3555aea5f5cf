// The desktop portal's file chooser, over the session bus with sd-bus.
//
// OpenFile and SaveFile answer at once with the path of a request object; the chosen file
// comes later in that object's Response signal: (u response, a{sv} results), response 0 with
// results["uris"] the chosen file's address, 1 when the person cancelled, 2 when the
// interaction ended otherwise. The request's path is
// /org/freedesktop/portal/desktop/request/SENDER/TOKEN, SENDER being our unique bus name
// without its ':' and with '_' for '.', TOKEN the handle_token we pass: so the program listens
// for the signal before it calls, and no answer can slip by.
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "ui/desktop_chooser.h"
#include "xdg/recently_used.h"

namespace kt::ui {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kFileChooser = "org.freedesktop.portal.FileChooser";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr const char* kOpen = "Ouvrir";
constexpr const char* kSave = "Enregistrer";
// The call itself only starts the chooser; a portal being started on demand may take a while.
constexpr std::uint64_t kCallTimeoutUs = 30'000'000;

constexpr std::uint32_t kResponseChosen = 0;
constexpr std::uint32_t kResponseCancelled = 1;

struct BusCloser {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct SlotCloser {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
struct MessageCloser {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;
using Slot = std::unique_ptr<sd_bus_slot, SlotCloser>;
using Message = std::unique_ptr<sd_bus_message, MessageCloser>;

// Where one request stands while the loop waits for its answer.
struct Exchange {
    sd_bus* bus = nullptr;
    std::string expected_path;
    Slot response_match;
    bool done = false;
    OutsideAnswer answer;
};

std::string error_text(int negative_errno) { return std::string(std::strerror(-negative_errno)); }

int on_response(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* exchange = static_cast<Exchange*>(data);
    if (exchange->done) return 0;
    exchange->done = true;
    std::uint32_t response = 2;
    if (sd_bus_message_read(m, "u", &response) < 0) {
        exchange->answer = {OutsideAnswer::Kind::unavailable, "", "an answer that could not be read"};
        return 0;
    }
    if (response == kResponseCancelled) {
        exchange->answer.kind = OutsideAnswer::Kind::cancelled;
        return 0;
    }
    if (response != kResponseChosen) {
        exchange->answer = {OutsideAnswer::Kind::unavailable, "", "the chooser ended without an answer"};
        return 0;
    }
    std::string uri;
    if (sd_bus_message_enter_container(m, 'a', "{sv}") > 0) {
        while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char* key = nullptr;
            if (sd_bus_message_read(m, "s", &key) < 0) break;
            if (std::strcmp(key, "uris") == 0 && sd_bus_message_enter_container(m, 'v', "as") > 0) {
                if (sd_bus_message_enter_container(m, 'a', "s") > 0) {
                    const char* first = nullptr;
                    if (sd_bus_message_read(m, "s", &first) > 0 && first != nullptr) uri = first;
                    sd_bus_message_exit_container(m);
                }
                sd_bus_message_exit_container(m);
            } else {
                sd_bus_message_skip(m, "v");
            }
            sd_bus_message_exit_container(m);
        }
    }
    const std::optional<std::string> path = path_of_file_address(uri);
    if (uri.empty()) {
        exchange->answer.kind = OutsideAnswer::Kind::cancelled;
    } else if (!path || !fs::path(*path).is_absolute()) {
        exchange->answer = {OutsideAnswer::Kind::unavailable, "", "a chosen file that is not a local file"};
    } else {
        exchange->answer = {OutsideAnswer::Kind::chosen, *path, ""};
    }
    return 0;
}

int listen_for_response(Exchange& exchange, const std::string& path) {
    sd_bus_slot* slot = nullptr;
    const int r =
        sd_bus_match_signal(exchange.bus, &slot, nullptr, path.c_str(), kRequest, "Response", on_response, &exchange);
    if (r >= 0) exchange.response_match.reset(slot);
    return r;
}

int on_reply(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* exchange = static_cast<Exchange*>(data);
    if (sd_bus_message_is_method_error(m, nullptr)) {
        const sd_bus_error* error = sd_bus_message_get_error(m);
        exchange->done = true;
        exchange->answer.kind = OutsideAnswer::Kind::unavailable;
        // No portal on this desktop is no failure worth telling.
        const bool absent = error != nullptr && error->name != nullptr &&
                            (std::strcmp(error->name, "org.freedesktop.DBus.Error.ServiceUnknown") == 0 ||
                             std::strcmp(error->name, "org.freedesktop.DBus.Error.NameHasNoOwner") == 0);
        if (!absent) {
            exchange->answer.why = error != nullptr && error->message != nullptr ? error->message : "an error";
        }
        return 0;
    }
    const char* handle = nullptr;
    if (sd_bus_message_read(m, "o", &handle) < 0 || handle == nullptr) {
        exchange->done = true;
        exchange->answer = {OutsideAnswer::Kind::unavailable, "", "an answer that could not be read"};
        return 0;
    }
    // Portals older than the request tokens choose the path themselves: listen there instead.
    if (exchange->expected_path != handle) {
        exchange->expected_path = handle;
        if (listen_for_response(*exchange, handle) < 0) {
            exchange->done = true;
            exchange->answer = {OutsideAnswer::Kind::unavailable, "", "its answer cannot be listened for"};
        }
    }
    return 0;
}

bool exchange_done(void* data) {
    auto* exchange = static_cast<Exchange*>(data);
    // Handles whatever the bus brought, then says whether the answer is in.
    while (!exchange->done) {
        const int r = sd_bus_process(exchange->bus, nullptr);
        if (r == 0) break;
        if (r < 0) {
            exchange->done = true;
            exchange->answer = {OutsideAnswer::Kind::unavailable, "", "the session bus went away: " + error_text(r)};
        }
    }
    return exchange->done;
}

// A token for a request path: letters, digits and '_' only.
std::string new_token() {
    static std::atomic<unsigned> counter{0};
    return "ktpicture_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

// Adds one entry of the options' a{sv}: a key and a byte string with its final NUL, as the
// portal takes folder and file paths.
int append_bytes_option(sd_bus_message* m, const char* key, const std::string& bytes) {
    int r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(m, "s", key);
    if (r >= 0) r = sd_bus_message_open_container(m, 'v', "ay");
    if (r >= 0) r = sd_bus_message_append_array(m, 'y', bytes.c_str(), bytes.size() + 1);
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
}

int append_request(sd_bus_message* m, const ChooserRequest& request, const std::string& token) {
    const unsigned long parent = window_id(request.parent);
    char parent_text[32] = "";
    if (parent != 0) std::snprintf(parent_text, sizeof parent_text, "x11:%lx", parent);
    int r = sd_bus_message_append(m, "ss", parent_text, request.title.c_str());
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
    if (r >= 0) r = sd_bus_message_append(m, "{sv}", "handle_token", "s", token.c_str());
    if (r >= 0) r = sd_bus_message_append(m, "{sv}", "modal", "b", 1);
    if (r >= 0) r = sd_bus_message_append(m, "{sv}", "accept_label", "s", request.must_exist ? kOpen : kSave);
    const std::string pattern = request.pattern.empty() ? "*" : request.pattern;
    // One filter, chosen at the start: (name, [(0, glob)]).
    if (r >= 0) {
        r = sd_bus_message_append(m, "{sv}", "filters", "a(sa(us))", 1, request.filter_name.c_str(), 1, 0u,
                                  pattern.c_str());
    }
    if (r >= 0) {
        r = sd_bus_message_append(m, "{sv}", "current_filter", "(sa(us))", request.filter_name.c_str(), 1, 0u,
                                  pattern.c_str());
    }
    std::error_code ec;
    std::string folder;
    if (!request.start.empty()) {
        const fs::path start = fs::absolute(request.start, ec);
        if (!ec && fs::is_directory(start.parent_path(), ec)) folder = start.parent_path().string();
    } else {
        folder = fs::current_path(ec).string();
    }
    if (r >= 0 && !folder.empty()) r = append_bytes_option(m, "current_folder", folder);
    if (r >= 0 && !request.must_exist && !request.start.empty()) {
        r = sd_bus_message_append(m, "{sv}", "current_name", "s", fs::path(request.start).filename().c_str());
    }
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
}

}  // namespace

OutsideAnswer ask_portal_chooser(const ChooserRequest& request) {
    OutsideAnswer unavailable;
    sd_bus* opened = nullptr;
    // No session bus: no portal, which is no failure worth telling.
    if (sd_bus_open_user(&opened) < 0) return unavailable;
    Bus bus(opened);
    const char* unique = nullptr;
    if (sd_bus_get_unique_name(bus.get(), &unique) < 0 || unique == nullptr || unique[0] != ':') {
        unavailable.why = "the session bus gave no name";
        return unavailable;
    }
    std::string sender = unique + 1;
    for (char& c : sender) c = c == '.' ? '_' : c;
    const std::string token = new_token();

    Exchange exchange;
    exchange.bus = bus.get();
    exchange.expected_path = std::string(kPortalPath) + "/request/" + sender + "/" + token;
    int r = listen_for_response(exchange, exchange.expected_path);
    if (r < 0) {
        unavailable.why = "its answer cannot be listened for: " + error_text(r);
        return unavailable;
    }

    sd_bus_message* call = nullptr;
    r = sd_bus_message_new_method_call(bus.get(), &call, kPortal, kPortalPath, kFileChooser,
                                       request.must_exist ? "OpenFile" : "SaveFile");
    Message message(call);
    if (r >= 0) r = append_request(call, request, token);
    sd_bus_slot* reply_slot = nullptr;
    if (r >= 0) r = sd_bus_call_async(bus.get(), &reply_slot, call, on_reply, &exchange, kCallTimeoutUs);
    Slot reply(reply_slot);
    if (r >= 0) r = sd_bus_flush(bus.get());
    if (r < 0) {
        unavailable.why = "the request could not be sent: " + error_text(r);
        return unavailable;
    }

    if (!wait_for_outside_chooser(exchange_done, &exchange, sd_bus_get_fd(bus.get()))) {
        // The program is quitting: the chooser goes away with it.
        sd_bus_call_method_async(bus.get(), nullptr, kPortal, exchange.expected_path.c_str(), kRequest, "Close",
                                 nullptr, nullptr, "");
        sd_bus_flush(bus.get());
        return {OutsideAnswer::Kind::cancelled, "", ""};
    }
    return exchange.answer;
}

}  // namespace kt::ui
