// Whole files in and out: length, reading, replacing, bare names.
#include "core/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/results.h"
#include "tests/support/bytes.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kttest::Bytes;
using kttest::read_file;
using kttest::write_file;

// Seeks to 100 first so the test can see file_length leave the stream where it was; a null stream
// gives NO_LENGTH rather than a size.
TEST(FileLength, MeasuresWithoutMovingThePosition) {
    kttest::TempDir dir;
    write_file(dir / "f", Bytes(1234, 7));
    std::FILE* f = std::fopen((dir / "f").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fseek(f, 100, SEEK_SET), 0);
    EXPECT_EQ(kt::file_length(f), 1234);
    EXPECT_EQ(std::ftell(f), 100);
    std::fclose(f);
    EXPECT_EQ(kt::file_length(nullptr), kt::NO_LENGTH);
}

// Each case starts from the bytes {1, 2, 3}, so a pass shows them replaced and a failure shows
// them emptied; a limit of 17 fits the 17 bytes exactly, while 16 is one short.
TEST(ReadWholeFile, ReadsFilesAndPipesUpToTheLimit) {
    kttest::TempDir dir;
    const Bytes data = kttest::text("seventeen bytes!!");
    write_file(dir / "f", data);
    struct Case {
        std::string path;
        std::uint64_t limit;
        int result;
        Bytes bytes;
    } cases[] = {
        {(dir / "f").string(), 17, kt::RESULT_OK, data},
        {(dir / "f").string(), 16, kt::RESULT_DOES_NOT_FIT, {}},  // refused before it is read
        {(dir / "none").string(), 100, kt::RESULT_CANNOT_OPEN, {}},
        {dir.path().string(), 100, kt::RESULT_CANNOT_OPEN, {}},  // a folder opens but cannot be read
    };
    for (const Case& c : cases) {
        Bytes bytes = {1, 2, 3};
        std::string why;
        EXPECT_EQ(kt::read_whole_file(c.path, bytes, c.limit, &why), c.result) << c.path << " " << c.limit;
        EXPECT_EQ(bytes, c.bytes) << c.path;
        // A reason is written on every failure and only then.
        EXPECT_EQ(why.empty(), c.result == kt::RESULT_OK) << why;
    }

    // A pipe has no length: it is read to its end, and held to the limit as it comes.
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The trailing & lets the shell return at once, so system gives 0 and the writer waits on the
    // pipe until read_whole_file opens its reading end.
    const std::string feed = "sh -c 'head -c 100000 /dev/zero > " + fifo.string() + "' &";
    ASSERT_EQ(std::system(feed.c_str()), 0);
    Bytes bytes;
    EXPECT_EQ(kt::read_whole_file(fifo.string(), bytes, 100000, nullptr), kt::RESULT_OK);
    EXPECT_EQ(bytes.size(), 100000u);
}

// The name is what follows the last slash of either kind, so a path ending in a slash gives an
// empty name.
TEST(BareName, CutsAtEitherSlash) {
    const std::pair<std::string, std::string> cases[] = {
        {"photo.jpg", "photo.jpg"},
        {"dir/photo.jpg", "photo.jpg"},
        {"/a/b/", ""},
        {"C:\\files\\x.bin", "x.bin"},
        {"a\\b/c", "c"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(kt::bare_name(path), name) << path;
}

}  // namespace
