// ktpic reads each picture once: standard input and pipes among the pictures, pictures that
// are never written over by what they carry, and the decoding budget.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/cli_test_util.h"

namespace {

namespace fs = std::filesystem;
using kttest::Bytes;
using kttest::contains;
using kttest::noise;
using kttest::read_file;
using kttest::write_file;

class OneRead : public ::testing::Test {
  protected:
    kttest::TempDir dir;
    fs::path at(const std::string& name) const { return dir / name; }

    // Runs a shell command line in the test's folder, `ktpic` standing for the program, never
    // for more than 10 seconds (status 124 then).
    kttest::RunResult run(const std::string& line) const {
        return kttest::run_command("cd '" + dir.path().string() + "' && ktpic() { timeout 10 '" + kttest::ktpic_path() +
                                   "' \"$@\"; } && " + line);
    }
    // Writes src/NAME and makes its pictures in `folder`.
    void pictures_of(const std::string& name, const Bytes& data, const std::string& folder,
                     const std::string& options = "") {
        fs::create_directories(at("src"));
        fs::create_directories(at(folder));
        write_file(at("src/" + name), data);
        const auto r = run("ktpic generate -C " + folder + " " + options + " src/" + name);
        ASSERT_EQ(r.status, 0) << name << "\n" << r.err;
    }
};

// A picture that carries a file named like one of the pictures being read never replaces
// it, --overwrite or not, under that name or another name of the same file.
TEST_F(OneRead, APictureBeingReadIsNeverWrittenOver) {
    const Bytes evil = noise(3000, 7);
    pictures_of("mine.bmp", evil, "evil");  // evil/mine.bmp.bmp carries "mine.bmp"
    pictures_of("story.txt", noise(2000, 8), "pics");
    struct Case {
        const char* what;
        const char* setup;
        const char* args;
    } cases[] = {
        {"kept", "cp pics/story.txt.bmp mine.bmp", "evil/mine.bmp.bmp mine.bmp"},
        {"--overwrite", "cp pics/story.txt.bmp mine.bmp", "--overwrite evil/mine.bmp.bmp mine.bmp"},
        {"--overwrite, the picture named again through a link",
         "cp pics/story.txt.bmp other.bmp && ln other.bmp mine.bmp", "--overwrite evil/mine.bmp.bmp other.bmp"},
        {"--overwrite, the picture on standard input", "cp pics/story.txt.bmp mine.bmp",
         "--overwrite evil/mine.bmp.bmp - < mine.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(at("mine.bmp"));
        fs::remove(at("other.bmp"));
        fs::remove(at("story.txt"));
        ASSERT_EQ(run(c.setup).status, 0);
        const Bytes before = read_file(at("mine.bmp"));
        const auto r = run(std::string("ktpic extract ") + c.args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(
            contains(r.err, "mine.bmp was not written: it would replace mine.bmp, one of the pictures being read"))
            << r.err;
        EXPECT_EQ(read_file(at("mine.bmp")), before);
        EXPECT_EQ(read_file(at("story.txt")), noise(2000, 8)) << "the other picture's file still comes back";
    }
}

// Standard input and a named pipe among the pictures are read once, like any file, and a
// parted file whose parts come through them comes back whole in any order.
TEST_F(OneRead, StandardInputAndPipesAmongThePicturesAreReadOnce) {
    const Bytes tape = kttest::concat({noise(1500, 1), Bytes(300, 0), noise(1500, 2), Bytes(300, 0), noise(1500, 3)});
    pictures_of("tape.bin", tape, "pics", "-s 100");
    const std::vector<std::string> parts = kttest::list_dir(at("pics"));
    ASSERT_EQ(parts.size(), 3u);
    struct Case {
        const char* what;
        std::string line;
    } cases[] = {
        {"the first part on standard input",
         "ktpic extract -C out - pics/" + parts[1] + " pics/" + parts[2] + " < pics/" + parts[0]},
        {"the last part piped in",
         "cat pics/" + parts[2] + " | ktpic extract -C out pics/" + parts[1] + " - pics/" + parts[0]},
        {"a named pipe in the middle", "mkfifo p.fifo && (cat pics/" + parts[0] +
                                           " > p.fifo &) && ktpic extract -C out pics/" + parts[2] + " p.fifo pics/" +
                                           parts[1]},
        {"a process substitution", "bash -c 'ktpic() { timeout 10 \"" + kttest::ktpic_path() +
                                       "\" \"$@\"; }; ktpic extract -C out <(cat pics/" + parts[1] + ") pics/" +
                                       parts[0] + " pics/" + parts[2] + "'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(at("out"));
        fs::remove(at("p.fifo"));
        fs::create_directory(at("out"));
        const auto r = run(c.line);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(at("out/tape.bin")), tape);
        EXPECT_EQ(kttest::list_dir(at("out")), std::vector<std::string>{"tape.bin"});
    }
}

// --max-picture-bytes sets the decoding budget: a picture over it is refused with its size and
// the option named; a value that is no size is a usage error.
TEST_F(OneRead, TheDecodingBudgetIsSettable) {
    pictures_of("story.txt", noise(2000, 8), "pics");
    struct Case {
        std::string args;
        int status;
        const char* err;
    } cases[] = {
        {"info --max-picture-bytes 100 pics/story.txt.bmp", 1,
         "more than the picture budget of 100 bytes (see --max-picture-bytes); skipped"},
        {"extract -C out --max-picture-bytes=1K pics/story.txt.bmp", 1,
         "more than the picture budget of 1024 bytes (see --max-picture-bytes); skipped"},
        {"extract -C out --max-picture-bytes 1M pics/story.txt.bmp", 0, ""},
        {"info --max-picture-bytes 12X pics/story.txt.bmp", 2, "--max-picture-bytes needs a number of bytes"},
        {"info --max-picture-bytes 0 pics/story.txt.bmp", 2, "--max-picture-bytes needs a number of bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        fs::remove_all(at("out"));
        fs::create_directory(at("out"));
        const auto r = run("ktpic " + c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(contains(r.err, c.err)) << r.err;
    }
}

}  // namespace
