// ktpic under the heavier blows of a hostile world, each taking a few seconds: a link swapped in
// while a large patch is applied, a SIGTERM in the middle of a large job, endless inputs, and
// pictures of hundreds of thousands of rectangles.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "codec/bmp_file.h"
#include "codec/reader/picture.h"
#include "codec/writer/image_builder.h"
#include "core/container_header.h"
#include "tests/cli/cli_test_util.h"
#include "tests/support/decode.h"
#include "tests/support/here.h"
#include "tests/support/saving.h"

namespace {

using kttest::Bytes;
using kttest::contains;
using kttest::list_dir;
using kttest::noise;
using kttest::read_file;
using kttest::text;
using kttest::write_file;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ktpic started in the background in a folder, its output thrown away; killed and waited for
// by its process id when the test ends first.
class Running {
  public:
    Running(const fs::path& dir, const std::vector<std::string>& args) {
        const std::string program = kttest::ktpic_path();
        std::vector<std::string> all = {program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            if (::chdir(dir.c_str()) != 0 || null < 0) ::_exit(127);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
    }
    ~Running() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    bool running() {
        if (pid_ <= 0) return false;
        if (::waitpid(pid_, &status_, WNOHANG) == 0) return true;
        pid_ = -1;
        return false;
    }
    void signal(int signal_number) const {
        if (pid_ > 0) ::kill(pid_, signal_number);
    }
    pid_t pid() const { return pid_; }
    // Waits for the end; the raw wait status.
    int wait() {
        if (pid_ > 0) {
            ::waitpid(pid_, &status_, 0);
            pid_ = -1;
        }
        return status_;
    }

  private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// The writer's temporary files in `folder`: hidden named ones, and the unnamed files that the
// process `pid` holds open there (shown as "#INODE"), when it is given.
std::vector<std::string> temporaries(const fs::path& folder, pid_t pid = -1) {
    std::vector<std::string> found;
    std::error_code ec;
    if (pid > 0) {
        const std::string prefix = folder.string() + "/#";
        const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
        for (auto it = fs::directory_iterator(fds, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            std::error_code link_ec;
            const std::string target = fs::read_symlink(it->path(), link_ec).string();
            if (!link_ec && target.rfind(prefix, 0) == 0) found.push_back(target.substr(folder.string().size() + 1));
        }
        ec.clear();
    }
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(".ktpic-", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) {
            found.push_back(name);
        }
    }
    return found;
}

// Waits while the program runs until `count` different temporary files have appeared in
// `folder`, one after the other; false when the program ended first.
bool wait_for_temporaries(Running& program, const fs::path& folder, std::size_t count) {
    std::vector<std::string> seen;
    while (program.running()) {
        for (const std::string& name : temporaries(folder, program.pid())) {
            if (std::find(seen.begin(), seen.end(), name) == seen.end()) seen.push_back(name);
        }
        if (seen.size() >= count) return true;
        std::this_thread::sleep_for(200us);
    }
    return false;
}

bool ended_by(int status, int signal_number) { return WIFSIGNALED(status) && WTERMSIG(status) == signal_number; }

// A file of `n` bytes, noise cut by runs of zeros every 3 MiB.
Bytes large_file(std::size_t n, std::uint32_t seed) {
    Bytes data = noise(n, seed);
    for (std::size_t at = 3u << 20; at + 4000 < n; at += 3u << 20) std::fill_n(data.begin() + at, 4000, 0);
    return data;
}

class SafetySlow : public ::testing::Test {
  protected:
    kttest::TempDir dir;
    fs::path at(const std::string& name) const { return dir / name; }
    kttest::RunResult run(const std::string& args, const std::string& before = "") const {
        return kttest::run_command("cd '" + dir.path().string() + "' && " + before + " timeout 60 '" +
                                   kttest::ktpic_path() + "' " + args);
    }
    // The pictures' names in `folder`, as arguments from the test's folder.
    std::vector<std::string> pictures_in(const std::string& folder) const {
        std::vector<std::string> args;
        for (const std::string& name : list_dir(at(folder))) args.push_back(folder + "/" + name);
        return args;
    }
};

TEST_F(SafetySlow, SigtermDuringExtractLeavesTheOldFileAndNoTemporary) {
    fs::create_directories(at("src"));
    // Large enough that extraction is still running a moment after its temporary file appears.
    write_file(at("src/big.bin"), large_file(160u << 20, 1));
    ASSERT_EQ(run("generate -W 1024 -H 1024 -s 2000 -C pics src/big.bin", "mkdir pics &&").status, 0);
    const std::vector<std::string> pictures = pictures_in("pics");
    ASSERT_GE(pictures.size(), 40u);
    const Bytes old = text("the old file, kept whole");
    for (const bool existing : {true, false}) {
        fs::remove_all(at("out"));
        fs::create_directory(at("out"));
        if (existing) write_file(at("out/big.bin"), old);
        std::vector<std::string> args = {"extract", "--overwrite", "-C", "out"};
        args.insert(args.end(), pictures.begin(), pictures.end());
        Running extract(dir.path(), args);
        ASSERT_TRUE(wait_for_temporaries(extract, at("out"), 1)) << "the file is assembled in a temporary file";
        std::this_thread::sleep_for(5ms);  // some parts in
        extract.signal(SIGTERM);
        EXPECT_TRUE(ended_by(extract.wait(), SIGTERM));
        EXPECT_EQ(list_dir(at("out")), std::vector<std::string>(existing ? 1 : 0, "big.bin"));
        if (existing) {
            EXPECT_EQ(read_file(at("out/big.bin")), old);
        }
    }
}

TEST_F(SafetySlow, SigtermDuringGenerateLeavesTheEarlierPictures) {
    fs::create_directories(at("src"));
    fs::create_directories(at("gen"));
    fs::create_directories(at("ref"));
    // The pictures of an earlier run, and what the new run would make.
    write_file(at("src/big.bin"), large_file(40u << 20, 2));
    ASSERT_EQ(run("generate -W 1536 -H 1536 -C gen src/big.bin").status, 0);
    write_file(at("src/big.bin"), large_file(40u << 20, 3));
    ASSERT_EQ(run("generate -W 1536 -H 1536 -C ref src/big.bin").status, 0);
    const std::vector<std::string> names = list_dir(at("gen"));
    ASSERT_GE(names.size(), 5u);
    ASSERT_EQ(list_dir(at("ref")), names);
    std::vector<Bytes> earlier;
    for (const std::string& name : names) earlier.push_back(read_file(at("gen/" + name)));

    Running generate(dir.path(), {"generate", "-W", "1536", "-H", "1536", "-C", "gen", "src/big.bin"});
    ASSERT_TRUE(wait_for_temporaries(generate, at("gen"), 3)) << "two pictures written, the third being written";
    generate.signal(SIGTERM);
    EXPECT_TRUE(ended_by(generate.wait(), SIGTERM));
    EXPECT_TRUE(temporaries(at("gen")).empty());
    ASSERT_EQ(list_dir(at("gen")), names);
    // The new run's pictures take their names together or not at all: every picture is still
    // the earlier run's.
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(read_file(at("gen/" + names[i])), earlier[i]) << names[i];
}

// While a large patch is applied to its target, a symbolic link to a file outside the folder is
// swapped in at the target's name again and again: the file it points to never changes, nor
// does the target's own content (the patched file is a new file that takes the name).
TEST_F(SafetySlow, ALinkSwappedInWhileAPatchIsAppliedIsNeverWrittenThrough) {
    kttest::TempDir outside;
    const fs::path victim = outside / "victim";
    const Bytes victim_bytes = text("the victim's own bytes");
    write_file(victim, victim_bytes);
    fs::create_directories(at("src"));
    fs::create_directories(at("pics"));
    // "XYZ" at offset 2.
    write_file(at("src/target.bin"), kttest::concat({text("PATCH"), {0, 0, 2, 0, 3}, text("XYZ"), text("EOF")}));
    ASSERT_EQ(run("generate -C pics src/target.bin").status, 0);
    constexpr std::uintmax_t TARGET_SIZE = 256u << 20;

    for (int round = 0; round < 3; ++round) {
        fs::remove_all(at("out"));
        fs::create_directory(at("out"));
        write_file(at("out/target.bin"), text("0123456789"));
        fs::resize_file(at("out/target.bin"), TARGET_SIZE);
        fs::create_hard_link(at("out/target.bin"), at("out/original"));  // the target's own file, by another name

        Running extract(dir.path(), {"extract", "--overwrite", "-C", "out", "pics/target.bin.bmp"});
        ASSERT_TRUE(wait_for_temporaries(extract, at("out"), 1)) << "round " << round;
        // Swaps a link and the original in at the name, each by an atomic rename, as `ln -sfn`
        // does, until stopped.
        const pid_t swapper = ::fork();
        ASSERT_GE(swapper, 0);
        if (swapper == 0) {
            const std::string out = at("out").string();
            const std::string link = out + "/swap-link", hard = out + "/swap-hard", name = out + "/target.bin";
            for (;;) {
                ::symlink(victim.c_str(), link.c_str());
                ::rename(link.c_str(), name.c_str());
                ::link((out + "/original").c_str(), hard.c_str());
                ::rename(hard.c_str(), name.c_str());
            }
        }
        const int status = extract.wait();
        ::kill(swapper, SIGKILL);
        ::waitpid(swapper, nullptr, 0);

        EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1)) << status;
        EXPECT_EQ(read_file(victim), victim_bytes) << "round " << round;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(victim)));
        EXPECT_EQ(fs::hard_link_count(victim), 1u);
        EXPECT_EQ(fs::file_size(at("out/original")), TARGET_SIZE);
        Bytes head(10);
        {
            std::ifstream in(at("out/original"), std::ios::binary);
            in.read(reinterpret_cast<char*>(head.data()), 10);
        }
        EXPECT_EQ(head, text("0123456789")) << "the original was never written in place";
        EXPECT_TRUE(temporaries(at("out")).empty());
        // What stands at the name: the link, the original, or the patched file, nothing else.
        const fs::path name = at("out/target.bin");
        if (fs::is_symlink(name)) {
            EXPECT_EQ(fs::read_symlink(name), victim);
        } else if (fs::equivalent(name, at("out/original"))) {
            SUCCEED();
        } else {
            std::ifstream in(name, std::ios::binary);
            in.read(reinterpret_cast<char*>(head.data()), 10);
            EXPECT_EQ(head, text("01XYZ56789"));
            EXPECT_EQ(fs::file_size(name), TARGET_SIZE);
        }
    }
}

// The peak memory of a run of ktpic, under a hard limit that keeps a faulty build from taking
// the machine's memory.
struct Measured {
    int status = -1;
    long peak_kib = -1;
    std::string err;
};

class EndlessInput : public SafetySlow {
  protected:
    Measured measure(const std::string& feed, const std::string& args) const {
        const auto r =
            kttest::run_command("cd '" + dir.path().string() + "' && ulimit -v 1500000 && " + feed +
                                " /usr/bin/time -f %M -o peak timeout 60 '" + kttest::ktpic_path() + "' " + args);
        Measured m;
        m.status = r.status;
        m.err = r.err;
        const Bytes peak = read_file(at("peak"));
        // A child that failed adds "Command exited with non-zero status N" before the figure.
        const std::string text(peak.begin(), peak.end());
        const std::size_t line = text.find_last_of('\n', text.size() >= 2 ? text.size() - 2 : 0);
        m.peak_kib = std::atol(text.c_str() + (line == std::string::npos ? 0 : line + 1));
        return m;
    }
};

TEST_F(EndlessInput, InfoAndExtractStopReadingEarly) {
    fs::create_directory(at("out"));
    struct Case {
        const char* feed;
        const char* args;
    } cases[] = {
        {"", "info /dev/zero"},
        {"", "extract -C out /dev/zero"},
        {"head -c 3000000000 /dev/zero |", "info /dev/stdin"},
        {"cat /dev/zero |", "extract -C out /dev/stdin"},
        // A picture's header that promises more than it carries.
        {"(printf 'BM'; cat /dev/zero) |", "info /dev/stdin"},
    };
    for (const Case& c : cases) {
        const Measured m = measure(c.feed, c.args);
        EXPECT_EQ(m.status, 1) << c.feed << c.args << "\n" << m.err;
        EXPECT_FALSE(m.err.empty()) << c.args;
        EXPECT_GT(m.peak_kib, 0) << c.args;
        EXPECT_LT(m.peak_kib, 100 * 1024) << c.feed << c.args << ": peak memory in KiB";
        EXPECT_TRUE(list_dir(at("out")).empty());
    }
    // A whole picture through a pipe still comes back.
    write_file(at("f"), noise(3000, 1));
    ASSERT_EQ(run("generate f").status, 0);
    const Measured m = measure("cat f.bmp |", "extract -C out /dev/stdin");
    EXPECT_EQ(m.status, 0) << m.err;
    EXPECT_EQ(read_file(at("out/f")), read_file(at("f")));
}

// Generate reads its input as it makes pictures: an endless one is refused at the limit, in bounded memory.
TEST_F(EndlessInput, GenerateStopsReadingAtTheLimit) {
    for (const char* feed : {"", "cat /dev/zero |"}) {
        const Measured m = measure(feed, *feed == '\0' ? "generate /dev/zero" : "generate /dev/stdin");
        EXPECT_EQ(m.status, 1) << feed << "\n" << m.err;
        EXPECT_TRUE(contains(m.err, "4294967295")) << m.err;
        EXPECT_LT(m.peak_kib, 100 * 1024) << feed << ": peak memory in KiB";
        EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"peak"});
    }
}

// 300,000 rectangles of 27 x 2 pixels: five parted files of 60,000 one-byte parts. The scan and
// the gathering of parts must stay linear; timings belong to the benchmarks, the limit here
// only catches a quadratic walk (which took minutes).
TEST_F(SafetySlow, InfoAndExtractOnThreeHundredThousandRectangles) {
    constexpr std::uint32_t FILES = 5, PARTS = 60000, ACROSS = 100;
    constexpr std::uint32_t RECTANGLES = FILES * PARTS, DOWN = RECTANGLES / ACROSS;
    constexpr std::uint32_t W = kt::MIN_RECT_WIDTH, H = kt::MIN_RECT_HEIGHT;
    kt::Picture many{ACROSS * W, DOWN * H, Bytes(std::size_t{3} * ACROSS * W * DOWN * H, 0xFF)};
    std::vector<Bytes> expected(FILES);
    for (std::uint32_t file = 0; file < FILES; ++file) {
        char name[8];
        std::snprintf(name, sizeof name, "p%u", file);
        const std::uint8_t byte = static_cast<std::uint8_t>('a' + file);
        kt::RectanglePtr r = kt::build_image(name, &byte, 1, W, H, kt::PARTED_FILE, kttest::out());
        ASSERT_TRUE(r);
        ASSERT_EQ(r->header.width, W);
        ASSERT_EQ(r->header.height, H);
        for (std::uint32_t part = 0; part < PARTS; ++part) {
            r->header.set_low_params(static_cast<std::uint16_t>(part));
            kt::mark_payload(r.get(), part + 1 == PARTS);
            kt::write_back_header(r.get());
            const std::uint32_t index = file * PARTS + part;
            const std::size_t x = index % ACROSS * W, y = index / ACROSS * H;
            for (std::uint32_t row = 0; row < H; ++row) {
                std::copy_n(r->data.begin() + 3 * W * row, 3 * W, many.rgb.begin() + 3 * ((y + row) * many.width + x));
            }
        }
        expected[file] = Bytes(PARTS, byte);
    }
    ASSERT_EQ(kttest::save_picture(many, at("many.bmp").string()), kt::RESULT_OK);
    many = {};

    auto r = run("info many.bmp >info.out 2>info.err");
    EXPECT_EQ(r.status, 0) << "124: it did not end within the minute";
    const Bytes err = read_file(at("info.err"));
    const std::string report(err.begin(), err.end());
    for (std::uint32_t file = 0; file < FILES; ++file) {
        EXPECT_TRUE(contains(report, "ktpic info: p" + std::to_string(file) + ": parts 0, 1, 2,"));
    }
    EXPECT_TRUE(contains(report, ", 59999 found; marked last: 59999\n"));

    fs::create_directory(at("out"));
    r = run("extract -C out many.bmp >extract.out 2>extract.err");
    EXPECT_EQ(r.status, 0) << "124: it did not end within the minute";
    for (std::uint32_t file = 0; file < FILES; ++file) {
        EXPECT_EQ(read_file(at("out/p" + std::to_string(file))), expected[file]) << file;
    }
}

}  // namespace
