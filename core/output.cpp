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
// A run holds all of its pictures until they are put in place together; unnamed temporary files
// need no slot, named ones (where the file system has no unnamed files) one each.
constexpr std::size_t TEMP_SLOTS = 1024;
constexpr std::size_t TEMP_NAME_SIZE = 48;
struct TempSlot {
    std::atomic<bool> taken{false};
    std::atomic<int> folder{-1};
    char name[TEMP_NAME_SIZE] = {};
};
std::array<TempSlot, TEMP_SLOTS> temp_slots;

int register_temp(int folder, const std::string& name) {
    if (name.size() >= TEMP_NAME_SIZE) return NO_TEMP_SLOT;
    for (std::size_t i = 0; i < TEMP_SLOTS; ++i) {
        bool expected = false;
        if (!temp_slots[i].taken.compare_exchange_strong(expected, true)) continue;
        std::memcpy(temp_slots[i].name, name.c_str(), name.size() + 1);
        temp_slots[i].folder.store(folder, std::memory_order_release);
        return static_cast<int>(i);
    }
    return NO_TEMP_SLOT;  // more outputs open at once than a run ever has: this one is not cleaned up on a signal
}

void release_temp(int slot) {
    if (slot == NO_TEMP_SLOT) return;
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

// The signals that end the program and remove its temporary files first. SIGPIPE is among
// them: a reader of our output that goes away (`ktpic ... | head -1`) ends the run as Ctrl-C
// does.
constexpr int CLEANED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The cleaned signals held back for a scope, then delivered.
class SignalsHeld {
  public:
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal_number : CLEANED_SIGNALS) sigaddset(&held, signal_number);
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

// The mode a new file takes once it is complete: what the usual creation gives, 0666 less the
// process's file mode mask. The mask is read from /proc without changing it (changing it, even
// for an instant, would race with other threads creating files); where /proc cannot tell, it
// is read once by setting and restoring it.
mode_t usual_mode() {
    static const mode_t mode = [] {
        mode_t mask = 022;
        bool known = false;
        if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
            char line[256];
            unsigned value = 0;
            while (std::fgets(line, sizeof line, status) != nullptr) {
                if (std::sscanf(line, "Umask: %o", &value) == 1) {
                    mask = static_cast<mode_t>(value);
                    known = true;
                    break;
                }
            }
            std::fclose(status);
        }
        if (!known) {
            mask = ::umask(022);
            ::umask(mask);
        }
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

// Gives the unnamed file open at `fd` the name `to` in the folder: 0, or an errno value
// (EEXIST when something stands there). Naming a file by its handle needs a privilege that
// the same naming through /proc does not.
int link_unnamed(int fd, int folder, const char* to) {
    if (::linkat(fd, "", folder, to, AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return errno;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, path, folder, to, AT_SYMLINK_FOLLOW) == 0) return 0;
    return errno;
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

// What stands at `name` in the folder, and whether an output may take its place: nothing, or
// a regular file that `existing` lets go and that this user may write. The reason when not:
// `kept_text` for a file that `existing` keeps.
struct StandingFile {
    EntryKind kind = EntryKind::NONE;
    struct stat info {};
    const char* refusal = nullptr;  // nullptr when the output may take the name
};
StandingFile standing_file(int folder, const std::string& name, Existing existing, const char* kept_text) {
    StandingFile f;
    f.kind = kind_at(folder, name, &f.info);
    if (f.kind == EntryKind::OTHER) {
        f.refusal = "something other than a regular file stands there";
    } else if (f.kind == EntryKind::REGULAR && existing == Existing::KEEP) {
        f.refusal = kept_text;
    } else if (f.kind == EntryKind::REGULAR && !writable(folder, name, f.info)) {
        f.refusal = "the file there is read-only";
    }
    return f;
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

int OutputFolder::sync(std::string* why) const {
    if (handle_ < 0) {
        set_reason(why, "no folder open");
        return RESULT_CANNOT_OPEN;
    }
    if (::fsync(handle_) != 0) {
        set_reason(why, error_text(errno));
        return RESULT_CANNOT_OPEN;
    }
    return RESULT_OK;
}

int OutputFolder::scratch_file(std::string* why) const {
    if (handle_ < 0) {
        set_reason(why, "no folder open");
        return NO_DESCRIPTOR;
    }
    const int unnamed = ::openat(handle_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (unnamed >= 0) return unnamed;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = temp_name();
        // Removed before a signal can end the program between its creation and its removal.
        const SignalsHeld held;
        const int fd = ::openat(handle_, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) break;
        ::unlinkat(handle_, temp.c_str(), 0);
        return fd;
    }
    set_reason(why, errno == EEXIST ? "no free temporary name" : error_text(errno));
    return NO_DESCRIPTOR;
}

// OutputFile ------------------------------------------------------------------------------

OutputFile::OutputFile(OutputFile&& other) noexcept
    : folder_(std::exchange(other.folder_, -1)),
      fd_(std::exchange(other.fd_, -1)),
      slot_(std::exchange(other.slot_, NO_TEMP_SLOT)),
      name_(std::move(other.name_)),
      temp_name_(std::move(other.temp_name_)),
      size_(other.size_),
      failed_(std::move(other.failed_)),
      ready_(std::exchange(other.ready_, false)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        discard();
        folder_ = std::exchange(other.folder_, -1);
        fd_ = std::exchange(other.fd_, -1);
        slot_ = std::exchange(other.slot_, NO_TEMP_SLOT);
        name_ = std::move(other.name_);
        temp_name_ = std::move(other.temp_name_);
        size_ = other.size_;
        failed_ = std::move(other.failed_);
        ready_ = std::exchange(other.ready_, false);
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
    const auto opened = [&](int fd, std::string temp) {
        folder_ = own;
        fd_ = fd;
        name_ = name;
        temp_name_ = std::move(temp);
        size_ = 0;
        failed_.clear();
        ready_ = false;
        return RESULT_OK;
    };
    // An unnamed file: it has no name until it is complete, so that nothing, not even a
    // SIGKILL, can leave it behind. Only its owner may read it meanwhile.
    const int unnamed = ::openat(own, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (unnamed >= 0) return opened(unnamed, "");
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
        set_reason(why, error_text(errno));
        ::close(own);
        return RESULT_CANNOT_OPEN;
    }
    // A file system without unnamed files: a hidden name, removed on failure and on a signal.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = temp_name();
        // The signals that remove temporary files wait until this one is on their list: one
        // coming between its creation and its registration would leave it behind.
        const SignalsHeld held;
        // Created here and now, never through a link, never someone else's file.
        const int fd = ::openat(own, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            set_reason(why, error_text(errno));
            ::close(own);
            return RESULT_CANNOT_OPEN;
        }
        slot_ = register_temp(own, temp);
        return opened(fd, std::move(temp));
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

void OutputFile::start_writeback() {
#if defined(__linux__)
    if (fd_ >= 0) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

int OutputFile::prepare(Existing existing, std::string* why) {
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
    const StandingFile standing = standing_file(folder_, name_, existing, "a file of that name exists");
    if (standing.refusal != nullptr) return fail(RESULT_REFUSED, standing.refusal);
    // Complete: the file takes its final mode (the replaced file's, or the usual one) and
    // reaches the disk before it takes a name.
    const mode_t mode = standing.kind == EntryKind::REGULAR ? (standing.info.st_mode & 07777) : usual_mode();
    if (::fchmod(fd_, mode) != 0) return fail(RESULT_CANNOT_OPEN, error_text(errno));
    if (::fsync(fd_) != 0) return fail(RESULT_CANNOT_OPEN, error_text(errno));
    ready_ = true;
    return RESULT_OK;
}

int OutputFile::place(Existing existing, bool sync_folder, std::string* why) {
    const auto fail = [&](int result, const std::string& text) {
        set_reason(why, text);
        discard();
        return result;
    };
    // What stands at the name now; prepare() looked before, but the folder is not ours alone.
    const StandingFile standing = standing_file(folder_, name_, existing, "a file of that name appeared meanwhile");
    if (standing.refusal != nullptr) return fail(RESULT_REFUSED, standing.refusal);
    const EntryKind kind = standing.kind;

    if (kind == EntryKind::NONE) {
        const int error = temp_name_.empty() ? link_unnamed(fd_, folder_, name_.c_str())
                                             : rename_no_replace(folder_, temp_name_.c_str(), name_.c_str());
        if (error == EEXIST) return fail(RESULT_REFUSED, "a file of that name appeared meanwhile");
        if (error != 0) return fail(RESULT_CANNOT_OPEN, error_text(error));
    } else {
        const SignalsHeld held;
        if (temp_name_.empty()) {
            // An unnamed file replaces another in two steps: a hidden name (on the signals'
            // list, so that an interruption removes it), then the rename over the old one.
            int error = EEXIST;
            for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
                std::string temp = temp_name();
                error = link_unnamed(fd_, folder_, temp.c_str());
                if (error == 0) {
                    temp_name_ = std::move(temp);
                    slot_ = register_temp(folder_, temp_name_);
                }
            }
            if (error != 0) return fail(RESULT_CANNOT_OPEN, error_text(error));
        }
        // A rename replaces the name itself: were a link put there meanwhile, the link goes,
        // and what it pointed to stays untouched.
        if (::renameat(folder_, temp_name_.c_str(), folder_, name_.c_str()) != 0) {
            return fail(RESULT_CANNOT_OPEN, error_text(errno));
        }
    }
    release_temp(std::exchange(slot_, NO_TEMP_SLOT));
    temp_name_.clear();
    const int fd = std::exchange(fd_, -1);
    const bool closed = ::close(fd) == 0;
    // The new name itself reaches the disk.
    const bool synced = !sync_folder || ::fsync(folder_) == 0;
    const int error = errno;
    ::close(std::exchange(folder_, -1));
    ready_ = false;
    if (!closed || !synced) {
        set_reason(why, error_text(error));
        return RESULT_CANNOT_OPEN;
    }
    return RESULT_OK;
}

int OutputFile::commit(Existing existing, std::string* why, FolderSync sync) {
    if (!ready_) {
        if (const int prepared = prepare(existing, why); prepared != RESULT_OK) return prepared;
    }
    return place(existing, sync == FolderSync::EACH_NAME, why);
}

int OutputFile::commit_together(std::vector<OutputFile>& files, Existing existing, std::string* why,
                                std::size_t* failed) {
    const auto failed_at = [&](std::size_t i, int result) {
        if (failed != nullptr) *failed = i;
        for (OutputFile& file : files) file.discard();
        return result;
    };
    // The long part first, signals free to end the run: every file synced, none named yet.
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (const int prepared = files[i].prepare(existing, why); prepared != RESULT_OK) return failed_at(i, prepared);
    }
    // Then the names, all of them or none, with no signal in between.
    const SignalsHeld held;
    int folder = -1;
    std::vector<std::size_t> new_names;  // files put where nothing stood: taken away on a failure
    for (std::size_t i = 0; i < files.size(); ++i) {
        OutputFile& file = files[i];
        if (folder < 0) folder = ::fcntl(file.folder_, F_DUPFD_CLOEXEC, 0);
        const bool was_free = kind_at(file.folder_, file.name_) == EntryKind::NONE;
        const std::string name = file.name_;
        if (const int placed = file.place(existing, false, why); placed != RESULT_OK) {
            if (folder >= 0) {
                for (const std::size_t k : new_names) ::unlinkat(folder, files[k].name_.c_str(), 0);
                ::close(folder);
            }
            return failed_at(i, placed);
        }
        file.name_ = name;
        if (was_free) new_names.push_back(i);
    }
    if (folder >= 0) {
        const bool synced = ::fsync(folder) == 0;
        const int error = errno;
        if (!synced) {
            for (const std::size_t k : new_names) ::unlinkat(folder, files[k].name_.c_str(), 0);
            set_reason(why, error_text(error));
        }
        ::close(folder);
        if (!synced) return failed_at(files.size(), RESULT_CANNOT_OPEN);
    }
    return RESULT_OK;
}

void OutputFile::discard() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (folder_ >= 0) {
        if (!temp_name_.empty()) ::unlinkat(folder_, temp_name_.c_str(), 0);
        release_temp(std::exchange(slot_, NO_TEMP_SLOT));
        ::close(std::exchange(folder_, -1));
    }
    temp_name_.clear();
    ready_ = false;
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
    for (const int signal_number : CLEANED_SIGNALS) sigaddset(&action.sa_mask, signal_number);
    for (const int signal_number : CLEANED_SIGNALS) ::sigaction(signal_number, &action, nullptr);
}

}  // namespace kt
