// A run of generate is one thing: its pictures take their names together or not at all, only
// pictures of an earlier run of the same file are replaced, and the last part of a cut file
// carries a check of the whole file, so that parts of two runs cannot pass for one file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/container_header.h"
#include "tests/cli/cli_test_util.h"
#include "tests/support/decode.h"

namespace {

using kttest::Bytes;
using kttest::concat;
using kttest::contains;
using kttest::ktpic;
using kttest::list_dir;
using kttest::noise;
using kttest::read_file;
using kttest::repeat;
using kttest::text;
using kttest::write_file;
namespace fs = std::filesystem;

// Every file of a folder with its bytes: what "left as it was" is compared with.
using Snapshot = std::map<std::string, Bytes>;
Snapshot snapshot(const fs::path& dir) {
    Snapshot files;
    for (const std::string& name : list_dir(dir)) {
        if (fs::is_regular_file(dir / name)) files[name] = read_file(dir / name);
    }
    return files;
}

// The container header at the top left of one of our pictures, read by an outside decoder.
kt::ContainerHeader header_of(const fs::path& picture) {
    const kttest::Decoded d = kttest::decode_picture(picture.string());
    if (d.rgb.size() < kt::HEADER_SIZE) return {};
    return kt::decode_header(d.rgb.data());
}

// A file size limit of `kib` KiB stands in for a full disk; the shell ignores the signal it
// sends, so that writes past it fail and the program sees them fail.
std::string disk_of(int kib) { return "trap '' XFSZ; ulimit -f " + std::to_string(kib) + ";"; }

class Runs : public ::testing::Test {
  protected:
    kttest::TempDir dir;
    fs::path at(const std::string& name) const { return dir / name; }
};

TEST_F(Runs, TheLastPartOfACutFileChecksTheWholeFileAsExtractionWritesIt) {
    const fs::path windows = fs::path(KT_GOLDEN_DIR) / "windows" / "in" / "setup.exe";
    struct Case {
        const char* what;
        Bytes file;
        const char* options;
        std::size_t parts;  // 0: a whole file in one picture
    } cases[] = {
        {"cut for size", noise(5000, 1), "-W 30 -H 12", 6},
        // Zero runs cut it, and the zeros at the end of parts are trimmed and written back.
        {"cut at zero runs",
         concat({noise(300, 2), repeat(500, 0), noise(300, 3), repeat(700, 0), noise(40, 4), repeat(90, 0)}),
         "-s 100 -W 64 -H 64", 3},
        // A Windows executable is stamped: the file extraction writes holds the stamp, and a
        // known header left out of the first part is written back.
        {"a stamped Windows executable", read_file(windows), "-W 30 -H 12", 0},
        {"enciphered", noise(3000, 5), "--password-file pw.txt -W 30 -H 12", 0},
        {"whole", noise(700, 6), "", 0},
    };
    write_file(at("pw.txt"), text("secret\n"));
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path work = at(std::string("w_") + std::to_string(&c - cases));
        fs::create_directories(work / "out");
        fs::copy_file(at("pw.txt"), work / "pw.txt");
        write_file(work / "f.bin", c.file);
        const kttest::RunResult made = ktpic(work, std::string("generate -q ") + c.options + " f.bin");
        ASSERT_EQ(made.status, 0) << made.err;
        const std::string password = contains(c.options, "pw.txt") ? "--password-file pw.txt " : "";
        const kttest::RunResult back = ktpic(work, "extract -q -C out " + password + kttest::bmp_args(work));
        ASSERT_EQ(back.status, 0) << back.err;
        const Bytes restored = read_file(work / "out" / "f.bin");

        std::vector<std::string> pictures;
        for (const std::string& name : list_dir(work)) {
            if (name.size() > 4 && name.substr(name.size() - 4) == ".bmp") pictures.push_back(name);
        }
        if (c.parts != 0) {
            ASSERT_EQ(pictures.size(), c.parts);
        }
        const bool parted = pictures.size() > 1;
        for (const std::string& picture : pictures) {
            const kt::ContainerHeader h = header_of(work / picture);
            const bool last = h.part_number() + 1u == pictures.size();
            if (parted && last) {
                EXPECT_EQ(h.marks, kt::MARK_LAST | kt::MARK_FILE_CHECK) << picture;
                EXPECT_EQ(h.check, kt::crc16_ccitt(restored.data(), restored.size())) << picture;
            } else {
                EXPECT_EQ(h.marks, kt::MARK_CHECKED | (last ? kt::MARK_LAST : 0)) << picture;
            }
        }
        // The same file and settings give the same pictures, byte for byte.
        const Snapshot first = snapshot(work);
        ASSERT_EQ(ktpic(work, std::string("generate -q ") + c.options + " f.bin").status, 0);
        EXPECT_EQ(snapshot(work), first);
    }
}

TEST_F(Runs, AFileAtAPictureNameThatIsNotAPictureOfTheFileIsKeptUnlessOverwriteIsGiven) {
    // The file f.bin makes f.bin0.bmp to f.bin2.bmp at 30 x 12; g.bin is another file.
    write_file(at("g.bin"), noise(200, 7));
    ASSERT_EQ(ktpic(dir.path(), "generate -q g.bin").status, 0);
    const Bytes other_picture = read_file(at("g.bin.bmp"));
    fs::remove(at("g.bin.bmp"));
    struct Case {
        const char* name;
        Bytes content;
    } cases[] = {
        {"f.bin0.bmp", text("my holiday notes\n")},  // the first name: nothing is written at all
        {"f.bin1.bmp", other_picture},               // a picture, but of another file
        {"f.bin2.bmp", Bytes{}},                     // the last name, an empty file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& name : list_dir(dir.path())) fs::remove(at(name));
        write_file(at("f.bin"), noise(2200, 8));
        write_file(at(c.name), c.content);
        const Snapshot before = snapshot(dir.path());

        const kttest::RunResult kept = ktpic(dir.path(), "generate -q -W 30 -H 12 f.bin");
        EXPECT_EQ(kept.status, 1);
        EXPECT_TRUE(contains(kept.err, std::string("ktpic generate: ") + c.name +
                                           " exists and is not a picture of f.bin; kept (use --overwrite to "
                                           "replace it)\n"))
            << kept.err;
        EXPECT_EQ(snapshot(dir.path()), before) << "nothing in the folder changed";

        const kttest::RunResult replaced = ktpic(dir.path(), "generate -q --overwrite -W 30 -H 12 f.bin");
        ASSERT_EQ(replaced.status, 0) << replaced.err;
        EXPECT_EQ(header_of(at(c.name)).name, header_of(at("f.bin0.bmp")).name);
        fs::create_directory(at("out"));
        const kttest::RunResult back = ktpic(dir.path(), "extract -q -C out" + kttest::bmp_args(dir.path()));
        EXPECT_EQ(back.status, 0) << back.err;
        EXPECT_EQ(read_file(at("out/f.bin")), read_file(at("f.bin")));
        fs::remove_all(at("out"));
    }
}

TEST_F(Runs, AnEarlierRunIsReplacedAndItsPicturesBeyondThisRunAreNamed) {
    struct Case {
        const char* what;
        const char* earlier;  // generate's options for the earlier run
        const char* now;      // and for this one
        std::vector<std::string> named;
    } cases[] = {
        {"fewer parts", "-W 30 -H 12", "-W 40 -H 20", {"f.bin2.bmp", "f.bin3.bmp"}},
        {"one picture after parts", "-W 30 -H 12", "", {"f.bin0.bmp", "f.bin1.bmp", "f.bin2.bmp", "f.bin3.bmp"}},
        {"parts after one picture", "", "-W 30 -H 12", {"f.bin.bmp"}},
        {"the same count", "-W 30 -H 12", "-W 30 -H 12", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& name : list_dir(dir.path())) fs::remove(at(name));
        write_file(at("f.bin"), noise(3500, 9));
        ASSERT_EQ(ktpic(dir.path(), std::string("generate -q ") + c.earlier + " f.bin").status, 0);
        const Snapshot earlier = snapshot(dir.path());
        write_file(at("f.bin"), noise(3500, 10));  // the file changed since
        const kttest::RunResult run = ktpic(dir.path(), std::string("generate -q ") + c.now + " f.bin");
        ASSERT_EQ(run.status, 0) << run.err;
        std::string names;
        for (const std::string& name : c.named) {
            names += (names.empty() ? "" : ", ") + name;
            EXPECT_EQ(read_file(at(name)), earlier.at(name)) << name << " kept as it was";
        }
        if (c.named.empty()) {
            EXPECT_FALSE(contains(run.err, "earlier run")) << run.err;
        } else {
            EXPECT_TRUE(contains(run.err, "ktpic generate: " + names + ": picture" + (c.named.size() == 1 ? "" : "s") +
                                              " of an earlier run of f.bin, kept"))
                << run.err;
        }
        // Every picture this run names is new.
        for (const auto& [name, bytes] : snapshot(dir.path())) {
            if (name == "f.bin" || std::find(c.named.begin(), c.named.end(), name) != c.named.end()) continue;
            if (earlier.count(name) != 0) {
                EXPECT_NE(bytes, earlier.at(name)) << name << " replaced";
            }
        }
    }
}

// A run that cannot end leaves the folder exactly as it was: the pictures of the earlier run,
// byte for byte, and nothing else.
TEST_F(Runs, AFailedOrInterruptedRegenerateLeavesTheEarlierPictures) {
    write_file(at("f.bin"), noise(40000, 11));
    ASSERT_EQ(ktpic(dir.path(), "generate -q -W 64 -H 64 f.bin").status, 0);
    write_file(at("f.bin"), noise(24 << 20, 12));  // 24 MiB: about 130 pictures at 256 x 256
    const Snapshot before = snapshot(dir.path());
    const std::string generate = "'" + kttest::ktpic_path() + "' generate -q -W 256 -H 256 f.bin";
    // Waits until the program has written some pictures, then sends the signal.
    const auto signalled = [&](const char* signal) {
        return "cd '" + dir.path().string() + "' || exit; " + generate + " > log 2>&1 & pid=$!; " +
               "until grep -q 'Writing f.bin3.bmp' log 2>/dev/null || ! kill -0 $pid 2>/dev/null; do sleep 0.01; done; "
               "kill -" +
               signal + " $pid; wait $pid; echo status=$?; rm -f log";
    };
    struct Case {
        const char* what;
        std::string command;
        const char* says;  // in the output
    } cases[] = {
        {"a full disk", "cd '" + dir.path().string() + "' && " + disk_of(100) + generate + "; echo status=$?",
         "status=1"},
        {"SIGTERM", signalled("TERM"), "status=143"},
        // The reader of its output goes away early.
        {"SIGPIPE",
         "cd '" + dir.path().string() + "' && bash -c '" + generate +
             " | head -c 10 >/dev/null; echo status=${PIPESTATUS[0]}'",
         "status=141"},
        {"SIGKILL", signalled("KILL"), "status=137"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const kttest::RunResult run = kttest::run_command(c.command);
        EXPECT_TRUE(contains(run.out, c.says)) << run.out << run.err;
        EXPECT_EQ(snapshot(dir.path()), before);
        if (std::string(c.what) == "a full disk") {
            EXPECT_TRUE(contains(run.err, ": File too large\n")) << "the system's reason: " << run.err;
        }
    }
}

// Extraction's file is unnamed until it is whole: not even a SIGKILL leaves a piece of it.
TEST_F(Runs, ASigkillDuringExtractionLeavesNothing) {
    write_file(at("f.bin"), noise(40 << 20, 13));
    ASSERT_EQ(ktpic(dir.path(), "generate -q f.bin").status, 0);
    fs::create_directory(at("out"));
    // Watches the program until it holds its output open in out/, stops it, shows that file's
    // mode, then ends it. A run that ends before it is caught is tried again.
    const std::string command =
        "cd '" + dir.path().string() + "' || exit; '" + kttest::ktpic_path() +
        "' extract -q -C out f.bin.bmp >/dev/null 2>&1 & pid=$!; "
        "while kill -0 $pid 2>/dev/null; do "
        "  fd=$(ls -l /proc/$pid/fd 2>/dev/null | sed -n 's|.* \\([0-9]*\\) -> .*/out/#.*|\\1|p' | head -1); "
        // Stopped, so that the file seen is still unnamed and open when the program ends.
        "  if [ -n \"$fd\" ] && kill -STOP $pid; then "
        "    case \"$(readlink /proc/$pid/fd/$fd)\" in */out/\\#*) "
        "      stat -L -c mode=%a /proc/$pid/fd/$fd; kill -KILL $pid; break;; esac; "
        "    kill -CONT $pid; "
        "  fi; "
        "done; wait $pid; echo status=$?";
    // A program caught between making its file whole (which gives it its final mode) and naming
    // it shows that mode: such a catch is tried again too.
    kttest::RunResult run;
    for (int attempt = 0; attempt < 8; ++attempt) {
        fs::remove(at("out/f.bin"));
        run = kttest::run_command(command);
        if (contains(run.out, "status=137")) {
            EXPECT_TRUE(list_dir(at("out")).empty()) << "attempt " << attempt;
        }
        if (contains(run.out, "mode=600\nstatus=137")) break;
    }
    EXPECT_TRUE(contains(run.out, "mode=600\nstatus=137")) << run.out << run.err;
    EXPECT_TRUE(list_dir(at("out")).empty());
}

TEST_F(Runs, PartsOfDifferentRunsAreRefused) {
    // Runs of f.bin at 30 x 12, of three parts (four for the longer one): the old and the new content.
    const Bytes old_file = noise(2200, 14);
    const Bytes new_file = noise(2200, 15);
    const auto run_of = [&](const Bytes& content) {
        for (const std::string& name : list_dir(dir.path())) fs::remove_all(at(name));
        write_file(at("f.bin"), content);
        EXPECT_EQ(ktpic(dir.path(), "generate -q -W 30 -H 12 f.bin").status, 0);
        fs::remove(at("f.bin"));
        return snapshot(dir.path());
    };
    const Snapshot old_run = run_of(old_file);
    const Snapshot new_run = run_of(new_file);
    // A longer new run, whose first parts meet the old run's last part.
    const Snapshot longer_run = run_of(concat({new_file, noise(900, 16)}));
    struct Case {
        const char* what;
        std::vector<std::pair<const Snapshot*, const char*>> pictures;
    } cases[] = {
        {"old parts with a new last part",
         {{&old_run, "f.bin0.bmp"}, {&old_run, "f.bin1.bmp"}, {&new_run, "f.bin2.bmp"}}},
        {"new parts with an old last part",
         {{&new_run, "f.bin0.bmp"}, {&new_run, "f.bin1.bmp"}, {&old_run, "f.bin2.bmp"}}},
        {"an interrupted longer run beside the old one",
         {{&longer_run, "f.bin0.bmp"}, {&longer_run, "f.bin1.bmp"}, {&old_run, "f.bin2.bmp"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& name : list_dir(dir.path())) fs::remove_all(at(name));
        for (const auto& [run, name] : c.pictures) write_file(at(name), run->at(name));
        fs::create_directory(at("out"));
        const kttest::RunResult back = ktpic(dir.path(), "extract -q -C out" + kttest::bmp_args(dir.path()));
        EXPECT_EQ(back.status, 1);
        EXPECT_TRUE(contains(back.err, "parts of different runs or damaged")) << back.err;
        EXPECT_FALSE(fs::exists(at("out/f.bin")));
    }
}

}  // namespace
