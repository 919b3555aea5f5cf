// Sealed pictures read by ktpic extract as it stands: a reader that does not open sealed
// payloads must refuse them through the payload's check, never write ciphertext as a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "codec/writer/image_builder.h"
#include "core/container_header.h"
#include "core/seal.h"
#include "tests/cli/cli_test_util.h"

namespace {

using kttest::Bytes;
using kttest::contains;
using kttest::ktpic;
using kttest::list_dir;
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
        ASSERT_EQ(kt::save_bmp(r.get(), (dir / "sealed.bmp").string()), 1);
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

}  // namespace
