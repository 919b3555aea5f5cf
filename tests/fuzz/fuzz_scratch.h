#pragma once
// A scratch directory for fuzz targets that make the codec write files. It is made once per
// process under $TMPDIR (or /tmp); each input runs with it as the current directory and leaves
// it empty. Written files are capped in size, so that a header asking for gigabytes of trailing
// zeros costs a short write error instead of the disk. The codec's messages go to /dev/null.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_flags.h"

#include "codec/line_sink.h"
#include "codec/reader/restoration.h"
#include "core/output.h"
#include "core/results.h"

namespace ktfuzz {

// Large enough for every path the fuzzers take to succeed on small inputs; anything larger
// fails with EFBIG, which the codec reports as a write error.
inline constexpr rlim_t MAX_WRITTEN_FILE = 1 << 20;

struct Scratch {
    int home = -1;  // the directory the fuzzer was started in
    int dir = -1;   // the scratch directory
    std::string path;
};

inline Scratch& scratch() {
    static Scratch s;
    return s;
}

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz setup: %s: %s\n", what, std::strerror(errno));
    std::abort();
}

// Two flags of the fuzzing engine are set unless the caller gave them:
// - crash reports and crash inputs are written relative to the current directory, which is
//   the scratch directory while an input runs: point them at the directory the fuzzer was
//   started in;
// - the engine treats a write past the file size cap as a crash: leave that signal ignored.
inline void add_engine_flags(int* argc, char*** argv) {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) fail("getcwd");
    add_default_flags(argc, argv, {std::string("-artifact_prefix=") + cwd + "/", "-handle_xfsz=0"});
}

// Call from LLVMFuzzerInitialize.
inline void setup(int* argc, char*** argv) {
    add_engine_flags(argc, argv);
    Scratch& s = scratch();
    s.home = open(".", O_RDONLY | O_DIRECTORY);
    if (s.home < 0) fail("open .");
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/ktpic-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
    s.path = pattern;
    s.dir = open(s.path.c_str(), O_RDONLY | O_DIRECTORY);
    if (s.dir < 0) fail("open scratch");

    const rlimit limit{MAX_WRITTEN_FILE, MAX_WRITTEN_FILE};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) fail("setrlimit");
    signal(SIGXFSZ, SIG_IGN);  // a write past the cap fails with EFBIG instead of killing us
    if (std::freopen("/dev/null", "w", stdout) == nullptr) fail("stdout");
    std::atexit([] { rmdir(scratch().path.c_str()); });
}

// Removes every entry of the scratch directory. Only plain files may be there: anything else
// means the codec made something it should not have.
inline void empty_scratch() {
    DIR* d = fdopendir(dup(scratch().dir));
    if (d == nullptr) fail("opendir scratch");
    rewinddir(d);
    while (const dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        struct stat st {};
        if (fstatat(scratch().dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
            std::fprintf(stderr, "unexpected entry '%s' in the scratch directory\n", e->d_name);
            std::abort();
        }
        if (unlinkat(scratch().dir, e->d_name, 0) != 0) fail("unlink");
    }
    closedir(d);
}

// The scratch directory is current for the lifetime of one of these.
class InScratch {
  public:
    InScratch() {
        if (fchdir(scratch().dir) != 0) fail("chdir scratch");
    }
    ~InScratch() {
        empty_scratch();
        if (fchdir(scratch().home) != 0) fail("chdir back");
    }
    InScratch(const InScratch&) = delete;
    InScratch& operator=(const InScratch&) = delete;

    // The scratch directory as the codec's output folder; existing files may be replaced, so
    // that patches are applied.
    kt::RestoreOptions options() {
        if (!folder_.is_open() && kt::OutputFolder::open("", folder_) != kt::RESULT_OK) fail("open scratch");
        kt::RestoreOptions o;
        o.folder = &folder_;
        o.existing = kt::Existing::REPLACE;
        o.lines = &lines_;
        return o;
    }

  private:
    kt::OutputFolder folder_;
    kt::StandardOutputLines lines_;  // the codec's lines, as the programs print them
};

}  // namespace ktfuzz
