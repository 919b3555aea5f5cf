// What `ktpicture FILE` opens, without a window: which files are pictures to read back, and
// the URI list they travel in.
#include <gtest/gtest.h>

#include <filesystem>

#include "codec/reader/picture.h"
#include "codec/writer/generation.h"
#include "shell/drop.h"
#include "shell/open_files.h"
#include "tests/support/here.h"
#include "tests/support/pictures.h"
#include "tests/support/saving.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(FileUriList, CarriesAnyPathThroughTheDropsReader) {
    const std::vector<std::string> paths = {
        "/tmp/plain.bmp",
        "/tmp/with blank and %41.bmp",
        "/tmp/\xC3\xA9t\xC3\xA9/ends with a blank ",
        "/tmp/#hash\nnewline\r.png",
    };
    EXPECT_EQ(kt::parse_uri_list(kt::file_uri_list(paths)), paths);
}

class HoldsRectangles : public ::testing::Test {
  protected:
    kttest::TempDir dir;
};

TEST_F(HoldsRectangles, OnlyPicturesThatCarryARectangle) {
    {
        kttest::ChangeDir into(dir.path());
        const std::vector<std::uint8_t> text(300, 'k');
        ASSERT_EQ(kt::generate_images("small.txt", text.data(), static_cast<std::uint32_t>(text.size()),
                                      kttest::Here().settings()),
                  1);
        ASSERT_EQ(kttest::save_picture(kttest::gradient(27, 5), "gradient.bmp"), kt::RESULT_OK);
    }
    kttest::write_file(dir / "small.txt", std::vector<std::uint8_t>(300, 'k'));
    kttest::write_file(dir / "text.bmp", std::vector<std::uint8_t>{'B', 'M', 'n', 'o', 't', ' ', 'a'});
    kttest::write_file(dir / "fake.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0});
    const std::pair<const char*, bool> cases[] = {
        {"small.txt.bmp", true},  // a picture the generator made
        {"gradient.bmp", false},  // a picture without a rectangle
        {"small.txt", false},     // not a picture
        {"text.bmp", false},      // a picture's first bytes, and nothing of one behind them
        {"fake.png", false},     {"missing.bmp", false},
    };
    for (const auto& [name, holds] : cases) EXPECT_EQ(kt::holds_rectangles((dir / name).string()), holds) << name;
}

}  // namespace
