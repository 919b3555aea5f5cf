#include "core/files.h"

#include <sys/types.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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
int sync_to_disk(std::FILE* f) { return _commit(_fileno(f)); }
bool set_length(std::FILE* f, std::int64_t length) { return _chsize_s(_fileno(f), length) == 0; }
#else
std::int64_t tell(std::FILE* f) { return ftello(f); }
int seek(std::FILE* f, std::int64_t to, int whence) { return fseeko(f, static_cast<off_t>(to), whence); }
int sync_to_disk(std::FILE* f) { return fsync(fileno(f)); }
bool set_length(std::FILE* f, std::int64_t length) { return ftruncate(fileno(f), static_cast<off_t>(length)) == 0; }
#endif

std::string too_large(std::uint64_t limit) { return "larger than the " + std::to_string(limit) + " bytes allowed"; }

// Reads what is left of the file onto the end of `bytes`, never beyond `limit` bytes in all.
int read_rest(std::FILE* f, std::vector<std::uint8_t>& bytes, std::uint64_t limit, std::string* why) {
    std::uint8_t chunk[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        if (bytes.size() + got > limit) {
            set_reason(why, too_large(limit));
            return RESULT_DOES_NOT_FIT;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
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
    if (length != NO_LENGTH && static_cast<std::uint64_t>(length) > limit) {
        set_reason(why, too_large(limit));
        result = RESULT_DOES_NOT_FIT;
    } else {
        try {
            // The known length is read straight into place; the rest, if the file grew or
            // cannot seek, in pieces.
            if (length > 0) {
                bytes.resize(static_cast<std::size_t>(length));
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

bool replace_file(const std::string& path, const ContentWriter& write) {
    std::error_code ec;
    fs::path target = path;
    if (fs::is_symlink(target, ec)) {
        const fs::path resolved = fs::canonical(target, ec);
        if (!ec) target = resolved;
    }
    ec.clear();
    const fs::file_status old = fs::status(target, ec);
    const bool keep_perms = !ec && fs::exists(old);

    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    for (int attempt = 0; attempt < 100; ++attempt) {
        // A hidden name beside the target: ".NAME.ktpic-N.tmp".
        std::string temp_name = ".";
        temp_name += target.filename().string();
        temp_name += ".ktpic-";
        temp_name += std::to_string(attempt);
        temp_name += ".tmp";
        const fs::path temp = folder / temp_name;
        std::FILE* f = std::fopen(temp.string().c_str(), "wbx");  // x: never someone else's file
        if (f == nullptr) {
            if (fs::exists(temp, ec)) continue;
            return false;
        }
        bool ok = write(f);
        ok = std::fflush(f) == 0 && ok;
        ok = sync_to_disk(f) == 0 && ok;
        ok = std::fclose(f) == 0 && ok;
        if (ok && keep_perms) {
            fs::permissions(temp, old.permissions(), ec);
            ok = !ec;
        }
        if (ok) {
            fs::rename(temp, target, ec);
            ok = !ec;
        }
        if (!ok) fs::remove(temp, ec);
        return ok;
    }
    return false;
}

std::FILE* open_regular_for_writing(const std::string& name, bool append, bool& refused) {
    refused = false;
    std::error_code ec;
    const fs::file_type type = fs::symlink_status(name, ec).type();
    if (!ec && type != fs::file_type::not_found && type != fs::file_type::regular) {
        refused = true;
        return nullptr;
    }
#if defined(_WIN32)
    return std::fopen(name.c_str(), append ? "ab" : "wb");
#else
    // The test above and this open are not one step: O_NOFOLLOW and the check of what was
    // opened close the gap. O_NONBLOCK keeps a pipe put there meanwhile from holding us.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | (append ? O_APPEND : O_TRUNC);
    const int fd = ::open(name.c_str(), flags, 0666);
    if (fd < 0) {
        refused = errno == ELOOP;
        return nullptr;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        refused = true;
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK & ~O_CREAT & ~O_TRUNC);
    std::FILE* file = ::fdopen(fd, append ? "ab" : "wb");
    if (file == nullptr) ::close(fd);
    return file;
#endif
}

bool extend_with_zeros(std::FILE* file, std::uint64_t n) {
    if (n == 0) return true;
    if (std::fflush(file) != 0) return false;
    const std::int64_t length = file_length(file);
    if (length == NO_LENGTH || n > static_cast<std::uint64_t>(INT64_MAX - length)) return false;
    const std::int64_t longer = length + static_cast<std::int64_t>(n);
    if (!set_length(file, longer)) return false;
    return seek(file, longer, SEEK_SET) == 0;
}

bool write_bytes(std::FILE* file, const std::uint8_t* bytes, std::size_t n) {
    return n == 0 || std::fwrite(bytes, 1, n, file) == n;
}

std::string bare_name(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace kt
