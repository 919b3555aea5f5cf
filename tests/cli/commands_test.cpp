// ktpic extract, info, hide, disarm and tile, run as a user runs them.
#include <gtest/gtest.h>

#include <filesystem>

#include "codec/reader/picture.h"
#include "codec/reader/scanner.h"
#include "codec/writer/image_builder.h"
#include "core/container_header.h"
#include "tests/cli/cli_test_util.h"
#include "tests/support/decode.h"
#include "tests/support/here.h"
#include "tests/support/saving.h"

namespace {

using kttest::Bytes;
using kttest::contains;
using kttest::ktpic;
using kttest::list_dir;
using kttest::noise;
using kttest::read_file;
using kttest::write_file;
namespace fs = std::filesystem;

// Each test gets a fresh temporary directory, runs ktpic inside it, and checks what it prints, its
// exit status and the files it leaves.
class Commands : public ::testing::Test {
  protected:
    kttest::TempDir dir;
    fs::path at(const std::string& name) const { return dir / name; }
    void text_file(const std::string& name, const std::string& content) {
        write_file(at(name), Bytes(content.begin(), content.end()));
    }
    // An ASSERT here returns from this helper only, so the test carries on after a failed save,
    // with the failure recorded.
    void picture(const std::string& name, const kt::Picture& p) {
        ASSERT_EQ(kttest::save_picture(p, at(name).string()), kt::RESULT_OK);
    }
};

TEST_F(Commands, ExtractGathersTheParts) {
    const Bytes data = noise(12000, 1);
    write_file(at("f.bin"), data);
    // At 40 by 30 pixels a 12000-byte file does not fit one picture, so generate writes several,
    // whose names start with f.bin.
    ASSERT_EQ(ktpic(dir.path(), "generate -W 40 -H 30 f.bin").status, 0);
    fs::create_directory(at("out"));
    // The pictures given in reverse order: the scan finds the parts wherever they lie.
    std::string args;
    for (const std::string& name : list_dir(dir.path())) {
        // Prepending each matching name reverses list_dir's order; f.bin itself is skipped so that
        // only the generated pictures are passed.
        if (name.rfind("f.bin", 0) == 0 && name != "f.bin") args = " " + name + args;
    }
    const auto r = ktpic(dir.path(), "extract -C out" + args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(at("out/f.bin")), data);
    EXPECT_TRUE(contains(r.out, "Found f.bin as parted file search for other parts...\n"));
    EXPECT_TRUE(contains(r.out, "f.bin extracted with success...\n"));
    EXPECT_FALSE(contains(r.out, "out/")) << "messages show bare names";
    EXPECT_EQ(list_dir(at("out")), std::vector<std::string>{"f.bin"});
}

TEST_F(Commands, ExtractTakesTheSmallestPictureAlone) {
    // One byte gives the smallest picture generate makes, checked here as 27 by 2 pixels.
    write_file(at("one"), {0x42});
    ASSERT_EQ(ktpic(dir.path(), "generate one").status, 0);
    const kttest::Decoded d = kttest::decode_picture(at("one.bmp").string());
    ASSERT_EQ(d.width, 27);
    ASSERT_EQ(d.height, 2);
    fs::create_directory(at("out"));
    const auto r = ktpic(dir.path(), "extract -C out one.bmp");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "Found magic at 0x0 (0;0)\n"));
    EXPECT_EQ(read_file(at("out/one")), Bytes{0x42});
}

TEST_F(Commands, InfoReportsAndWritesNothing) {
    write_file(at("doc.txt"), noise(300, 2));
    ASSERT_EQ(ktpic(dir.path(), "generate doc.txt").status, 0);
    picture("plain.bmp", kttest::gradient(50, 20));
    // The listing taken before info runs shows at the end that info writes no file, neither for a
    // picture that holds data nor for one that holds none.
    const auto before = list_dir(dir.path());

    auto r = ktpic(dir.path(), "info doc.txt.bmp");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(contains(r.out, "Found magic at 0x0 (0;0)\n Filename : doc.txt\n"));
    EXPECT_TRUE(contains(r.out, " Size of the file : 300\n"));
    EXPECT_FALSE(contains(r.out, "extracted"));
    r = ktpic(dir.path(), "info plain.bmp");
    // A plain gradient holds no signature: info then exits 1 and prints nothing to standard
    // output.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(list_dir(dir.path()), before);
}

TEST_F(Commands, ExtractWithNothingToFindExitsOne) {
    picture("plain.bmp", kttest::gradient(50, 20));
    // Extract, like info, exits 1 with empty standard output when no picture holds a signature.
    const auto r = ktpic(dir.path(), "extract plain.bmp");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
}

TEST_F(Commands, UsageErrorsExitTwoAndUnreadableInputOne) {
    picture("p.bmp", kttest::gradient(31, 3));
    text_file("not.bmp", "plain text, no picture");
    text_file("pw", "secret\n");
    text_file("empty_pw", "\n");
    write_file(at("f"), {1, 2, 3});
    fs::create_directory(at("folder"));
    // Status 2 marks a command line that cannot be used as given: a missing file or -o, an option
    // the command does not take, -p together with --password-file, too many files, or an empty
    // password file. Status 1 marks input that cannot be read: an absent file or directory, a
    // folder, or a file that is not a picture.
    struct Case {
        const char* args;
        int status;
    } cases[] = {
        {"extract", 2},
        {"extract -x p.bmp", 2},
        {"extract --password-file", 2},
        {"extract -p --password-file pw p.bmp", 2},
        {"extract --password-file empty_pw p.bmp", 2},
        {"extract --password-file absent_pw p.bmp", 1},
        {"extract --password-file folder p.bmp", 1},
        {"extract -C no/such/dir p.bmp", 1},
        {"extract missing.bmp", 1},
        {"extract not.bmp", 1},
        {"extract folder", 1},
        {"extract p.bmp not.bmp", 1},
        {"info", 2},
        {"info -C . p.bmp", 2},
        {"hide f p.bmp", 2},
        {"hide -o out.bmp f", 2},
        {"hide -o out.bmp f p.bmp extra", 2},
        {"hide -o out.bmp absent p.bmp", 1},
        {"hide -o out.bmp f not.bmp", 1},
        {"disarm p.bmp", 2},
        {"disarm -o out.bmp p.bmp p.bmp", 2},
        {"tile p.bmp", 2},
        {"tile -o out.bmp", 2},
        {"tile -o out.bmp p.bmp missing.bmp", 1},
    };
    // Failing runs must create no file, so the listing is compared once all cases have run.
    const auto before = list_dir(dir.path());
    for (const Case& c : cases) {
        const auto r = ktpic(dir.path(), c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_FALSE(r.err.empty()) << c.args;
    }
    EXPECT_EQ(list_dir(dir.path()), before);
    // Help, short or long, exits 0 and prints the usage on standard output for each command.
    for (const char* help : {"extract --help", "info -h", "hide --help", "disarm --help", "tile --help"}) {
        const auto r = ktpic(dir.path(), help);
        EXPECT_EQ(r.status, 0) << help;
        EXPECT_TRUE(contains(r.out, "Usage: ktpic ")) << help;
    }
}

TEST_F(Commands, PasswordFromAFileAndTheHomeKey) {
    const Bytes data = noise(5000, 3);
    write_file(at("s.bin"), data);
    text_file("pw", "correct horse\n");
    ASSERT_EQ(ktpic(dir.path(), "generate --password-file pw s.bin").status, 0);
    fs::create_directory(at("out"));

    auto r = ktpic(dir.path(), "extract -C out s.bin.bmp");
    // Without a password the crypted file is refused with exit 1, and nothing is written into out.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, "Error s.bin need to specify a crypt key (password)\n"));
    EXPECT_TRUE(list_dir(at("out")).empty());

    r = ktpic(dir.path(), "extract --password-file pw -C out s.bin.bmp");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(contains(r.out, "Decrypting s.bin if your password '***' is wrong the result too !\n"));
    // The password is masked as '***' in the messages and never shows on either stream.
    EXPECT_FALSE(contains(r.out + r.err, "correct horse"));
    EXPECT_EQ(read_file(at("out/s.bin")), data);

    // A password equal to the home key setting needs none to come back.
    text_file("home", "Quetzal\n");
    write_file(at("h.bin"), data);
    // The home key comes from this environment variable; both runs need it, generate to recognise
    // the password and extract to decrypt without one.
    const std::string env = "KTPICTURE_HOME_KEY=Quetzal";
    r = ktpic(dir.path(), "generate --password-file home h.bin", env);
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(contains(r.out, "h.bin: home crypting ;)\n"));
    r = ktpic(dir.path(), "extract -C out h.bin.bmp", env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(at("out/h.bin")), data);
}

TEST_F(Commands, HideKeepsTheCarriersLookAndExtractGetsTheFileBack) {
    const kt::Picture carrier = kttest::gradient(64, 48);
    picture("carrier.bmp", carrier);
    const Bytes data = noise(2000, 4);
    write_file(at("note.txt"), data);
    text_file("pw", "hush\n");

    auto r = ktpic(dir.path(), "hide --password-file pw -o hidden.bmp note.txt carrier.bmp");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "note.txt: crypting with '***' password\n"));
    const kttest::Decoded d = kttest::decode_picture(at("hidden.bmp").string());
    ASSERT_EQ(d.width, 64);
    ASSERT_EQ(d.height, 48);
    // 2000 bytes in 9216: two low bits a byte; the upper six bits stay the carrier's.
    for (std::size_t i = kt::HEADER_SIZE; i < d.rgb.size(); ++i) {
        ASSERT_EQ(d.rgb[i] & 0xFC, carrier.rgb[i] & 0xFC) << i;
    }
    const kt::ContainerHeader h = kt::decode_header(d.rgb.data());
    EXPECT_EQ(h.flags, kt::HIDED | kt::CRYPTED | kt::VERSION_1);
    // params keeps 2 in its low 16 bits, the count that extract later reports as '2 low bits'.
    EXPECT_EQ(h.params & 0xFFFF, 2u);

    r = ktpic(dir.path(), "info hidden.bmp");
    EXPECT_TRUE(contains(r.out, " Flags : CRYPTED HIDED VERSION_1\n"));
    fs::create_directory(at("out"));
    r = ktpic(dir.path(), "extract --password-file pw -C out hidden.bmp");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "note.txt success unhide ! 2 low bits...\n"));
    EXPECT_EQ(read_file(at("out/note.txt")), data);
}

TEST_F(Commands, HideWithTheHomeKeyNeedsNoPasswordToExtract) {
    picture("carrier.bmp", kttest::gradient(40, 40));
    write_file(at("n"), noise(100, 5));
    text_file("pw", "Varuroz\n");
    // With KTPICTURE_HOME_KEY removed from the environment, the password in pw is taken as the
    // home key, as the 'home crypting' message shows, and extract needs no password.
    auto r = ktpic(dir.path(), "hide --password-file pw -o h.bmp n carrier.bmp", "env -u KTPICTURE_HOME_KEY");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "n: home crypting ;)\n"));
    fs::create_directory(at("out"));
    r = ktpic(dir.path(), "extract -C out h.bmp", "env -u KTPICTURE_HOME_KEY");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(at("out/n")), noise(100, 5));
}

TEST_F(Commands, HideInATooSmallCarrierSaysWhatItCanCarry) {
    picture("small.bmp", kttest::gradient(31, 3));  // 279 bytes: (279 - 81) / 2 = 99 at depth 4
    struct Case {
        std::size_t size;
        const char* says;
    } cases[] = {
        {100, "can carry 99 bytes, 'f' needs 100\n"},
        {5000, "can carry 99 bytes\n"},  // too large even for a plain rectangle of that size
    };
    // Each refused size exits 1 and must leave no out.bmp behind; 100 bytes is one more than the
    // capacity worked out above.
    for (const auto& k : cases) {
        write_file(at("f"), noise(k.size, 6));
        const auto r = ktpic(dir.path(), "hide -o out.bmp f small.bmp");
        EXPECT_EQ(r.status, 1) << k.size;
        EXPECT_TRUE(contains(r.err, k.says)) << r.err;
        EXPECT_FALSE(fs::exists(at("out.bmp")));
    }
    write_file(at("f"), noise(99, 6));
    // Exactly 99 bytes fits, so the limit is inclusive.
    EXPECT_EQ(ktpic(dir.path(), "hide -o out.bmp f small.bmp").status, 0);
    // At 26 by 40 pixels the carrier can carry nothing, so even the 99 bytes are refused.
    picture("tiny.bmp", kttest::gradient(26, 40));
    const auto r = ktpic(dir.path(), "hide -o out2.bmp f tiny.bmp");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "can carry 0 bytes"));
}

TEST_F(Commands, DisarmedPictureHoldsNothingMore) {
    write_file(at("a"), noise(3000, 7));
    ASSERT_EQ(ktpic(dir.path(), "generate a").status, 0);
    const Bytes original = read_file(at("a.bmp"));
    auto r = ktpic(dir.path(), "disarm -o safe.bmp a.bmp");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "1 signatures disarmed\n"));
    EXPECT_EQ(read_file(at("a.bmp")), original);
    r = ktpic(dir.path(), "info safe.bmp");
    EXPECT_EQ(r.status, 1);
    const kttest::Decoded before = kttest::decode_picture(at("a.bmp").string());
    const kttest::Decoded after = kttest::decode_picture(at("safe.bmp").string());
    ASSERT_EQ(after.rgb.size(), before.rgb.size());
    // Only the first colour byte changes, to 0xFE, and info no longer finds a signature; every
    // other byte matches the picture from before.
    EXPECT_EQ(after.rgb[0], 0xFE);
    EXPECT_TRUE(std::equal(after.rgb.begin() + 1, after.rgb.end(), before.rgb.begin() + 1));
}

TEST_F(Commands, TileWritesTheAssembledPicture) {
    const Bytes data = noise(4000, 8);
    write_file(at("t.bin"), data);
    // At 30 by 20 pixels the 4000 bytes take several pictures, and tile joins every .bmp of the
    // directory into one.
    ASSERT_EQ(ktpic(dir.path(), "generate -W 30 -H 20 t.bin").status, 0);
    auto r = ktpic(dir.path(), "tile -o all.bmp" + kttest::bmp_args(dir.path()));
    ASSERT_EQ(r.status, 0) << r.err;
    const kttest::Decoded d = kttest::decode_picture(at("all.bmp").string());
    // The size checks are loose lower bounds; what counts is that extract restores t.bin byte for
    // byte from the one joined picture.
    EXPECT_GE(d.width, 31);
    EXPECT_GE(d.height, 3);
    fs::create_directory(at("out"));
    r = ktpic(dir.path(), "extract -C out all.bmp");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(at("out/t.bin")), data);
}

TEST_F(Commands, PictureFromAStrangerWritesNothingOutsideTheOutputDirectory) {
    // Stored names that climb out of the directory, are absolute, are only '..', or hold a
    // directory part.
    const char* names[] = {"../evil", "/tmp/ktpic-evil", "..", "a/b"};
    std::vector<kt::Picture> pictures;
    for (const char* name : names) {
        kt::RectanglePtr r;
        const Bytes data = noise(200, 9);
        // The build uses the name "x"; store_name then puts the hostile name in, and
        // write_back_header runs before r->data is copied into the Picture, in that order.
        r = kt::build_image("x", data.data(), 200, 4096, 4096, 0, kttest::out());
        ASSERT_TRUE(r);
        kttest::store_name(*r, name);
        kt::write_back_header(r.get());
        pictures.push_back(kt::Picture{r->header.width, r->header.height, r->data});
    }
    kt::Picture all;
    ASSERT_EQ(kt::assemble_pictures(pictures, all), 0);
    picture("stranger.bmp", all);
    fs::create_directories(at("out/inner"));
    // Extract runs two levels down with no -C, so a name climbing out through '..' would land
    // beside stranger.bmp or in out.
    const auto r = ktpic(at("out/inner"), "extract ../../stranger.bmp");
    EXPECT_EQ(r.status, 1);
    // Only the first name's refusal is checked in the message; the listings below check that no
    // name wrote anything anywhere.
    EXPECT_TRUE(contains(r.out, "Cannot write ../evil unsafe file name...\n"));
    EXPECT_TRUE(list_dir(at("out/inner")).empty());
    EXPECT_EQ(list_dir(at("out")), std::vector<std::string>{"inner"});
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"out", "stranger.bmp"}));
    // The absolute name is checked at its own path, outside the temporary directory.
    EXPECT_FALSE(fs::exists("/tmp/ktpic-evil"));
}

}  // namespace

namespace {

// Every form of an option gives the same pictures as the plain one; `help CMD` is `CMD --help`.
TEST_F(Commands, OptionsTakeTheUsualForms) {
    write_file(at("f.bin"), noise(5000, 9));
    // The expected bytes come from the first picture of the plain form; since some forms below
    // drop -q, -q must not change what is written.
    ASSERT_EQ(ktpic(dir.path(), "generate -q -W 40 -H 30 -o plain f.bin").status, 0);
    const Bytes expected = read_file(at("plain0.bmp"));
    const char* forms[] = {
        "generate -W40 -H30 -o joined f.bin",
        "generate --width=40 --height=30 --output=joined f.bin",
        "generate --width 40 --height 30 --output joined f.bin",
        "generate f.bin -W 40 -H 30 -o joined",
        "generate -qW40 -H30 -ojoined f.bin",
        "generate -W 40 -H 30 -o joined -- f.bin",
    };
    for (const char* args : forms) {
        // The picture is removed before each run, so a run that writes nothing cannot pass on the
        // previous run's file.
        fs::remove(at("joined0.bmp"));
        const auto r = ktpic(dir.path(), args);
        EXPECT_EQ(r.status, 0) << args << "\n" << r.err;
        EXPECT_EQ(read_file(at("joined0.bmp")), expected) << args;
    }
    const auto help = ktpic(dir.path(), "help generate");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, ktpic(dir.path(), "generate --help").out);
    const struct {
        const char* args;
        const char* message;
    } refused[] = {
        {"generate --width=x f.bin", "-W needs a whole number"},
        {"generate f.bin -W", "-W needs a whole number"},
        {"generate --bogus=3 f.bin", "unknown option '--bogus'"},
        {"extract --width=40 f.bin", "unknown option '--width'"},
        {"generate --password-file= f.bin", "--password-file needs a file"},
        {"help nothing", "unknown command 'nothing'"},
    };
    // Each refusal is a usage error, status 2, whose message names the option or command at fault.
    for (const auto& c : refused) {
        const auto r = ktpic(dir.path(), c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_TRUE(contains(r.err, c.message)) << c.args << "\n" << r.err;
    }
}

}  // namespace

namespace {

// "-" names standard input: a file piped into generate is stored as "stdin", a picture piped
// into info or extract is read from it.
TEST_F(Commands, ADashIsStandardInput) {
    const Bytes data = noise(20000, 4);
    write_file(at("f"), data);
    // Generate reads its data from standard input, which the shell redirects from f.
    const auto made = kttest::run_command("cd '" + dir.path().string() + "' && '" + kttest::ktpic_path() +
                                          "' generate -q -o piped - < f");
    ASSERT_EQ(made.status, 0) << made.err;
    const auto info =
        kttest::run_command("cd '" + dir.path().string() + "' && '" + kttest::ktpic_path() + "' info - < piped.bmp");
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_TRUE(contains(info.out, " Filename : stdin\n")) << info.out;
    fs::create_directory(at("out"));
    // This run feeds the picture through a pipe rather than a redirected file, so extract cannot
    // seek in its input.
    const auto back = kttest::run_command("cd '" + dir.path().string() + "' && cat piped.bmp | '" +
                                          kttest::ktpic_path() + "' extract -C out -");
    EXPECT_EQ(back.status, 0) << back.err;
    // The stored name is 'stdin', so that is the file extract restores in out.
    EXPECT_EQ(read_file(at("out/stdin")), data);
}

}  // namespace
