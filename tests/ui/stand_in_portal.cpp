// A stand-in for the desktop portal's file chooser, on the session bus the test starts: it
// takes the name org.freedesktop.portal.Desktop, answers OpenFile and SaveFile with the
// request path the portal would give, writes what it was asked to the log, and after a pause
// sends that request's Response signal.
//
//   stand_in_portal LOG ANSWER DELAY_MS
//
// ANSWER: a path (answered as its file:// address), "cancel" (response 1), "end" (response 2)
// or "error" (the call itself fails). "ready" on standard output once the name is taken.
#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "xdg/recently_used.h"

namespace {

struct Pending {
    std::string path;
    std::chrono::steady_clock::time_point due;
};

const char* g_log = nullptr;
std::string g_answer;
int g_delay_ms = 0;
std::vector<Pending> g_pending;

void log_line(const std::string& line) {
    std::FILE* log = std::fopen(g_log, "a");
    if (log == nullptr) return;
    std::fprintf(log, "%s\n", line.c_str());
    std::fclose(log);
}

// Reads the options a{sv}, writing each as key=value (strings, booleans, byte strings; other
// kinds as their type).
int read_options(sd_bus_message* m, std::string& line, std::string& token) {
    int r = sd_bus_message_enter_container(m, 'a', "{sv}");
    if (r < 0) return r;
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* key = nullptr;
        sd_bus_message_read(m, "s", &key);
        const char* contents = nullptr;
        sd_bus_message_peek_type(m, nullptr, &contents);
        std::string value;
        if (std::strcmp(contents, "s") == 0) {
            const char* s = nullptr;
            sd_bus_message_read(m, "v", "s", &s);
            value = s;
        } else if (std::strcmp(contents, "b") == 0) {
            int b = 0;
            sd_bus_message_read(m, "v", "b", &b);
            value = b ? "true" : "false";
        } else if (std::strcmp(contents, "ay") == 0) {
            sd_bus_message_enter_container(m, 'v', "ay");
            const void* bytes = nullptr;
            std::size_t size = 0;
            sd_bus_message_read_array(m, 'y', &bytes, &size);
            // The portal's paths end in a NUL: shown as "\0".
            value.assign(static_cast<const char*>(bytes), size);
            if (!value.empty() && value.back() == '\0') value.replace(value.size() - 1, 1, "\\0");
            sd_bus_message_exit_container(m);
        } else {
            value = std::string("<") + contents + ">";
            sd_bus_message_skip(m, "v");
        }
        if (std::strcmp(key, "handle_token") == 0) token = value;
        line += std::string(" ") + key + "=" + value;
        sd_bus_message_exit_container(m);
    }
    return sd_bus_message_exit_container(m);
}

int on_call(sd_bus_message* m, void*, sd_bus_error* error) {
    const char* parent = nullptr;
    const char* title = nullptr;
    int r = sd_bus_message_read(m, "ss", &parent, &title);
    if (r < 0) return r;
    std::string line = std::string(sd_bus_message_get_member(m)) + " parent=" + parent + " title=" + title;
    std::string token;
    r = read_options(m, line, token);
    if (r < 0) return r;
    log_line(line);
    if (g_answer == "error") return sd_bus_error_set(error, "org.freedesktop.DBus.Error.Failed", "no chooser here");

    std::string sender = sd_bus_message_get_sender(m) + 1;
    for (char& c : sender) c = c == '.' ? '_' : c;
    const std::string path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
    g_pending.push_back({path, std::chrono::steady_clock::now() + std::chrono::milliseconds(g_delay_ms)});
    return sd_bus_reply_method_return(m, "o", path.c_str());
}

void respond(sd_bus* bus, const Pending& pending) {
    sd_bus_message* signal = nullptr;
    sd_bus_message_new_signal(bus, &signal, pending.path.c_str(), "org.freedesktop.portal.Request", "Response");
    const std::uint32_t code = g_answer == "cancel" ? 1 : g_answer == "end" ? 2 : 0;
    sd_bus_message_append(signal, "u", code);
    sd_bus_message_open_container(signal, 'a', "{sv}");
    if (code == 0) {
        const std::string uri = kt::file_address(g_answer);
        sd_bus_message_append(signal, "{sv}", "uris", "as", 1, uri.c_str());
    }
    sd_bus_message_close_container(signal);
    sd_bus_send(bus, signal, nullptr);
    sd_bus_message_unref(signal);
    log_line("Response " + std::to_string(code) + " on " + pending.path);
}

const sd_bus_vtable kFileChooser[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("OpenFile", "ssa{sv}", "o", on_call, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SaveFile", "ssa{sv}", "o", on_call, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: stand_in_portal LOG ANSWER DELAY_MS\n");
        return 2;
    }
    g_log = argv[1];
    g_answer = argv[2];
    g_delay_ms = std::atoi(argv[3]);
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return 1;
    if (sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.FileChooser",
                                 kFileChooser, nullptr) < 0 ||
        sd_bus_request_name(bus, "org.freedesktop.portal.Desktop", 0) < 0) {
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        while (sd_bus_process(bus, nullptr) > 0) {}
        const auto now = std::chrono::steady_clock::now();
        for (auto it = g_pending.begin(); it != g_pending.end();) {
            if (it->due <= now) {
                respond(bus, *it);
                sd_bus_flush(bus);
                it = g_pending.erase(it);
            } else {
                ++it;
            }
        }
        sd_bus_wait(bus, 10'000);
    }
}
