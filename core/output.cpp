#include "core/output.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "core/results.h"

namespace kt {
namespace {

std::string error_text(int error) { return std::strerror(error); }

// Temporary files that a signal must not leave behind. The handler reads this list and nothing
// else; a slot is filled completely before its folder handle is published.
constexpr std::size_t TEMP_SLOTS = 64;
constexpr std::size_t TEMP_NAME_SIZE = 48;
struct TempSlot {
    std::atomic<bool> taken{false};
    std::atomic<int> folder{-1};
    char name[TEMP_NAME_SIZE] = {};
};
std::array<TempSlot, TEMP_SLOTS> temp_slots;

int register_temp(int folder, const std::string& name) {
    if (name.size() >= TEMP_NAME_SIZE) return -1;
    for (std::size_t i = 0; i < TEMP_SLOTS; ++i) {
        bool expected = false;
        if (!temp_slots[i].taken.compare_exchange_strong(expected, true)) continue;
        std::memcpy(temp_slots[i].name, name.c_str(), name.size() + 1);
        temp_slots[i].folder.store(folder, std::memory_order_release);
        return static_cast<int>(i);
    }
    return -1;  // more outputs open at once than a run ever has: this one is not cleaned up on a signal
}

void release_temp(int slot) {
    if (slot < 0) return;
    temp_slots[static_cast<std::size_t>(slot)].folder.store(-1, std::memory_order_release);
    temp_slots[static_cast<std::size_t>(slot)].taken.store(false, std::memory_order_release);
}

extern "C" void remove_temps_and_die(int signal_number) {
    for (TempSlot& slot : temp_slots) {
        const int folder = slot.folder.load(std::memory_order_acquire);
        if (folder >= 0) ::unlinkat(folder, slot.name, 0);
    }
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

// SIGINT, SIGTERM and SIGHUP held back for a scope, then delivered.
class SignalsHeld {
  public:
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signal_number);
        ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
    }
    ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t previous_{};
};

// A hidden name of bounded length, unique in this process and unlikely in any other.
std::string temp_name() {
    static std::atomic<unsigned> counter{0};
    char text[TEMP_NAME_SIZE];
    std::snprintf(text, sizeof text, ".ktpic-%ld-%u.tmp", static_cast<long>(::getpid()), counter.fetch_add(1));
    return text;
}

bool is_bare_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

EntryKind kind_at(int folder, const std::string& name, struct stat* info = nullptr) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::NONE;
    if (info != nullptr) *info = st;
    return S_ISREG(st.st_mode) ? EntryKind::REGULAR : EntryKind::OTHER;
}

// May this user write the regular file? Checked by its permission bits for everyone, so that a
// file marked read-only is kept even from the administrator, who could write it anyway.
bool writable(int folder, const std::string& name, const struct stat& st) {
    if (::geteuid() == 0) return (st.st_mode & 0222) != 0;
    return ::faccessat(folder, name.c_str(), W_OK, AT_EACCESS) == 0;
}

// Renames `from` to `to` in the folder unless something stands at `to`: 0, or an errno value.
int rename_no_replace(int folder, const char* from, const char* to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
    // A file system that cannot rename without replacing: a second link made exclusively, then
    // the temporary name removed.
    if (::linkat(folder, from, folder, to, 0) != 0) return errno;
    ::unlinkat(folder, from, 0);
    return 0;
}

}  // namespace

std::optional<FileIdentity> identity_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// OutputFolder ----------------------------------------------------------------------------

OutputFolder::OutputFolder(OutputFolder&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

OutputFolder& OutputFolder::operator=(OutputFolder&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) ::close(handle_);
        handle_ = std::exchange(other.handle_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

OutputFolder::~OutputFolder() {
    if (handle_ >= 0) ::close(handle_);
}

int OutputFolder::open(const std::string& path, OutputFolder& folder, std::string* why) {
    const char* at = path.empty() ? "." : path.c_str();
    const int fd = ::open(at, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        set_reason(why, error_text(errno));
        return RESULT_CANNOT_OPEN;
    }
    OutputFolder opened;
    opened.handle_ = fd;
    opened.path_ = path;
    folder = std::move(opened);
    return RESULT_OK;
}

EntryKind OutputFolder::kind_of(const std::string& name) const { return kind_at(handle_, name); }

bool OutputFolder::may_write(const std::string& name) const {
    struct stat st {};
    return kind_at(handle_, name, &st) == EntryKind::REGULAR && writable(handle_, name, st);
}

std::optional<std::uint64_t> OutputFolder::free_space() const {
    struct statvfs fs {};
    if (::fstatvfs(handle_, &fs) != 0) return std::nullopt;
    return std::uint64_t{fs.f_bavail} * fs.f_frsize;
}

int OutputFolder::read_file(const std::string& name, std::vector<std::uint8_t>& bytes, std::uint64_t limit,
                            std::string* why) const {
    bytes.clear();
    // O_NONBLOCK: a pipe put at the name cannot hold us; it is refused below.
    const int fd = ::openat(handle_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        set_reason(why, error_text(errno));
        return errno == ELOOP ? RESULT_REFUSED : RESULT_CANNOT_OPEN;
    }
    struct stat st {};
    int result = RESULT_OK;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        set_reason(why, "not a regular file");
        result = RESULT_REFUSED;
    } else if (static_cast<std::uint64_t>(st.st_size) > limit) {
        set_reason(why, "larger than the " + std::to_string(limit) + " bytes allowed");
        result = RESULT_DOES_NOT_FIT;
    } else {
        try {
            bytes.resize(static_cast<std::size_t>(st.st_size));
            std::size_t got = 0;
            while (got < bytes.size()) {
                const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                got += static_cast<std::size_t>(n);
            }
            if (got != bytes.size()) {
                set_reason(why, "read short");
                result = RESULT_CANNOT_OPEN;
            }
        } catch (const std::bad_alloc&) {
            set_reason(why, "out of memory");
            result = RESULT_DOES_NOT_FIT;
        }
    }
    ::close(fd);
    if (result != RESULT_OK) bytes = {};
    return result;
}

std::optional<FileIdentity> OutputFolder::identity_of(const std::string& name) const {
    struct stat st {};
    if (::fstatat(handle_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool OutputFolder::remove(const std::string& name) const {
    return kind_of(name) == EntryKind::REGULAR && ::unlinkat(handle_, name.c_str(), 0) == 0;
}

// OutputFile ------------------------------------------------------------------------------

OutputFile::OutputFile(OutputFile&& other) noexcept
    : folder_(std::exchange(other.folder_, -1)),
      fd_(std::exchange(other.fd_, -1)),
      slot_(std::exchange(other.slot_, -1)),
      name_(std::move(other.name_)),
      temp_name_(std::move(other.temp_name_)),
      size_(other.size_),
      failed_(std::move(other.failed_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        discard();
        folder_ = std::exchange(other.folder_, -1);
        fd_ = std::exchange(other.fd_, -1);
        slot_ = std::exchange(other.slot_, -1);
        name_ = std::move(other.name_);
        temp_name_ = std::move(other.temp_name_);
        size_ = other.size_;
        failed_ = std::move(other.failed_);
    }
    return *this;
}

OutputFile::~OutputFile() { discard(); }

int OutputFile::open(const OutputFolder& folder, const std::string& name, std::string* why) {
    discard();
    if (!folder.is_open()) {
        set_reason(why, "no folder");
        return RESULT_CANNOT_OPEN;
    }
    if (!is_bare_name(name)) {
        set_reason(why, "not a bare file name");
        return RESULT_REFUSED;
    }
    if (folder.kind_of(name) == EntryKind::OTHER) {
        set_reason(why, "something other than a regular file stands there");
        return RESULT_REFUSED;
    }
    const int own = ::fcntl(folder.handle(), F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        set_reason(why, error_text(errno));
        return RESULT_CANNOT_OPEN;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = temp_name();
        // The signals that remove temporary files wait until this one is on their list: one
        // coming between its creation and its registration would leave it behind.
        const SignalsHeld held;
        // Created here and now, never through a link, never someone else's file.
        const int fd = ::openat(own, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            set_reason(why, error_text(errno));
            ::close(own);
            return RESULT_CANNOT_OPEN;
        }
        slot_ = register_temp(own, temp);
        folder_ = own;
        fd_ = fd;
        name_ = name;
        temp_name_ = std::move(temp);
        size_ = 0;
        failed_.clear();
        return RESULT_OK;
    }
    ::close(own);
    set_reason(why, "no free temporary name");
    return RESULT_CANNOT_OPEN;
}

bool OutputFile::write(const void* bytes, std::size_t n) {
    if (fd_ < 0) return false;
    if (!failed_.empty()) return false;
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    while (n > 0) {
        const ssize_t done = ::write(fd_, p, n);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            failed_ = done < 0 ? error_text(errno) : "nothing written";
            return false;
        }
        p += done;
        n -= static_cast<std::size_t>(done);
        size_ += static_cast<std::uint64_t>(done);
    }
    return true;
}

bool OutputFile::add_zeros(std::uint64_t n) {
    if (fd_ < 0) return false;
    if (!failed_.empty()) return false;
    if (n == 0) return true;
    const std::uint64_t longer = size_ + n;
    errno = 0;
    if (longer < size_ || longer > static_cast<std::uint64_t>(INT64_MAX) ||
        ::ftruncate(fd_, static_cast<off_t>(longer)) != 0 || ::lseek(fd_, static_cast<off_t>(longer), SEEK_SET) < 0) {
        failed_ = errno != 0 ? error_text(errno) : "too long";
        return false;
    }
    size_ = longer;
    return true;
}

int OutputFile::commit(Existing existing, std::string* why) {
    if (fd_ < 0) {
        set_reason(why, "not open");
        return RESULT_CANNOT_OPEN;
    }
    const auto fail = [&](int result, const std::string& text) {
        set_reason(why, text);
        discard();
        return result;
    };
    if (!failed_.empty()) return fail(RESULT_CANNOT_OPEN, failed_);

    struct stat old {};
    const EntryKind kind = kind_at(folder_, name_, &old);
    if (kind == EntryKind::OTHER) return fail(RESULT_REFUSED, "something other than a regular file stands there");
    if (kind == EntryKind::REGULAR) {
        if (existing == Existing::KEEP) return fail(RESULT_REFUSED, "a file of that name exists");
        if (!writable(folder_, name_, old)) return fail(RESULT_REFUSED, "the file there is read-only");
        // The new content keeps the old file's permissions, and reaches the disk before it
        // takes the old one's place.
        if (::fchmod(fd_, old.st_mode & 07777) != 0) return fail(RESULT_CANNOT_OPEN, error_text(errno));
        if (::fsync(fd_) != 0) return fail(RESULT_CANNOT_OPEN, error_text(errno));
    }
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return fail(RESULT_CANNOT_OPEN, error_text(errno));

    if (kind == EntryKind::NONE) {
        const int error = rename_no_replace(folder_, temp_name_.c_str(), name_.c_str());
        if (error == EEXIST) return fail(RESULT_REFUSED, "a file of that name appeared meanwhile");
        if (error != 0) return fail(RESULT_CANNOT_OPEN, error_text(error));
    } else {
        // A rename replaces the name itself: were a link put there meanwhile, the link goes,
        // and what it pointed to stays untouched.
        if (::renameat(folder_, temp_name_.c_str(), folder_, name_.c_str()) != 0) {
            return fail(RESULT_CANNOT_OPEN, error_text(errno));
        }
    }
    release_temp(std::exchange(slot_, -1));
    temp_name_.clear();
    ::close(std::exchange(folder_, -1));
    return RESULT_OK;
}

void OutputFile::discard() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (folder_ >= 0) {
        if (!temp_name_.empty()) ::unlinkat(folder_, temp_name_.c_str(), 0);
        release_temp(std::exchange(slot_, -1));
        ::close(std::exchange(folder_, -1));
    }
    temp_name_.clear();
}

int write_output(const OutputFolder& folder, const std::string& name, const std::uint8_t* bytes, std::size_t n,
                 Existing existing, std::string* why) {
    OutputFile out;
    const int opened = out.open(folder, name, why);
    if (opened != RESULT_OK) return opened;
    out.write(bytes, n);
    return out.commit(existing, why);
}

FolderAndName split_path(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {"", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

void remove_outputs_on_signals() {
    struct sigaction action {};
    action.sa_handler = remove_temps_and_die;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal_number);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal_number, &action, nullptr);
}

}  // namespace kt
