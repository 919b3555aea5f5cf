#pragma once
// Whole files: a file's length, reading a whole file, a file or bytes read front to back,
// writing bytes to a stream, and a path's bare file name. Files are written through the one
// output writer (core/output.h).
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace kt {

// file_length's answer for a file that cannot seek.
inline constexpr std::int64_t NO_LENGTH = -1;

// The length of an open file in bytes, found by seeking to its end; the position is put back
// where it was. NO_LENGTH for a missing file or one that cannot seek.
std::int64_t file_length(std::FILE* file);

// Reads the whole file at `path` into `bytes`; a file that cannot seek (a pipe) is read to
// its end too. RESULT_OK; RESULT_CANNOT_OPEN when it cannot be opened or read, or is a folder;
// RESULT_DOES_NOT_FIT when it holds more than `limit` bytes (refused before it is read when
// its length is known) or memory runs out. `why`, when given, receives the reason.
int read_whole_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::uint64_t limit,
                    std::string* why = nullptr);

// Writes `n` bytes; true for n == 0 whatever `bytes` is.
bool write_bytes(std::FILE* file, const std::uint8_t* bytes, std::size_t n);

// The value of a hexadecimal digit (either case), or nothing for any other character.
std::optional<int> hex_digit(char c);

// The file name without its folder: what follows the last '/' or '\\'.
std::string bare_name(const std::string& path);

// The most bytes a file made into pictures may hold: each part's header counts in 32 bits.
inline constexpr std::uint64_t MAX_INPUT_BYTES = 0xFFFFFFFFull;  // 4 GiB - 1

// What InputSource::read returns when a read failed.
inline constexpr std::int64_t READ_FAILED = -1;

// Where a generation takes a file's bytes from, front to back.
class InputSource {
  public:
    virtual ~InputSource() = default;
    // Reads up to `n` bytes into `to`: the number read, 0 at the end of the input;
    // READ_FAILED when a read failed, with the reason in `why`.
    virtual std::int64_t read(std::uint8_t* to, std::size_t n, std::string& why) = 0;
    // The input's size, when it is known before it is read.
    virtual std::optional<std::uint64_t> size() const { return std::nullopt; }
};

// Bytes already in memory, which stay the caller's.
class MemoryInput : public InputSource {
  public:
    MemoryInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::int64_t read(std::uint8_t* to, std::size_t n, std::string& why) override;
    std::optional<std::uint64_t> size() const override { return size_; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// A file read from its start: a regular file, or a pipe or a device, which are read until
// they end (and refused once they bring more than MAX_INPUT_BYTES).
class FileInput : public InputSource {
  public:
    FileInput() = default;
    FileInput(const FileInput&) = delete;
    FileInput& operator=(const FileInput&) = delete;
    ~FileInput() override;

    // Opens the file at `path`. RESULT_OK; RESULT_CANNOT_OPEN when it cannot be opened or is a
    // folder; RESULT_DOES_NOT_FIT for a regular file larger than MAX_INPUT_BYTES. `why`
    // receives the reason.
    int open(const std::string& path, std::string* why = nullptr);
    std::int64_t read(std::uint8_t* to, std::size_t n, std::string& why) override;
    // Known for a regular file.
    std::optional<std::uint64_t> size() const override { return size_; }

  private:
    int fd_ = -1;
    std::optional<std::uint64_t> size_;
};

}  // namespace kt
