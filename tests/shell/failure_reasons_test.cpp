// Every way Generate and a drop can fail, each with the text that names it: real folders that
// refuse to be written, files that cannot be opened, a full disk and a read-only file system,
// made in a child process (a user without root's rights, a small file system of its own) so
// that nothing outside the test's folder changes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "codec/writer/generation.h"
#include "shell/drop.h"
#include "shell/generate.h"
#include "shell/reasons.h"
#include "tests/support/here.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Where a case runs.
enum class Confinement {
    none,
    user,       // as a user that permissions stop (root gives its rights up)
    small_fs,   // the test's folder on a file system of its own with no room left
    read_only,  // the test's folder on a file system of its own, read-only
};

constexpr uid_t kNobody = 65534;

bool write_text(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// A mount table of this process's own, in which it may mount (as root, or as the root of a
// user namespace of its own).
std::string enter_own_mounts() {
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    } else {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
        write_text("/proc/self/setgroups", "deny");
        if (!write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
            !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) {
            return "no user map";
        }
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("mount: ") + std::strerror(errno);
    }
    return {};
}

// Moves what the folder holds onto a small file system mounted in its place.
std::string mount_small_fs(const fs::path& dir, unsigned long flags) {
    // Copied aside first: the folder itself stays as it is for the processes outside.
    const fs::path aside = dir.parent_path() / (dir.filename().string() + ".aside");
    fs::copy(dir, aside, fs::copy_options::recursive);
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k") != 0) {
        return std::string("mount tmpfs: ") + std::strerror(errno);
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(aside)) {
        fs::copy(entry.path(), dir / entry.path().filename(), fs::copy_options::recursive);
    }
    if ((flags & MS_RDONLY) != 0) {
        if (::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            return std::string("remount read-only: ") + std::strerror(errno);
        }
        return {};
    }
    // Filled up to its last block.
    const int fd = ::open((dir / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::vector<char> block(4096, 'f');
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {}
    while (fd >= 0 && ::write(fd, block.data(), 1) > 0) {}
    if (fd >= 0) ::close(fd);
    return {};
}

// Gives up root's rights for those of a plain user, who owns the test's folders.
std::string become_user(const std::vector<fs::path>& owned) {
    if (::geteuid() != 0) return {};
    for (const fs::path& top : owned) {
        ::lchown(top.c_str(), kNobody, kNobody);
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top)) {
            ::lchown(entry.path().c_str(), kNobody, kNobody);
        }
    }
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        return std::string("setuid: ") + std::strerror(errno);
    }
    return {};
}

// Runs `body` in a child process confined as asked, after `arrange`; its text, or
// "skipped: WHY" when the confinement could not be made here.
std::string run_confined(Confinement how, const fs::path& dir, const std::function<void()>& arrange,
                         const std::function<std::string()>& body) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "skipped: no pipe";
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return "skipped: no fork";
    if (child == 0) {
        ::close(pipe_fds[0]);
        std::freopen("/dev/null", "w", stdout);  // the codec's lines are not what is tested
        std::string text;
        switch (how) {
            case Confinement::none:
                break;
            case Confinement::user:
                text = become_user({dir.parent_path()});
                break;
            case Confinement::small_fs:
            case Confinement::read_only:
                text = enter_own_mounts();
                if (text.empty()) text = mount_small_fs(dir, how == Confinement::read_only ? MS_RDONLY : 0);
                break;
        }
        if (!text.empty()) {
            text = "skipped: " + text;
        } else {
            arrange();
            text = body();
        }
        [[maybe_unused]] const ssize_t written = ::write(pipe_fds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string text;
    char buffer[512];
    ssize_t got = 0;
    while ((got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return text;
}

// The window's side of Generate: only the status line matters here.
class StatusHost : public kt::GenerateHost {
  public:
    std::string status;
    std::optional<std::string> ask_open_file(const std::string&) override { return std::nullopt; }
    void show_file(const std::string&) override {}
    void set_status(const std::string& text) override { status = text; }
};

std::vector<std::uint8_t> story(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>('a' + (i * 7 + i / 13) % 26);
    return bytes;
}

struct Case {
    const char* cause;
    Confinement how;
    std::function<void(const fs::path& dir)> arrange;
    std::string expected;
};

void check_case(const Case& c, const fs::path& dir, const std::function<std::string()>& body) {
    SCOPED_TRACE(c.cause);
    const std::string text = run_confined(
        c.how, dir, [&] { c.arrange(dir); }, body);
    if (text.starts_with("skipped: ")) {
        std::printf("[ NOTE ] %s not tried here: %s\n", c.cause, text.c_str());
        return;
    }
    EXPECT_EQ(text, c.expected);
}

void chmod(const fs::path& path, fs::perms perms) { fs::permissions(path, perms); }

TEST(FailureReasons, GenerateNamesWhatHappened) {
    const auto nothing = [](const fs::path&) {};
    const Case cases[] = {
        {"read-only folder", Confinement::user, [](const fs::path& dir) { chmod(dir, fs::perms(0555)); },
         "Echec : story.txt.bmp : Permission refusée"},
        {"unreadable file", Confinement::user, [](const fs::path& dir) { chmod(dir / "story.txt", fs::perms::none); },
         kt::STATUS_CANNOT_OPEN},
        {"file gone", Confinement::none, [](const fs::path& dir) { fs::remove(dir / "story.txt"); },
         kt::STATUS_CANNOT_OPEN},
        {"folder that cannot be listed", Confinement::user, [](const fs::path& dir) { chmod(dir, fs::perms(0111)); },
         "Echec : Dossier " + std::string("DIR") + " : Permission refusée"},
        {"full disk", Confinement::small_fs, nothing, "Echec : story.txt.bmp : Plus de place sur le disque"},
        {"read-only file system", Confinement::read_only, nothing,
         "Echec : story.txt.bmp : Système de fichiers en lecture seule"},
        {"name taken", Confinement::none, [](const fs::path& dir) { fs::create_directory(dir / "story.txt.bmp"); },
         "Echec : story.txt.bmp : Autre chose qu'un fichier porte ce nom"},
    };
    for (const Case& c : cases) {
        kttest::TempDir top;
        const fs::path dir = top / "folder";
        fs::create_directory(dir);
        kttest::write_file(dir / "story.txt", story(3000));
        Case expected = c;
        if (const std::size_t at = expected.expected.find("DIR"); at != std::string::npos) {
            expected.expected.replace(at, 3, dir.string());
        }
        check_case(expected, dir, [&] {
            StatusHost host;
            std::string buffer = (dir / "story.txt").string();
            kt::run_generate(buffer, kt::GenerateFields{"4096", "4096", "2000", "", false}, host);
            return host.status;
        });
    }
}

// The pictures of a file cut in two parts, enciphered with "motdepasse", in `dir`.
std::vector<fs::path> parted_pictures(const fs::path& dir) {
    kt::GenerationSettings settings;
    kt::OutputFolder folder;
    kt::OutputFolder::open(dir.string(), folder);
    settings.folder = &folder;
    settings.lines = &kttest::out();
    settings.max_width = 64;
    settings.max_height = 32;
    settings.password = "motdepasse";
    const std::vector<std::uint8_t> bytes = story(9000);
    EXPECT_EQ(kt::generate_images("story.txt", bytes.data(), static_cast<std::uint32_t>(bytes.size()), settings), 2);
    return {dir / "story.txt0.bmp", dir / "story.txt1.bmp"};
}

std::string uri_list(const std::vector<fs::path>& paths) {
    std::string list;
    for (const fs::path& path : paths) list += "file://" + path.string() + "\r\n";
    return list;
}

TEST(FailureReasons, ADropNamesWhatHappened) {
    const auto nothing = [](const fs::path&) {};
    struct DropCase {
        Case c;
        const char* password;
        bool only_the_first;
    };
    const DropCase cases[] = {
        {{"read-only folder", Confinement::user, [](const fs::path& dir) { chmod(dir, fs::perms(0555)); },
          "Echec : story.txt : Permission refusée"},
         "motdepasse",
         false},
        {{"full disk", Confinement::small_fs, nothing, "Echec : story.txt : Plus de place sur le disque"},
         "motdepasse",
         false},
        {{"read-only file system", Confinement::read_only, nothing,
          "Echec : story.txt : Système de fichiers en lecture seule"},
         "motdepasse",
         false},
        {{"missing part", Confinement::none, nothing, "Echec : Il manque des morceaux de story.txt..."},
         "motdepasse",
         true},
        {{"a picture that cannot be read", Confinement::user,
          [](const fs::path& dir) { chmod(dir / "story.txt1.bmp", fs::perms::none); },
          "Echec : Une des images déposées est illisible..."},
         "motdepasse",
         false},
        {{"wrong password", Confinement::none, nothing, "Echec : Mauvais mot de passe pour story.txt ?"},
         "autre",
         false},
        {{"no password", Confinement::none, nothing, kt::DROP_NEED_PASSWORD}, "", false},
        {{"name taken", Confinement::none,
          [](const fs::path& dir) {
              kttest::write_file(dir / "story.txt", {'m', 'i', 'n', 'e'});
          },
          "Echec : story.txt existe déjà."},
         "motdepasse",
         false},
    };
    for (const DropCase& d : cases) {
        kttest::TempDir top;
        const fs::path dir = top / "folder";
        fs::create_directory(dir);
        std::vector<fs::path> pictures = parted_pictures(dir);
        if (d.only_the_first) pictures.resize(1);
        check_case(d.c, dir, [&] { return kt::extract_dropped_pictures(uri_list(pictures), d.password); });
        if (d.c.expected != "Echec : story.txt existe déjà.") {
            EXPECT_FALSE(fs::exists(dir / "story.txt")) << d.c.cause << ": nothing is left of the file";
        }
    }
}

TEST(FailureReasons, SystemReasonsAreFrenchWhereTheTableKnowsThem) {
    const std::pair<std::string, std::string> cases[] = {
        {std::strerror(EACCES), "Permission refusée"},
        {std::strerror(ENOSPC), "Plus de place sur le disque"},
        {std::strerror(EROFS), "Système de fichiers en lecture seule"},
        {std::strerror(ENOENT), "Fichier introuvable"},
        {std::strerror(ENAMETOOLONG), "Nom trop long"},
        // At the end of a longer reason.
        {std::string("a part could not be written: ") + std::strerror(ENOSPC), "Plus de place sur le disque"},
        {"it would be 9000 bytes, and the folder has room for 512", "Plus de place sur le disque"},
        // Not a reason the table knows: as the system gave it.
        {std::strerror(EXDEV), std::strerror(EXDEV)},
        // A known text inside a word is not that reason.
        {std::string("xx") + std::strerror(EACCES), std::string("xx") + std::strerror(EACCES)},
    };
    for (const auto& [why, french] : cases) EXPECT_EQ(kt::french_reason(why), french) << why;
}

}  // namespace
