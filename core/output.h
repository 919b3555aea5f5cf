#pragma once
// The one way the programs write a file. Every output (a restored file, a patched target, a
// patch file, a picture, a ledger) goes into a new temporary file in its folder and takes its
// real name only once it is complete, so that a failure, a full disk or an interruption
// leaves nothing cut under that name, and the file that was there stays as it was.
//
// Names are looked up in a folder held open by handle: an output is always a bare name in the
// folder chosen, whatever becomes of the folder's path or of the process's current directory,
// and never lands anywhere else through a link. Nothing here changes the current directory.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kt {

// An output's place in the list of temporary files a signal removes: none (its name is too
// long for the list, the list is full, or the output has no name to remove).
inline constexpr int NO_TEMP_SLOT = -1;

// A file descriptor that is not open: what scratch_file gives when it could make no file.
inline constexpr int NO_DESCRIPTOR = -1;

// When the name a committed output takes reaches the disk: at once, the folder synced with
// each commit; or when the caller syncs the folder (OutputFolder::sync), once for a run that
// writes many files. Each file's content reaches the disk before it takes its name either way.
enum class FolderSync { EACH_NAME, BY_CALLER };

// What stands at a name in a folder, a symbolic link not followed.
enum class EntryKind {
    NONE,     // nothing
    REGULAR,  // a regular file
    OTHER,    // a link, a folder, a pipe, a device...
};

// Which file a name stands for: the same identity is the same file, whatever its names.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at `path`, links followed; nothing when there is none.
std::optional<FileIdentity> identity_of(const std::string& path);

// A folder that outputs go into, held open for as long as the object lives.
class OutputFolder {
  public:
    OutputFolder() = default;
    OutputFolder(OutputFolder&& other) noexcept;
    OutputFolder& operator=(OutputFolder&& other) noexcept;
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;
    ~OutputFolder();

    // Opens the folder at `path` ("" is the current folder). RESULT_OK, or RESULT_CANNOT_OPEN
    // with the reason in `why`.
    static int open(const std::string& path, OutputFolder& folder, std::string* why = nullptr);

    bool is_open() const { return handle_ >= 0; }
    int handle() const { return handle_; }
    // The path it was opened with, for messages ("" for the current folder).
    const std::string& path() const { return path_; }

    EntryKind kind_of(const std::string& name) const;
    // True when the regular file at `name` may be written by this user.
    bool may_write(const std::string& name) const;
    // The bytes the folder's file system still has room for; nothing when it cannot tell.
    std::optional<std::uint64_t> free_space() const;
    // Reads the regular file at `name` whole, never through a link, at most `limit` bytes.
    // RESULT_OK; RESULT_CANNOT_OPEN (with `why`) when it cannot be read; RESULT_REFUSED when
    // something other than a regular file stands there; RESULT_DOES_NOT_FIT beyond the limit.
    int read_file(const std::string& name, std::vector<std::uint8_t>& bytes, std::uint64_t limit,
                  std::string* why = nullptr) const;
    // The identity of what stands at `name`, a link not followed; nothing when nothing does.
    std::optional<FileIdentity> identity_of(const std::string& name) const;
    // Removes the regular file at `name`; false when it could not.
    bool remove(const std::string& name) const;
    // Makes the names given in the folder so far reach the disk. RESULT_OK, or
    // RESULT_CANNOT_OPEN with the system's reason in `why`.
    int sync(std::string* why = nullptr) const;
    // A scratch file in the folder, open for reading and writing, that never has a name anyone
    // sees: unnamed where the file system allows it, else created under a hidden name and
    // removed at once (the signals that end the program wait meanwhile). Gone when closed.
    // Its descriptor, the caller's to close; NO_DESCRIPTOR with the reason in `why`.
    int scratch_file(std::string* why = nullptr) const;

  private:
    int handle_ = -1;
    std::string path_;
};

// What to do when a file already stands at the output's name.
enum class Existing {
    KEEP,     // keep it: the output is not stored
    REPLACE,  // replace it, when its user may write it
};

// One output being written. Nothing appears under the real name until commit() succeeds; a
// file that is discarded, destroyed uncommitted or interrupted by SIGINT, SIGTERM, SIGHUP or
// SIGPIPE (see remove_outputs_on_signals) leaves no trace.
//
// The content goes into an unnamed file of the folder (O_TMPFILE), mode 0600, which gets its
// name only once it is complete: even a SIGKILL leaves nothing. Where the file system has no
// unnamed files, a hidden ".ktpic-PID-N.tmp" of mode 0600 stands in, removed on failure and by
// the signals above. A complete file takes its final mode (the replaced file's, or 0666 less
// the file mode mask), is synced to the disk, named, and then the folder is synced.
class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Starts the output `name` (a bare name) in `folder`, which must stay open until the
    // output is committed or discarded. RESULT_OK; RESULT_REFUSED when the name is not a bare
    // name or something other than a regular file stands at it; RESULT_CANNOT_OPEN when the
    // temporary file cannot be made. `why` receives the reason.
    int open(const OutputFolder& folder, const std::string& name, std::string* why = nullptr);

    bool is_open() const { return fd_ >= 0; }
    const std::string& name() const { return name_; }
    // Bytes written so far, zeros added included.
    std::uint64_t size() const { return size_; }

    // Adds bytes at the end; false when a write failed (the reason is kept for commit).
    bool write(const void* bytes, std::size_t n);
    // Adds `n` zero bytes by making the file longer, which writes nothing.
    bool add_zeros(std::uint64_t n);
    // Starts sending what was written so far to the disk, without waiting: the sync that
    // commit() makes then has less to wait for. Nothing changes when the system cannot.
    void start_writeback();
    // Every write so far went through.
    bool ok() const { return failed_.empty(); }
    // Why the first write that failed did (the system's reason); empty while ok().
    const std::string& error() const { return failed_; }

    // Flushes the content to the disk and gives it its real name. RESULT_OK; RESULT_REFUSED
    // when a file stands at the name and `existing` says KEEP, when its user may not write it,
    // or when something other than a regular file stands there (never written through);
    // RESULT_CANNOT_OPEN when a write failed or the file could not be stored. On every
    // failure the temporary file is removed and nothing under the real name changed. With
    // FolderSync::BY_CALLER the folder is not synced: the caller does it.
    int commit(Existing existing, std::string* why = nullptr, FolderSync sync = FolderSync::EACH_NAME);
    // Removes the temporary file.
    void discard();

    // Commits every file of `files`, all of them or none: first each is given its final mode
    // and synced (a signal may still end the program, and nothing is named yet), then, with
    // the cleaned signals held, each takes its name, and the folder is synced. When one fails,
    // the names already given where nothing stood are taken away again and the rest discarded;
    // a file replaced before the failure stays replaced, so a caller that replaces files makes
    // sure beforehand that it may. RESULT_OK, or what the failed step returned, with the reason
    // in `why` and the file's index in `failed` (files.size() when syncing the folder failed).
    // The files must all be in one folder.
    static int commit_together(std::vector<OutputFile>& files, Existing existing, std::string* why = nullptr,
                               std::size_t* failed = nullptr);

  private:
    // The steps of commit(): the content's final mode and its sync, then the name.
    int prepare(Existing existing, std::string* why);
    int place(Existing existing, bool sync_folder, std::string* why);

    int folder_ = -1;  // a handle of our own on the folder
    int fd_ = -1;
    int slot_ = NO_TEMP_SLOT;  // in the list the signal handler cleans up
    std::string name_;
    std::string temp_name_;  // empty while the file is unnamed
    std::uint64_t size_ = 0;
    std::string failed_;  // why a write failed
    bool ready_ = false;  // prepared: synced with its final mode
};

// Writes `bytes` to `name` in `folder` through an OutputFile. What commit returns.
int write_output(const OutputFolder& folder, const std::string& name, const std::uint8_t* bytes, std::size_t n,
                 Existing existing, std::string* why = nullptr);

// Splits a path into its folder ("" for the current one) and its bare name.
struct FolderAndName {
    std::string folder;
    std::string name;
};
FolderAndName split_path(const std::string& path);

// From now on SIGINT, SIGTERM, SIGHUP and SIGPIPE first remove every named temporary output file
// still open, then end the process as the signal would have (unnamed ones vanish with it). The
// programs call it once at start.
void remove_outputs_on_signals();

}  // namespace kt
