// Sealed pictures through ktpic: made, read back, info, and everything that must keep a
// sealed part from opening. A reader that does not open sealed payloads must refuse them
// through the payload's check, never write ciphertext as a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "codec/writer/image_builder.h"
#include "core/bytes.h"
#include "core/container_header.h"
#include "core/seal.h"
#include "tests/cli/cli_test_util.h"
#include "tests/support/decode.h"
#include "tests/support/saving.h"

namespace {

using kttest::Bytes;
using kttest::contains;
using kttest::ktpic;
using kttest::list_dir;
using kttest::text;
namespace fs = std::filesystem;

// A sealed rectangle of `payload` under `name`, 27 pixels a row, as generation will write it:
// checked and marked last, then sealed.
kt::RectanglePtr sealed_rectangle(const Bytes& payload, const char* name, const kt::SealKey& key) {
    const std::size_t used = kt::HEADER_SIZE + payload.size() + kt::SEAL_OVERHEAD;
    const auto height = static_cast<std::uint32_t>((used + 80) / 81);
    auto r = std::make_unique<kt::RectangleRecord>();
    r->header =
        kt::build_header(static_cast<std::uint32_t>(payload.size()), 0, 27, height, name, 0, 0, kt::HEADER_SIZE);
    r->data.assign(81ull * height, 0xFF);
    std::copy(payload.begin(), payload.end(), r->data.begin() + kt::HEADER_SIZE);
    kt::mark_payload(r.get(), true);
    kt::write_back_header(r.get());
    EXPECT_EQ(kt::seal_rectangle(r.get(), key), kt::SealStatus::ok);
    return r;
}

TEST(SealedPictures, AReaderThatDoesNotOpenThemRefusesThemByTheirCheck) {
    kttest::TempDir dir;
    kt::SealKey key;
    ASSERT_EQ(kt::new_seal_key("secret", key, {1, 8}), kt::SealStatus::ok);
    for (std::size_t size : {std::size_t{1}, std::size_t{500}}) {
        const kt::RectanglePtr r = sealed_rectangle(kttest::noise(size, 3), "secret.txt", key);
        // A reader that does not know the flag passes over it: the header it sees is the same
        // without it.
        r->data[kt::HEADER_FLAGS_AT + 1] &= static_cast<std::uint8_t>(~(kt::SEALED >> 8));
        ASSERT_EQ(kttest::save_bmp(r.get(), (dir / "sealed.bmp").string()), kt::RESULT_OK);
        fs::create_directory(dir / "out");
        for (const char* password : {"", "--password-file pw "}) {
            kttest::write_file(dir / "pw", kttest::text("secret\n"));
            const auto run = ktpic(dir.path(), std::string("extract -C out ") + password + "sealed.bmp");
            EXPECT_EQ(run.status, 1) << size << password;
            EXPECT_TRUE(contains(run.out + run.err, "check failed")) << size << password << run.out << run.err;
            EXPECT_TRUE(list_dir(dir / "out").empty()) << size << password;
        }
        fs::remove_all(dir / "out");
    }
}

// XORs byte `at` of the rectangle that fills the BMP picture at `path` with `mask`, as an
// editor of the picture would change it.
void change_rectangle_byte(const fs::path& path, std::size_t at, std::uint8_t mask) {
    Bytes bmp = kttest::read_file(path);
    ASSERT_GE(bmp.size(), 54u);
    const std::uint32_t pixels = kt::load_u32le(&bmp[10]);
    const std::uint32_t width = kt::load_u32le(&bmp[18]);
    const std::uint32_t height = kt::load_u32le(&bmp[22]);
    const std::size_t stride = (3 * std::size_t{width} + 3) & ~std::size_t{3};
    const std::size_t row = at / (3 * width);
    const std::size_t column = at % (3 * width);
    // Bottom row first, blue, green, red.
    const std::size_t offset = pixels + (height - 1 - row) * stride + column / 3 * 3 + (2 - column % 3);
    ASSERT_LT(offset, bmp.size());
    bmp[offset] ^= mask;
    kttest::write_file(path, bmp);
}

// Two sealed runs of the same three-part file and one sealed run of a whole file, made once.
class SealedRuns : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new kttest::TempDir;
        const fs::path& d = dir_->path();
        kttest::write_file(d / "pw", text("secret\n"));
        kttest::write_file(d / "wrong", text("Secret\n"));
        parted_ = kttest::concat(
            {kttest::noise(3000, 1), Bytes(200, 0), kttest::noise(3000, 2), Bytes(200, 0), kttest::noise(3000, 3)});
        whole_ = kttest::noise(2000, 4);
        kttest::write_file(d / "doc.bin", parted_);
        kttest::write_file(d / "one.txt", whole_);
        for (const char* run : {"a", "b"}) {
            fs::create_directory(d / run);
            const auto r = ktpic(d, std::string("generate -q -s 100 --seal --password-file pw -C ") + run + " doc.bin");
            ASSERT_EQ(r.status, 0) << r.err;
            ASSERT_EQ(list_dir(d / run), (std::vector<std::string>{"doc.bin0.bmp", "doc.bin1.bmp", "doc.bin2.bmp"}));
        }
        const auto r = ktpic(d, "generate -q --seal --password-file pw -C a one.txt");
        ASSERT_EQ(r.status, 0) << r.err;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static fs::path dir() { return dir_->path(); }

    static inline kttest::TempDir* dir_ = nullptr;
    static inline Bytes parted_;
    static inline Bytes whole_;
};

TEST_F(SealedRuns, ComeBackWithThePassword) {
    fs::create_directory(dir() / "out");
    const auto r =
        ktpic(dir(), "extract -C out --password-file pw a/doc.bin0.bmp a/doc.bin2.bmp a/doc.bin1.bmp a/one.txt.bmp");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(kttest::read_file(dir() / "out" / "doc.bin"), parted_);
    EXPECT_EQ(kttest::read_file(dir() / "out" / "one.txt"), whole_);
    fs::remove_all(dir() / "out");
    // Each run has its own salt and nonces: the same file and password make other pictures.
    EXPECT_NE(kttest::read_file(dir() / "a" / "doc.bin1.bmp"), kttest::read_file(dir() / "b" / "doc.bin1.bmp"));
}

TEST_F(SealedRuns, InfoTellsTheyAreSealedAndTheirLimitsOnly) {
    const auto r = ktpic(dir(), "info a/one.txt.bmp");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, " Flags : SEALED VERSION_1\n")) << r.out;
    EXPECT_TRUE(contains(r.out, " Sealed : Argon2id, 2 passes over 65536 KiB; XChaCha20-Poly1305\n")) << r.out;
    EXPECT_TRUE(contains(r.out, " Size of the file : 2064\n")) << r.out;
}

// A wrong password, a changed byte anywhere the sealing covers, a renumbered part, a part of
// another run, no password: nothing is written, status 1, one reason.
TEST_F(SealedRuns, WhatDoesNotOpenIsNotWritten) {
    constexpr std::size_t PAYLOAD = kt::HEADER_SIZE;
    struct Case {
        const char* what;
        std::vector<const char*> pictures;            // copied from the runs' folders
        std::function<void(const fs::path&)> change;  // made on the copies
        const char* password;                         // the option given
        const char* reason;
    };
    const auto change = [](const char* picture, std::size_t at, std::uint8_t mask) {
        return [=](const fs::path& d) { change_rectangle_byte(d / picture, at, mask); };
    };
    const Case cases[] = {
        {"wrong password",
         {"a/doc.bin0.bmp", "a/doc.bin1.bmp", "a/doc.bin2.bmp"},
         nullptr,
         "--password-file ../wrong",
         "part 0: cannot open: wrong password, or the picture was changed"},
        {"wrong password, whole",
         {"a/one.txt.bmp"},
         nullptr,
         "--password-file ../wrong",
         "one.txt was not written: cannot open: wrong password"},
        {"ciphertext",
         {"a/doc.bin0.bmp", "a/doc.bin1.bmp", "a/doc.bin2.bmp"},
         change("doc.bin1.bmp", PAYLOAD + kt::SEAL_CIPHERTEXT_AT + 700, 0x01),
         "--password-file ../pw",
         "part 1: cannot open: wrong password, or the picture was changed"},
        {"nonce",
         {"a/doc.bin0.bmp", "a/doc.bin1.bmp", "a/doc.bin2.bmp"},
         change("doc.bin0.bmp", PAYLOAD + kt::SEAL_NONCE_AT + 5, 0x80),
         "--password-file ../pw",
         "part 0: cannot open"},
        {"tag",
         {"a/doc.bin0.bmp", "a/doc.bin1.bmp", "a/doc.bin2.bmp"},
         change("doc.bin2.bmp", PAYLOAD + kt::SEAL_TAG_AT + 15, 0x01),
         "--password-file ../pw",
         "part 2: cannot open"},
        {"salt",
         {"a/doc.bin0.bmp", "a/doc.bin1.bmp", "a/doc.bin2.bmp"},
         change("doc.bin1.bmp", PAYLOAD + kt::SEAL_SALT_AT, 0x01),
         "--password-file ../pw",
         "part 1: cannot open"},
        {"stored name",
         {"a/one.txt.bmp"},
         change("one.txt.bmp", kt::HEADER_NAME_AT, 'o' ^ 'O'),
         "--password-file ../pw",
         "One.txt was not written: cannot open"},
        // Part 2 numbered 1 stands as a whole file of parts 0 and 1, the last marked.
        {"renumbered",
         {"a/doc.bin0.bmp", "a/doc.bin2.bmp"},
         change("doc.bin2.bmp", kt::HEADER_PARAMS_AT, 0x03),
         "--password-file ../pw",
         "part 1: cannot open: wrong password"},
        {"part of another run",
         {"a/doc.bin0.bmp", "b/doc.bin1.bmp", "a/doc.bin2.bmp"},
         nullptr,
         "--password-file ../pw",
         "part 1: cannot open: a part of another run"},
        {"no password",
         {"a/doc.bin0.bmp", "a/doc.bin1.bmp", "a/doc.bin2.bmp"},
         nullptr,
         "",
         "doc.bin was not written: it needs a password"},
        {"no password, whole", {"a/one.txt.bmp"}, nullptr, "", "one.txt was not written: it needs a password"},
    };
    for (const Case& c : cases) {
        const fs::path d = dir() / "case";
        fs::create_directories(d / "out");
        std::string args = std::string("extract -C out ") + c.password;
        for (const char* picture : c.pictures) {
            const fs::path from = dir() / picture;
            fs::copy_file(from, d / from.filename(), fs::copy_options::overwrite_existing);
            args += ' ';
            args += from.filename().string();
        }
        if (c.change) c.change(d);
        const auto r = ktpic(d, args);
        EXPECT_EQ(r.status, 1) << c.what << "\n" << r.out << r.err;
        EXPECT_TRUE(contains(r.err, c.reason)) << c.what << "\n" << r.err;
        EXPECT_TRUE(list_dir(d / "out").empty()) << c.what;
        if (std::string(c.password).empty()) {
            EXPECT_TRUE(contains(r.out, "need to specify a crypt key (password)")) << c.what << r.out;
        }
        fs::remove_all(d);
    }
}

TEST(SealedPictures, ComeBackFromPngAndBmpAndTheFormatKeepsItsCipherApart) {
    kttest::TempDir dir;
    kttest::write_file(dir / "pw", text("secret\n"));
    const Bytes data = kttest::concat({kttest::noise(5000, 7), Bytes(3000, 0), kttest::noise(100, 8)});
    kttest::write_file(dir / "f.dat", data);
    for (const char* format : {"bmp", "png"}) {
        const fs::path pics = dir / format;
        fs::create_directories(pics / "out");
        auto r = ktpic(dir.path(), std::string("generate -q --seal --password-file pw --format ") + format + " -C " +
                                       format + " f.dat");
        ASSERT_EQ(r.status, 0) << format << r.err;
        const std::string ext = std::string(".") + format;
        const std::vector<std::string> names = {"f.dat0" + ext, "f.dat1" + ext};
        ASSERT_EQ(list_dir(pics).size(), 3u) << format;
        // Every picture decodes with an independent decoder.
        for (const std::string& name : names) {
            EXPECT_FALSE(kttest::decode_picture((pics / name).string()).rgb.empty()) << name;
        }
        r = ktpic(pics, "extract -C out --password-file ../pw " + names[0] + " " + names[1]);
        EXPECT_EQ(r.status, 0) << format << r.err;
        EXPECT_EQ(kttest::read_file(pics / "out" / "f.dat"), data) << format;
        // The pictures say SEALED, never the format's own cipher.
        r = ktpic(pics, "info " + names[0]);
        EXPECT_TRUE(contains(r.out, "SEALED")) << r.out;
        EXPECT_FALSE(contains(r.out, "CRYPTED")) << r.out;
    }
}

}  // namespace
