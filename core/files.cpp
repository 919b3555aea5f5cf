/*
 * Reads whole files into memory under a byte limit, measures an open stream's length, and supplies
 * inputs that hand over bytes front to back, either from memory or from a file descriptor.
 * read_whole_file uses file_length to refuse an oversized file before reading it, reads the known
 * length in one call, then passes the stream to read_rest for anything left. Any failure empties
 * the bytes. MemoryInput moves a cursor over the caller's bytes. FileInput holds a descriptor that
 * open replaces and the destructor closes, and records a size only for regular files.
 */
#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "core/results.h"

namespace kt {
namespace {

namespace fs = std::filesystem;

// 64-bit positions on every system.
#if defined(_WIN32)
std::int64_t tell(std::FILE* f) { return _ftelli64(f); }
int seek(std::FILE* f, std::int64_t to, int whence) { return _fseeki64(f, to, whence); }
#else
std::int64_t tell(std::FILE* f) { return ftello(f); }
int seek(std::FILE* f, std::int64_t to, int whence) { return fseeko(f, static_cast<off_t>(to), whence); }
#endif

std::string too_large(std::uint64_t limit) { return "larger than the " + std::to_string(limit) + " bytes allowed"; }

// Reads what is left of the file onto the end of `bytes`, never beyond `limit` bytes in all.
int read_rest(std::FILE* f, std::vector<std::uint8_t>& bytes, std::uint64_t limit, std::string* why) {
    // A 64 KiB stack buffer; each chunk is checked against the limit before it is appended, so
    // `bytes` never grows past `limit`.
    std::uint8_t chunk[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        // With limit 100 and 90 bytes already held, a chunk of 20 gives 110 > 100, so the read is
        // refused.
        if (bytes.size() + got > limit) {
            set_reason(why, too_large(limit));
            return RESULT_DOES_NOT_FIT;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    // fread returns 0 both at the end and on an error; ferror tells them apart, so a failed read
    // is not taken as the end.
    if (std::ferror(f)) {
        set_reason(why, std::strerror(errno));
        return RESULT_CANNOT_OPEN;
    }
    return RESULT_OK;
}

}  // namespace

std::int64_t file_length(std::FILE* file) {
    if (file == nullptr) return NO_LENGTH;
    const std::int64_t here = tell(file);
    if (here < 0 || seek(file, 0, SEEK_END) != 0) return NO_LENGTH;
    const std::int64_t end = tell(file);
    // Restores the position so the caller reads on from where it stood; read_whole_file relies on
    // still being at the start.
    if (seek(file, here, SEEK_SET) != 0) return NO_LENGTH;
    return end;
}

int read_whole_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::uint64_t limit, std::string* why) {
    bytes.clear();
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        set_reason(why, "is a folder");
        return RESULT_CANNOT_OPEN;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        set_reason(why, std::strerror(errno));
        return RESULT_CANNOT_OPEN;
    }
    int result = RESULT_OK;
    const std::int64_t length = file_length(f);
    // A stream that cannot seek skips this check; read_rest then enforces the limit chunk by
    // chunk.
    if (length != NO_LENGTH && static_cast<std::uint64_t>(length) > limit) {
        set_reason(why, too_large(limit));
        result = RESULT_DOES_NOT_FIT;
    } else {
        try {
            // The known length is read straight into place; the rest, if the file grew or
            // cannot seek, in pieces.
            if (length > 0) {
                bytes.resize(static_cast<std::size_t>(length));
                // Shrinks to what fread delivered, so a file that shrank leaves no zero tail
                // behind.
                bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
            }
            result = read_rest(f, bytes, limit, why);
        } catch (const std::bad_alloc&) {
            set_reason(why, "out of memory");
            result = RESULT_DOES_NOT_FIT;
        }
    }
    std::fclose(f);
    if (result != RESULT_OK) bytes = {};
    return result;
}

bool write_bytes(std::FILE* file, const std::uint8_t* bytes, std::size_t n) {
    return n == 0 || std::fwrite(bytes, 1, n, file) == n;
}

std::optional<int> hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

std::string bare_name(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Inputs -----------------------------------------------------------------------------------

std::int64_t MemoryInput::read(std::uint8_t* to, std::size_t n, std::string&) {
    // Clamps to what remains: with size_ 10, at_ 8 and n 5, two bytes are copied; at the end 0 is
    // returned.
    n = std::min(n, size_ - at_);
    if (n > 0) std::memcpy(to, data_ + at_, n);
    at_ += n;
    return static_cast<std::int64_t>(n);
}

FileInput::~FileInput() {
    if (fd_ >= 0) ::close(fd_);
}

int FileInput::open(const std::string& path, std::string* why) {
    const auto fail = [&](int result, const std::string& text) {
        if (why != nullptr) *why = text;
        return result;
    };
    // Reopening closes the old descriptor and forgets its size, so a failed open leaves no
    // descriptor behind.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_.reset();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(RESULT_CANNOT_OPEN, std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // errno is saved first, because close may change it.
        const int error = errno;
        ::close(fd);
        return fail(RESULT_CANNOT_OPEN, std::strerror(error));
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fail(RESULT_CANNOT_OPEN, "is a folder");
    }
    // Pipes and devices keep an empty size and are read until they end.
    if (S_ISREG(st.st_mode)) {
        if (static_cast<std::uint64_t>(st.st_size) > MAX_INPUT_BYTES) {
            ::close(fd);
            return fail(RESULT_DOES_NOT_FIT, too_large(MAX_INPUT_BYTES));
        }
        size_ = static_cast<std::uint64_t>(st.st_size);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    fd_ = fd;
    return RESULT_OK;
}

std::int64_t FileInput::read(std::uint8_t* to, std::size_t n, std::string& why) {
    for (;;) {
        const ssize_t got = ::read(fd_, to, n);
        // A return of 0 means the end; EINTR repeats the read instead of failing.
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        why = std::strerror(errno);
        return READ_FAILED;
    }
}

}  // namespace kt
