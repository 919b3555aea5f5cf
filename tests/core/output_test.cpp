// The one output writer: a temporary file in a folder held open, given its real name only when
// whole, never through a link, never into anything but a regular file, and never left behind.
#include "core/output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include "core/results.h"
#include "tests/support/bytes.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kttest::Bytes;
using kttest::list_dir;
using kttest::read_file;
using kttest::text;
using kttest::write_file;

// Each test gets a fresh temporary folder, opened as an OutputFolder in SetUp; outputs are made
// through that handle, and at builds the path of a name in it for checks from outside.
class Output : public ::testing::Test {
  protected:
    kttest::TempDir dir;
    kt::OutputFolder folder;
    void SetUp() override { ASSERT_EQ(kt::OutputFolder::open(dir.path().string(), folder), kt::RESULT_OK); }
    fs::path at(const std::string& name) const { return dir / name; }

    // Writes `content` to `name` through the writer; what commit (or open) returned.
    int store(const std::string& name, const std::string& content, kt::Existing existing, std::string* why = nullptr) {
        // One write_output call makes the whole output, with the string's bytes handed over as raw
        // bytes with their length.
        return kt::write_output(folder, name, reinterpret_cast<const std::uint8_t*>(content.data()), content.size(),
                                existing, why);
    }
    // The modes of the unnamed files this process has open in the folder.
    std::vector<unsigned> unnamed_modes() const {
        std::vector<unsigned> modes;
        // Walks this process's descriptors under /proc/self/fd and reads each one's link text;
        // only those naming the folder's path followed by "/#" count, and stat on the descriptor
        // entry reports the open file's permission bits, masked to 07777.
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            const std::string target = fs::read_symlink(entry.path(), ec).string();
            if (ec || target.rfind(dir.path().string() + "/#", 0) != 0) continue;
            struct stat st {};
            if (::stat(entry.path().c_str(), &st) == 0) modes.push_back(st.st_mode & 07777);
        }
        return modes;
    }
    // No temporary file of the writer is left in the folder.
    bool no_temporary_left() const {
        for (const std::string& name : list_dir(dir.path())) {
            // Any name starting with ".ktpic-" is taken as a temporary of the writer and fails the
            // check.
            if (name.rfind(".ktpic-", 0) == 0) return false;
        }
        return true;
    }
};

// The writer's steps one at a time: after a write the folder is still empty and one unnamed file
// of mode 0600 is open, and the name appears only at commit.
TEST_F(Output, NothingTakesTheNameBeforeTheCommit) {
    kt::OutputFile out;
    ASSERT_EQ(out.open(folder, "f.txt"), kt::RESULT_OK);
    ASSERT_TRUE(out.write("hello", 5));
    EXPECT_FALSE(fs::exists(at("f.txt"))) << "the real name appears only once the file is whole";
    EXPECT_TRUE(list_dir(dir.path()).empty()) << "the content is in an unnamed file of the same folder";
    EXPECT_EQ(unnamed_modes(), std::vector<unsigned>{0600}) << "only its owner may read it until it is whole";
    ASSERT_EQ(out.commit(kt::Existing::KEEP), kt::RESULT_OK);
    EXPECT_EQ(read_file(at("f.txt")), text("hello"));
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"f.txt"});
}

TEST_F(Output, AScratchFileIsPrivateAndNeverSeenInTheFolder) {
    // A scratch file comes back as a bare descriptor: it is read and written by offset, never
    // named, and the folder stays empty even after it is closed.
    const int fd = folder.scratch_file();
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(list_dir(dir.path()).empty());
    EXPECT_EQ(unnamed_modes(), std::vector<unsigned>{0600});
    const std::string text = "held for later";
    ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    std::string back(text.size(), '\0');
    ASSERT_EQ(::pread(fd, back.data(), back.size(), 0), static_cast<ssize_t>(back.size()));
    EXPECT_EQ(back, text);
    ::close(fd);
    EXPECT_TRUE(list_dir(dir.path()).empty());
    // An OutputFolder never opened has no folder to make a file in, so scratch_file returns
    // NO_DESCRIPTOR and gives a reason.
    kt::OutputFolder closed;
    std::string why;
    EXPECT_EQ(closed.scratch_file(&why), kt::NO_DESCRIPTOR);
    EXPECT_FALSE(why.empty());
}

TEST_F(Output, AnExistingFileIsKeptOrReplacedAsAsked) {
    struct Case {
        kt::Existing existing;
        int result;
        const char* left;
    } cases[] = {
        {kt::Existing::KEEP, kt::RESULT_REFUSED, "old"},
        {kt::Existing::REPLACE, kt::RESULT_OK, "new"},
    };
    // Each round writes "old" again, so KEEP is refused and leaves it, while REPLACE puts "new" in
    // its place; neither leaves a temporary.
    for (const Case& c : cases) {
        write_file(at("f"), text("old"));
        std::string why;
        EXPECT_EQ(store("f", "new", c.existing, &why), c.result) << why;
        EXPECT_EQ(read_file(at("f")), text(c.left));
        EXPECT_TRUE(no_temporary_left());
    }
    write_file(at("f"), text("old"));
    std::string why;
    store("f", "new", kt::Existing::KEEP, &why);
    EXPECT_EQ(why, "a file of that name exists");
}

TEST_F(Output, AReplacedFileKeepsItsPermissionsAndAReadOnlyOneIsKept) {
    // After each replacement the new file carries the mode the old one had, tried for three modes,
    // one of them executable.
    for (const fs::perms mode : {fs::perms(0640), fs::perms(0600), fs::perms(0755)}) {
        write_file(at("f"), text("old"));
        fs::permissions(at("f"), mode);
        EXPECT_EQ(store("f", "new", kt::Existing::REPLACE), kt::RESULT_OK);
        EXPECT_EQ(read_file(at("f")), text("new"));
        EXPECT_EQ(fs::status(at("f")).permissions(), mode);
    }
    // Read-only is kept even from the administrator, who could write it anyway.
    write_file(at("ro"), text("old"));
    // REPLACE refuses a file of mode 0444 with its own reason, and the file keeps both its content
    // and its mode.
    fs::permissions(at("ro"), fs::perms(0444));
    std::string why;
    EXPECT_EQ(store("ro", "new", kt::Existing::REPLACE, &why), kt::RESULT_REFUSED);
    EXPECT_EQ(why, "the file there is read-only");
    EXPECT_EQ(read_file(at("ro")), text("old"));
    EXPECT_EQ(fs::status(at("ro")).permissions(), fs::perms(0444));
    EXPECT_TRUE(no_temporary_left());
}

TEST_F(Output, AHardLinkedFileIsReplacedByNameAndItsOtherNameKeepsTheOldContent) {
    // The second folder gives the file a name outside the output folder, so its content and link
    // count show whether the name was replaced or the shared file written: after REPLACE the count
    // drops from 2 to 1 and the other name still reads "keep".
    kttest::TempDir elsewhere;  // the same file system, another folder
    write_file(elsewhere / "victim", text("keep"));
    fs::create_hard_link(elsewhere / "victim", at("f"));
    EXPECT_EQ(store("f", "new", kt::Existing::REPLACE), kt::RESULT_OK);
    EXPECT_EQ(read_file(at("f")), text("new"));
    EXPECT_EQ(read_file(elsewhere / "victim"), text("keep"));
    EXPECT_EQ(fs::hard_link_count(elsewhere / "victim"), 1u) << "the name here was replaced, not written through";
    // Kept when asked, the link untouched.
    fs::remove(at("f"));
    // The link is made again for KEEP, which refuses and leaves the count at 2.
    fs::create_hard_link(elsewhere / "victim", at("f"));
    EXPECT_EQ(store("f", "new", kt::Existing::KEEP), kt::RESULT_REFUSED);
    EXPECT_EQ(read_file(elsewhere / "victim"), text("keep"));
    EXPECT_EQ(fs::hard_link_count(elsewhere / "victim"), 2u);
}

TEST_F(Output, WhatIsNotARegularFileAtTheNameIsRefusedAndLeftAsItIs) {
    kttest::TempDir elsewhere;
    write_file(elsewhere / "victim", text("keep"));
    // Every kind of entry is tried with both KEEP and REPLACE, and each is refused with the same
    // reason whichever was asked.
    for (const kt::Existing existing : {kt::Existing::KEEP, kt::Existing::REPLACE}) {
        struct Case {
            const char* name;
            void (*make)(const fs::path& at, const fs::path& victim);
        } cases[] = {
            {"link", [](const fs::path& at, const fs::path& victim) { fs::create_symlink(victim, at); }},
            {"dangling link", [](const fs::path& at,
                                 const fs::path& victim) { fs::create_symlink(victim.parent_path() / "nothing", at); }},
            {"link to folder", [](const fs::path& at,
                                  const fs::path& victim) { fs::create_directory_symlink(victim.parent_path(), at); }},
            {"folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }},
            {"fifo", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); }},
        };
        for (const Case& c : cases) {
            c.make(at("out"), elsewhere / "victim");
            // symlink_status does not follow links, so the type recorded is that of the entry
            // itself, and the check after the store shows it was neither replaced nor removed.
            const fs::file_type type = fs::symlink_status(at("out")).type();
            std::string why;
            EXPECT_EQ(store("out", "new", existing, &why), kt::RESULT_REFUSED) << c.name;
            EXPECT_EQ(why, "something other than a regular file stands there") << c.name;
            EXPECT_EQ(fs::symlink_status(at("out")).type(), type) << c.name << ": left as it was";
            EXPECT_EQ(read_file(elsewhere / "victim"), text("keep")) << c.name;
            // The dangling link points at "nothing" in the other folder; that name must not be
            // created by writing through the link.
            EXPECT_FALSE(fs::exists(elsewhere / "nothing")) << c.name;
            EXPECT_TRUE(no_temporary_left()) << c.name;
            // The entry is removed so the next case can make its own at the same name.
            fs::remove(at("out"));
        }
    }
}

TEST_F(Output, ALinkPutAtTheNameWhileWritingIsNeverWrittenThrough) {
    kttest::TempDir elsewhere;
    write_file(elsewhere / "victim", text("keep"));
    for (const kt::Existing existing : {kt::Existing::KEEP, kt::Existing::REPLACE}) {
        // Covers both a free name at open and an old file standing there; in either case the name
        // is swapped for a link after the write and before the commit.
        for (const bool file_there_before : {false, true}) {
            if (file_there_before) write_file(at("out"), text("old"));
            kt::OutputFile out;
            ASSERT_EQ(out.open(folder, "out"), kt::RESULT_OK);
            ASSERT_TRUE(out.write("new", 3));
            fs::remove(at("out"));
            fs::create_symlink(elsewhere / "victim", at("out"));
            // The commit looks at the name again, so both KEEP and REPLACE refuse the link found
            // there, and the file it points to keeps its content.
            EXPECT_EQ(out.commit(existing), kt::RESULT_REFUSED);
            EXPECT_TRUE(fs::is_symlink(at("out")));
            EXPECT_EQ(read_file(elsewhere / "victim"), text("keep"));
            EXPECT_TRUE(no_temporary_left());
            fs::remove(at("out"));
        }
    }
}

TEST_F(Output, AFileAppearingAtTheNameWhileWritingIsKeptWhenAsked) {
    kt::OutputFile out;
    ASSERT_EQ(out.open(folder, "f"), kt::RESULT_OK);
    out.write("new", 3);
    // The name is free at open and taken only afterwards; KEEP is still refused at commit, and the
    // newcomer's content stays.
    write_file(at("f"), text("theirs"));
    EXPECT_EQ(out.commit(kt::Existing::KEEP), kt::RESULT_REFUSED);
    EXPECT_EQ(read_file(at("f")), text("theirs"));
    EXPECT_TRUE(no_temporary_left());
}

TEST_F(Output, NamesThatAreNotBareAreRefused) {
    fs::create_directory(at("sub"));
    // Each name is empty, is a dot name, holds a slash or holds a NUL byte (the three-byte
    // string); open refuses each with the same reason before anything is made in the folder or in
    // sub.
    for (const std::string& name :
         std::vector<std::string>{"", ".", "..", "sub/f", "../f", "/tmp/f", std::string("a\0b", 3)}) {
        std::string why;
        kt::OutputFile out;
        EXPECT_EQ(out.open(folder, name, &why), kt::RESULT_REFUSED) << name;
        EXPECT_EQ(why, "not a bare file name") << name;
    }
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"sub"});
    EXPECT_TRUE(list_dir(at("sub")).empty());
}

TEST_F(Output, DiscardedOrAbandonedOutputsLeaveNothing) {
    write_file(at("f"), text("old"));
    {
        kt::OutputFile out;
        ASSERT_EQ(out.open(folder, "f"), kt::RESULT_OK);
        out.write("new", 3);
        // discard drops the temporary before any commit, so a later commit finds nothing open and
        // returns RESULT_CANNOT_OPEN.
        out.discard();
        EXPECT_FALSE(out.is_open());
        EXPECT_TRUE(no_temporary_left());
        EXPECT_EQ(out.commit(kt::Existing::REPLACE), kt::RESULT_CANNOT_OPEN) << "nothing left to commit";
    }
    {
        kt::OutputFile out;
        ASSERT_EQ(out.open(folder, "f"), kt::RESULT_OK);
        out.write("new", 3);
        // Moving hands the open file to moved, so one unnamed file is open, not two; both objects
        // leave scope uncommitted at the closing brace.
        kt::OutputFile moved = std::move(out);
        EXPECT_EQ(unnamed_modes().size(), 1u) << "the moved output holds the file";
    }  // destroyed uncommitted
    // Neither attempt leaves anything: no temporary, no open unnamed file, and "f" still holds
    // "old".
    EXPECT_TRUE(no_temporary_left());
    EXPECT_TRUE(unnamed_modes().empty());
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"f"});
    EXPECT_EQ(read_file(at("f")), text("old"));
}

TEST_F(Output, AFailedWriteIsToldByTheCommitAndLeavesTheOldFile) {
    write_file(at("f"), text("old"));
    // A file size limit stands in for a full disk; its signal ignored, the write fails.
    rlimit saved{};
    // The limit is set to 4096 bytes and SIGXFSZ is ignored, so writing 10000 bytes fails with an
    // error instead of ending the process.
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const Bytes big = kttest::repeat(10000, 'x');
    kt::OutputFile out;
    // Every call runs before the limit and the handler are restored, and each result is checked
    // only afterwards, so the process's later writes are not held to 4096 bytes.
    const int opened = out.open(folder, "f");
    const bool wrote = out.write(big.data(), big.size());
    const bool ok = out.ok();
    const bool grew = out.add_zeros(1);
    std::string why;
    const int committed = out.commit(kt::Existing::REPLACE, &why);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(opened, kt::RESULT_OK);
    EXPECT_FALSE(wrote);
    EXPECT_FALSE(ok);
    // Once a write has failed, ok stays false and add_zeros refuses too; the commit then reports
    // the write's error text ("File too large" is the C library's text for EFBIG) and leaves "f"
    // untouched.
    EXPECT_FALSE(grew) << "nothing more after a failed write";
    EXPECT_EQ(committed, kt::RESULT_CANNOT_OPEN);
    EXPECT_EQ(why, "File too large");
    EXPECT_EQ(read_file(at("f")), text("old"));
    EXPECT_TRUE(no_temporary_left());
}

TEST_F(Output, AddedZerosMakeTheFileLongerWithoutWriting) {
    kt::OutputFile out;
    ASSERT_EQ(out.open(folder, "z"), kt::RESULT_OK);
    out.write("ab", 2);
    // 1 << 30 zeros are added between "ab" and "c", so the size is 2 + 2^30 + 1; st_blocks counts
    // 512-byte units, and a total under 1 MiB shows the gap takes no blocks on disk.
    ASSERT_TRUE(out.add_zeros(1u << 30));  // 1 GiB, in no time and no space
    out.write("c", 1);
    EXPECT_EQ(out.size(), 3 + (1ull << 30));
    ASSERT_EQ(out.commit(kt::Existing::KEEP), kt::RESULT_OK);
    EXPECT_EQ(fs::file_size(at("z")), 3 + (1ull << 30));
    struct stat st {};
    ASSERT_EQ(::stat(at("z").c_str(), &st), 0);
    EXPECT_LT(st.st_blocks * 512, 1 << 20) << "the zeros take no room";
}

TEST_F(Output, TheFolderIsHeldByHandleNotByItsPath) {
    // The folder moves away and another takes its path: outputs still go to the one opened.
    kt::OutputFile out;
    ASSERT_EQ(out.open(folder, "f"), kt::RESULT_OK);
    out.write("x", 1);
    // After the rename the folder handle still refers to the moved folder, so both the pending
    // commit and a new store land in ".moved", and the new folder at the old path stays empty.
    fs::rename(dir.path(), dir.path().string() + ".moved");
    fs::create_directory(dir.path());
    EXPECT_EQ(out.commit(kt::Existing::KEEP), kt::RESULT_OK);
    EXPECT_EQ(store("g", "y", kt::Existing::KEEP), kt::RESULT_OK);
    EXPECT_TRUE(list_dir(dir.path()).empty());
    const fs::path moved = dir.path().string() + ".moved";
    EXPECT_EQ(list_dir(moved), (std::vector<std::string>{"f", "g"}));
    // The moved folder is no longer at the TempDir's path, so it is removed here.
    fs::remove_all(moved);
}

TEST_F(Output, ReadFileNeverFollowsALinkNorWaitsOnAPipe) {
    kttest::TempDir elsewhere;
    write_file(elsewhere / "victim", text("secret"));
    // "twelve bytes" is 12 bytes long, so a limit of 12 fits exactly and 11 does not.
    write_file(at("plain"), text("twelve bytes"));
    fs::create_symlink(elsewhere / "victim", at("link"));
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0644), 0);
    fs::create_directory(at("folder"));
    struct Case {
        const char* name;
        std::uint64_t limit;
        int result;
    } cases[] = {
        {"plain", 100, kt::RESULT_OK},          {"plain", 12, kt::RESULT_OK},
        {"plain", 11, kt::RESULT_DOES_NOT_FIT}, {"link", 100, kt::RESULT_REFUSED},
        {"fifo", 100, kt::RESULT_REFUSED},      {"folder", 100, kt::RESULT_REFUSED},
        {"none", 100, kt::RESULT_CANNOT_OPEN},
    };
    for (const Case& c : cases) {
        Bytes bytes;
        // Reading through the folder refuses a link, a FIFO and a folder, so a FIFO never makes it
        // wait for a writer; on any failure bytes stays empty.
        EXPECT_EQ(folder.read_file(c.name, bytes, c.limit), c.result) << c.name << " " << c.limit;
        EXPECT_EQ(bytes, c.result == kt::RESULT_OK ? text("twelve bytes") : Bytes{}) << c.name;
    }
}

TEST_F(Output, KindsAndIdentitiesOfWhatStandsAtANameWithoutFollowingLinks) {
    write_file(at("plain"), text("x"));
    fs::create_hard_link(at("plain"), at("hard"));
    fs::create_symlink(at("plain"), at("soft"));
    fs::create_directory(at("folder"));
    // kind_of looks at the entry itself: a hard link is as regular as the first name, while a link
    // to a regular file and a folder are both OTHER.
    EXPECT_EQ(folder.kind_of("plain"), kt::EntryKind::REGULAR);
    EXPECT_EQ(folder.kind_of("hard"), kt::EntryKind::REGULAR);
    EXPECT_EQ(folder.kind_of("soft"), kt::EntryKind::OTHER);
    EXPECT_EQ(folder.kind_of("folder"), kt::EntryKind::OTHER);
    EXPECT_EQ(folder.kind_of("none"), kt::EntryKind::NONE);
    // Two names of one file have equal identities; through the folder the link has its own
    // identity, while kt::identity_of on the path follows it to plain.
    EXPECT_EQ(folder.identity_of("plain"), folder.identity_of("hard"));
    EXPECT_NE(folder.identity_of("plain"), folder.identity_of("soft"));
    EXPECT_EQ(kt::identity_of(at("soft").string()), folder.identity_of("plain")) << "the path's identity follows links";
    // A missing name has no identity; remove refuses a link and a folder and keeps the link in
    // place, and removing the hard name leaves plain's content.
    EXPECT_FALSE(folder.identity_of("none"));
    EXPECT_FALSE(folder.remove("soft"));
    EXPECT_FALSE(folder.remove("folder"));
    EXPECT_TRUE(fs::is_symlink(at("soft")));
    EXPECT_TRUE(folder.remove("hard"));
    EXPECT_EQ(read_file(at("plain")), text("x"));
}

// SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the temporary files and end the process as they
// would; a SIGKILL, which nothing can catch, leaves nothing either.
TEST_F(Output, ASignalRemovesTheTemporaryFilesAndEndsTheProcess) {
    // Each signal is raised in a forked child holding two uncommitted outputs, one over an
    // existing name and one new; the parent checks that the child died of that very signal and
    // that the folder holds only "old", with its old content.
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGKILL}) {
        write_file(at("old"), text("old"));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The handlers are set up in the child only, so the test process keeps its own signal
            // handling.
            kt::remove_outputs_on_signals();
            kt::OutputFile a, b;
            a.open(folder, "old");
            a.write("new", 3);
            b.open(folder, "new");
            b.write("new", 3);
            ::kill(::getpid(), signal_number);
            ::_exit(0);  // not reached
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << signal_number;
        EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"old"}) << signal_number;
        EXPECT_EQ(read_file(at("old")), text("old"));
    }
}

// A signal may come at any moment, also between the temporary file's creation and the moment
// the handler learns of it: a process making outputs over and over is ended at random times.
TEST_F(Output, NoMomentOfASignalLeavesATemporaryFile) {
    // Over 200 rounds the child is stopped at different moments: it sleeps 200 + round * 37 % 800
    // microseconds, so round 10 waits 200 + 370 = 570 and round 30 waits 200 + 310 = 510, always
    // between 200 and 999.
    for (int round = 0; round < 200; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            kt::remove_outputs_on_signals();
            for (;;) {
                kt::OutputFile out;
                // Each loop makes and drops one output, so the child may be stopped anywhere
                // between creating the temporary and closing it.
                out.open(folder, "f");
            }
        }
        ::usleep(static_cast<useconds_t>(200 + round * 37 % 800));
        ::kill(child, SIGTERM);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
        ASSERT_TRUE(no_temporary_left()) << "round " << round;
    }
}

TEST_F(Output, ACompleteFileTakesTheUsualModeAndReachesTheDisk) {
    // The umask is 027 only around this one store; 0666 & ~027 gives 0640.
    const mode_t mask = ::umask(027);
    EXPECT_EQ(store("new", "x", kt::Existing::KEEP), kt::RESULT_OK);
    ::umask(mask);
    // The mode mask is read once, when the first file is made: what it was then counts.
    const auto mode = static_cast<unsigned>(fs::status(at("new")).permissions());
    // The mode may instead follow the mask the process had before, since the mask is read only
    // once and an earlier test in this process may have made the first file.
    EXPECT_TRUE(mode == (0666u & ~0027u) || mode == (0666u & ~static_cast<unsigned>(mask))) << std::oct << mode;
}

// Files committed together take their names all or none: a failure at any of them leaves the
// folder as it was, and the files named before it are taken away again.
TEST_F(Output, FilesCommittedTogetherAllTakeTheirNamesOrNone) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> spoil;  // done to the third name before the commit
        // Index of the file whose commit fails, 2 for "c"; with no spoiling it is 0 and every
        // commit succeeds.
        std::size_t failed;
    } cases[] = {
        {"nothing", [](const fs::path&) {}, 0},
        {"a folder at the third name", [](const fs::path& p) { fs::create_directory(p); }, 2},
        {"a read-only file at the third name",
         [](const fs::path& p) {
             write_file(p, text("mine"));
             fs::permissions(p, fs::perms(0444));
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every round starts the folder the same way: no a, c or d, and b holding "old b".
        fs::remove_all(at("c"));
        for (const char* name : {"a", "b", "c", "d"}) fs::remove(at(name));
        write_file(at("b"), text("old b"));
        std::vector<kt::OutputFile> files(4);
        const char* names[] = {"a", "b", "c", "d"};
        for (std::size_t i = 0; i < files.size(); ++i) {
            ASSERT_EQ(files[i].open(folder, names[i]), kt::RESULT_OK);
            files[i].write("new", 3);
        }
        // The listing is taken after spoiling, so a failed commit must leave exactly that: c's
        // folder or read-only file in place, and a, b and d as before.
        c.spoil(at("c"));
        const std::vector<std::string> before = list_dir(dir.path());
        std::string why;
        // failed starts at 99 so the check shows that commit_together set it.
        std::size_t failed = 99;
        const int result = kt::OutputFile::commit_together(files, kt::Existing::REPLACE, &why, &failed);
        if (c.failed == 0) {
            ASSERT_EQ(result, kt::RESULT_OK) << why;
            for (const char* name : names) EXPECT_EQ(read_file(at(name)), text("new")) << name;
        } else {
            EXPECT_EQ(result, kt::RESULT_REFUSED);
            EXPECT_EQ(failed, c.failed);
            EXPECT_EQ(list_dir(dir.path()), before);
            EXPECT_EQ(read_file(at("b")), text("old b"));
        }
        // In every case the four outputs end closed, whether all were named or all were taken
        // back.
        EXPECT_TRUE(unnamed_modes().empty()) << "every file closed";
        fs::permissions(at("c"), fs::perms(0755));
    }
}

// split_path cuts at the last slash: with none the folder is empty, the root keeps "/" as its
// folder, and a trailing slash leaves an empty name.
TEST(SplitPath, FolderAndBareName) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
    } cases[] = {
        {"f.bmp", "", "f.bmp"},          {"out/f.bmp", "out", "f.bmp"}, {"/f.bmp", "/", "f.bmp"},
        {"/a/b/f.bmp", "/a/b", "f.bmp"}, {"dir/", "dir", ""},           {"", "", ""},
    };
    for (const Case& c : cases) {
        const kt::FolderAndName split = kt::split_path(c.path);
        EXPECT_EQ(split.folder, c.folder) << c.path;
        EXPECT_EQ(split.name, c.name) << c.path;
    }
}

}  // namespace
