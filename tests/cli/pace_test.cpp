// ktpic on inputs that never end or come through pipes: memory stays bounded whatever comes,
// and the progress line shows only on a terminal, never on standard output.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/cli/cli_test_util.h"

namespace {

using kttest::contains;
using kttest::ktpic_path;
using kttest::list_dir;
using kttest::noise;
using kttest::read_file;
using kttest::run_command;
using kttest::write_file;

class Pace : public ::testing::Test {
  protected:
    kttest::TempDir dir;
    std::filesystem::path at(const std::string& name) const { return dir / name; }

    // Runs the shell command in the folder with KTPIC set; its peak resident memory in bytes
    // (the largest of the processes it ran) goes to `peak`.
    kttest::RunResult run_measured(const std::string& command, std::uint64_t& peak) {
        const std::string time_file = at("time.txt").string();
        const auto r = run_command("cd '" + dir.path().string() + "' && KTPIC='" + ktpic_path() +
                                   "' /usr/bin/time -f %M -o '" + time_file + "' sh -c '" + command + "'");
        // The kilobytes come last, after a line on the exit status when it is not 0.
        std::ifstream in(time_file);
        std::string word;
        std::string kib = "0";
        while (in >> word) kib = word;
        peak = std::stoull(kib) * 1024;
        return r;
    }
};

constexpr std::uint64_t MEMORY_BOUND = 100'000'000;

TEST_F(Pace, AnInputWithoutEndIsRefusedAtTheLimitInBoundedMemory) {
    // /dev/zero is read up to 4 GiB - 1 bytes: every part so far becomes a small picture, then
    // the whole run is refused and none of its pictures takes its name.
    std::uint64_t peak = 0;
    const auto r = run_measured("exec \"$KTPIC\" generate /dev/zero", peak);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "cannot read '/dev/zero': larger than the 4294967295 bytes allowed")) << r.err;
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"time.txt"});
    EXPECT_GT(peak, 0u);
    EXPECT_LT(peak, MEMORY_BOUND);
}

TEST_F(Pace, APipeIsMadeIntoPicturesAsItComes) {
    // 96 MB through a pipe into pictures of 12 MiB at most: memory near two pictures, far
    // below the input's size, and the file comes back whole.
    const kttest::Bytes data = noise(96'000'000, 15);
    write_file(at("data.bin"), data);
    std::filesystem::create_directory(at("pics"));
    std::filesystem::create_directory(at("out"));
    std::uint64_t peak = 0;
    auto r = run_measured("cat data.bin | \"$KTPIC\" generate -W 2048 -H 2048 -o piped -C pics /dev/stdin", peak);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(list_dir(at("pics")).size(), 8u);
    EXPECT_LT(peak, 40'000'000u);
    r = run_command("cd '" + dir.path().string() + "' && '" + ktpic_path() + "' extract -C out pics/*.bmp");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_file(at("out/stdin")) == data);

    // A pipe that brings nothing is empty, as an empty file is.
    r = run_command("cd '" + dir.path().string() + "' && printf '' | '" + ktpic_path() + "' generate /dev/stdin");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "'/dev/stdin' is empty")) << r.err;
    // One that brings more than -f can hold in one picture says so.
    r = run_command("cd '" + dir.path().string() + "' && head -c 100000 /dev/zero | '" + ktpic_path() +
                    "' generate -f -W 100 -H 100 /dev/stdin");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "(more than 30000 bytes) does not fit one 100x100 picture")) << r.err;
}

TEST_F(Pace, PicturesThatAreNoneAreRefusedFromTheirFirstBytes) {
    std::uint64_t peak = 0;
    const auto r = run_measured("exec \"$KTPIC\" info /dev/zero", peak);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "not a BMP or PNG picture")) << r.err;
    EXPECT_LT(peak, MEMORY_BOUND);
}

TEST_F(Pace, ProgressShowsOnATerminalOnlyAndNeverOnStandardOutput) {
    // The input comes slowly enough for the work to last over a second. `script` gives the
    // command a terminal for standard error; standard output goes to a file.
    write_file(at("a"), noise(5000, 1));
    const auto run = [&](const std::string& options, const std::string& out) {
        const std::string inner = "(cat a; sleep 1.5; cat a) | \"$KTPIC\" generate " + options + " -o p" + out +
                                  " /dev/stdin > " + out + ".txt";
        return run_command("cd '" + dir.path().string() + "' && KTPIC='" + ktpic_path() + "' script -qec '" + inner +
                           "' /dev/null");
    };
    const auto shown = run("", "shown");
    const auto quiet = run("-q", "quiet");
    ASSERT_EQ(shown.status, 0) << shown.out;
    ASSERT_EQ(quiet.status, 0) << quiet.out;
    // What the terminal got: the progress line, drawn then taken away.
    EXPECT_TRUE(contains(shown.out, "ktpic generate: 0 pictures, 0.0")) << shown.out;
    EXPECT_TRUE(contains(shown.out, "\r\033[K")) << shown.out;
    EXPECT_FALSE(contains(quiet.out, "ktpic generate:")) << quiet.out;
    // Standard output is the same with or without it.
    const kttest::Bytes a = read_file(at("shown.txt"));
    kttest::Bytes b = read_file(at("quiet.txt"));
    EXPECT_FALSE(a.empty());
    const std::string shown_text(a.begin(), a.end());
    std::string quiet_text(b.begin(), b.end());
    EXPECT_EQ(shown_text.find('\r'), std::string::npos);
    // Only the pictures' names differ.
    for (std::size_t at_ = 0; (at_ = quiet_text.find("pquiet", at_)) != std::string::npos;) {
        quiet_text.replace(at_, 6, "pshown");
    }
    EXPECT_EQ(shown_text, quiet_text);

    // Without a terminal nothing shows.
    const auto plain = run_command("cd '" + dir.path().string() + "' && (cat a; sleep 1.5; cat a) | '" + ktpic_path() +
                                   "' generate -o plain /dev/stdin");
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");
}

}  // namespace
