/*
 * Runs the ktpic program's generate command on files in a temporary folder. It checks the exit
 * status, standard output line by line, the reasons on standard error, and the container header
 * decoded from the pictures written. ktpic() detaches the program from any terminal with setsid,
 * so a password prompt reads the test's input. header_of decodes a picture and reads the header
 * from the start of its pixel bytes. Status 0 means done, 2 means a usage error, and 1 means an
 * input was refused or could not be handled; no refused run may leave a picture behind.
 */
#include <gtest/gtest.h>

#include "core/container_header.h"
#include "tests/support/bytes.h"
#include "tests/support/decode.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace kt;
using kttest::Bytes;
using kttest::concat;
using kttest::repeat;

class KtpicGenerate : public ::testing::Test {
  protected:
    kttest::TempDir dir;

    // Runs ktpic in the temporary directory, detached from any terminal so that a password
    // prompt reads standard input.
    kttest::RunResult ktpic(const std::string& args, const std::string& input = "") {
        // setsid -w waits for the program, so the status returned is the program's own and not
        // setsid's.
        return kttest::run_command(
            "cd '" + dir.path().string() + "' && setsid -w '" + kttest::ktpic_path() + "' " + args, input);
    }
    ContainerHeader header_of(const std::string& picture) {
        const kttest::Decoded d = kttest::decode_picture((dir / picture).string());
        EXPECT_GE(d.rgb.size(), HEADER_SIZE) << picture;
        // Returns a default header when the pixels are shorter than a header, so the failure is
        // recorded without reading past the buffer.
        return d.rgb.size() >= HEADER_SIZE ? decode_header(d.rgb.data()) : ContainerHeader{};
    }
};

TEST_F(KtpicGenerate, WritesPicturesIntoTheChosenDirectory) {
    // The 3000-byte zero run at offset 100 (0x64) splits the file, giving two pictures.
    kttest::write_file(dir / "stub.dat", concat({repeat(100, 0x41), repeat(3000, 0), repeat(100, 0x41)}));
    std::filesystem::create_directory(dir / "out");
    const auto r = ktpic("generate -C out stub.dat");
    EXPECT_EQ(r.status, 0) << r.err;
    // On success standard error stays empty. The codec's lines, spelling included, must match
    // exactly, so changing any message breaks this test.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(kttest::list_dir(dir / "out"), (std::vector<std::string>{"stub.dat0.bmp", "stub.dat1.bmp"}));
    EXPECT_EQ(r.out,
              "stub.dat: detected 3000 stub at 0x64 split file here... (part 0)\n"
              "Stub detected : 0 original size : 3101 reduced to : 3101 \n"
              "stub.dat: squarred dimensions 56x57\n"
              "stub.dat: base image dimensions 48x23\n"
              "stub.dat: finals dimensions 47x23\n"
              "stub.dat: fill 62 image end bytes with 20 blancks\n"
              "Writing stub.dat0.bmp ...\n"
              "stub.dat: final part (part 1)\n"
              "Stub detected : 0 original size : 99 reduced to : 99 \n"
              "stub.dat: squarred dimensions 13x14\n"
              "stub.dat: base image dimensions 28x3\n"
              "stub.dat: finals dimensions 27x3\n"
              "stub.dat: fill 64 image end bytes with 21 blancks\n"
              "Writing stub.dat1.bmp ...\n");
}

TEST_F(KtpicGenerate, OptionsReachTheCodec) {
    kttest::write_file(dir / "data.txt", kttest::letters(1000));
    // With -W 31 -H 3, 1000 letters need six pictures, pic0 to pic5, and the header of the last
    // one carries part number 5.
    auto r = ktpic("generate -o pic -W 31 -H 3 data.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(kttest::list_dir(dir.path()).size(), 7u);  // data.txt and pic0.bmp .. pic5.bmp
    EXPECT_EQ(header_of("pic5.bmp").part_number(), 5);

    // -f makes a single picture, named without a part number, with FORCE set in its flags.
    r = ktpic("generate -f -o forced data.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(header_of("forced.bmp").flags, FORCE | VERSION_1);

    // Options out of range are usage errors that name the range; a file the sizes cannot
    // hold is refused with a reason; neither leaves a picture.
    struct Case {
        const char* args;
        int status;
        const char* reason;
    } refusals[] = {
        {"-W 26", 2, "at least 27"},
        {"-H 1", 2, "at least 2"},
        {"-s 79", 2, "at least 80"},
        {"-W 40000 -H 40000", 2, "4294967295"},
        {"-f -W 27 -H 3", 1, "does not fit one 27x3 picture"},
    };
    // The narrowest width accepted takes a file of many parts: each part fits its picture.
    r = ktpic("generate -o narrow -W 27 -H 3 data.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(header_of("narrow6.bmp").part_number(), 6);
    // Each refusal is checked against the whole folder listing, so a picture left by any case
    // fails that case and every case after it.
    for (const Case& c : refusals) {
        r = ktpic(std::string("generate -o refused ") + c.args + " data.txt");
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.args << ": " << r.err;
        for (const std::string& name : kttest::list_dir(dir.path())) EXPECT_EQ(name.find("refused"), std::string::npos);
    }
}

TEST_F(KtpicGenerate, PasswordsFromAFileOrThePrompt) {
    kttest::write_file(dir / "data.txt", kttest::letters(100));
    kttest::write_file(dir / "pw", kttest::text("hunter2\nsecond line\n"));
    // Standard output names the password only as '***', and the header flags are CRYPTED. A
    // password from the prompt gives KT271_CRYPTED instead.
    auto r = ktpic("generate --password-file pw data.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("data.txt: crypting with '***' password\n"), std::string::npos);
    EXPECT_EQ(r.out.find("hunter2"), std::string::npos);
    EXPECT_EQ(header_of("data.txt.bmp").flags, CRYPTED | VERSION_1);

    // The prompt asks twice, and both lines must match.
    r = ktpic("generate -p -o prompted data.txt", "Varuroz\nVaruroz\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("data.txt: home crypting ;)\n"), std::string::npos);
    EXPECT_EQ(header_of("prompted.bmp").flags, KT271_CRYPTED | VERSION_1);

    // A typed password becomes Windows-1252 bytes when it can, as the desktop program's does:
    // "café" typed is the password file's 63 61 66 E9; with a character Windows-1252 lacks it
    // stays UTF-8, with a note.
    kttest::write_file(dir / "pw1252", {'c', 'a', 'f', 0xE9, '\n'});
    ASSERT_EQ(ktpic("generate --password-file pw1252 -o from_file data.txt").status, 0);
    r = ktpic("generate -p -o typed data.txt", "caf\xC3\xA9\ncaf\xC3\xA9\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("note"), std::string::npos) << r.err;
    // Byte-identical pictures show that the typed UTF-8 "café" became the same bytes as the file's
    // Windows-1252 ones.
    EXPECT_EQ(kttest::read_file(dir / "typed.bmp"), kttest::read_file(dir / "from_file.bmp"));
    // α has no Windows-1252 byte, so its UTF-8 bytes are used, and standard error notes it.
    r = ktpic("generate -p -o greek data.txt", "\xCE\xB1\n\xCE\xB1\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("used as its UTF-8 bytes"), std::string::npos) << r.err;

    struct Case {
        const char* what;
        std::string args, input;
        int status;
        const char* reason;  // in the message on standard error
    } refused[] = {
        {"prompts differ", "generate -p -o x data.txt", "one\ntwo\n", 1, "differ"},
        {"empty prompt", "generate -p -o x data.txt", "\n\n", 2, "empty"},
        {"no terminal, no answer", "generate -p -o x data.txt", "", 2, "terminal"},
        {"missing file", "generate --password-file nowhere -o x data.txt", "", 1, "nowhere"},
        {"a folder", "generate --password-file . -o x data.txt", "", 1, "folder"},
        {"an empty file", "generate --password-file empty -o x data.txt", "", 2, "empty"},
        {"both sources", "generate -p --password-file pw -o x data.txt", "", 2, "exclude"},
    };
    // The "an empty file" case needs this file, and it refuses with status 2, while a missing file
    // or a folder gets status 1.
    kttest::write_file(dir / "empty", {});
    for (const Case& c : refused) {
        r = ktpic(c.args, c.input);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.what << ": " << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "x.bmp")) << c.what;
    }
}

TEST_F(KtpicGenerate, UsageErrorsAndUnreadableInput) {
    kttest::write_file(dir / "data.txt", kttest::letters(10));
    // Each case here is a usage error: a missing input or value, a value that is not a number, is
    // negative or is too large, an unknown option, two inputs, or an unknown command. All exit
    // with status 2 and print nothing on standard output.
    for (const char* args :
         {"generate", "generate -W", "generate -W wide data.txt", "generate -W -5 data.txt",
          "generate -W 99999999999 data.txt", "generate --bogus data.txt", "generate a b", "nonsense"}) {
        const auto r = ktpic(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err, "") << args;
        EXPECT_EQ(r.out, "") << args;
    }
    // A missing input, a missing -C folder, and a folder given as input all exit with status 1.
    for (const char* args : {"generate missing.txt", "generate -C no-such-dir data.txt", "generate ."}) {
        const auto r = ktpic(args);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_NE(r.err, "") << args;
        EXPECT_EQ(r.out, "") << args;
    }
    kttest::write_file(dir / "empty.txt", {});
    EXPECT_EQ(ktpic("generate empty.txt").status, 1);
}

TEST_F(KtpicGenerate, SealingNeedsAPasswordAndNoForce) {
    kttest::write_file(dir / "data.txt", kttest::letters(10));
    kttest::write_file(dir / "pw", kttest::text("secret\n"));
    struct Case {
        const char* args;
        int status;
        const char* reason;
    };
    // --seal is refused with status 2 when no password is given or when -f is present, whichever
    // comes first; extract does not know the option at all.
    const Case cases[] = {
        {"generate --seal data.txt", 2, "--seal needs a password"},
        {"generate --seal -f --password-file pw data.txt", 2, "--seal and -f exclude each other"},
        {"generate -f --seal -p data.txt", 2, "--seal and -f exclude each other"},
        {"extract --seal --password-file pw data.txt", 2, "unknown option '--seal'"},
    };
    for (const Case& c : cases) {
        const auto r = ktpic(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.args << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_FALSE(std::filesystem::exists(dir / "data.txt.bmp")) << c.args;
    }
}

TEST_F(KtpicGenerate, HelpExplainsEveryOption) {
    const auto r = ktpic("generate --help");
    EXPECT_EQ(r.status, 0);
    // Each option with its argument name must appear in the help text.
    for (const char* option :
         {"-o NAME", "-W MAXW", "-H MAXH", "-s STUBMIN", "-f", "-p", "--password-file F", "--seal", "-C DIR"}) {
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
    const auto top = ktpic("--help");
    EXPECT_EQ(top.status, 0);
    EXPECT_NE(top.out.find("ktpic generate"), std::string::npos);
}

}  // namespace
