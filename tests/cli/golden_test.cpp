// ktpic generate and extract held to the output recorded in tests/cli/golden (see record.sh
// there): the same standard output, the same pictures and the same restored files, byte for
// byte, for each case of cases.txt.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/cli/cli_test_util.h"

namespace {

namespace fs = std::filesystem;
using kttest::list_dir;
using kttest::read_file;

const fs::path GOLDEN = KT_GOLDEN_DIR;

struct GoldenCase {
    std::string name;
    std::string generate_args;
    std::string extract_options;
};

// The case's folder name in test names and messages.
void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.name; }

std::vector<GoldenCase> read_cases() {
    std::vector<GoldenCase> cases;
    std::ifstream in(GOLDEN / "cases.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        GoldenCase c;
        std::getline(fields, c.name, '|');
        std::getline(fields, c.generate_args, '|');
        std::getline(fields, c.extract_options);
        cases.push_back(c);
    }
    return cases;
}

std::string text_of(const fs::path& path) {
    const auto bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

void copy_into(const fs::path& from, const fs::path& to) {
    if (fs::exists(from)) fs::copy(from, to, fs::copy_options::recursive);
}

// Every file of `expected` is in `actual` with the same bytes, and nothing else is.
void expect_same_files(const fs::path& expected, const fs::path& actual, const std::string& what) {
    EXPECT_EQ(list_dir(actual), list_dir(expected)) << what;
    for (const std::string& name : list_dir(expected)) {
        EXPECT_TRUE(read_file(actual / name) == read_file(expected / name)) << what << ": " << name << " differs";
    }
}

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, GenerateAndExtractGiveTheRecordedOutput) {
    const GoldenCase& c = GetParam();
    const fs::path golden = GOLDEN / c.name;
    const std::string home_unset = "env -u KTPICTURE_HOME_KEY";

    kttest::TempDir generate_dir;
    copy_into(golden / "in", generate_dir.path());
    const auto generated = kttest::ktpic(generate_dir.path(), "generate " + c.generate_args, home_unset);
    EXPECT_EQ(generated.status, 0) << generated.err;
    EXPECT_EQ(generated.out, text_of(golden / "generate.txt"));
    kttest::TempDir pictures;
    for (const std::string& name : list_dir(generate_dir.path())) {
        if (name.ends_with(".bmp")) fs::copy(generate_dir / name, pictures / name);
    }
    expect_same_files(golden / "pictures", pictures.path(), "pictures");

    // Extract the recorded pictures, so that a fault of generate does not hide one of extract.
    kttest::TempDir extract_dir;
    copy_into(golden / "pictures", extract_dir.path());
    if (fs::exists(golden / "in" / "pw.txt")) fs::copy(golden / "in" / "pw.txt", extract_dir / "pw.txt");
    fs::create_directory(extract_dir / "out");
    copy_into(golden / "target", extract_dir / "out");
    std::string picture_args;
    for (const std::string& name : list_dir(golden / "pictures")) picture_args += " " + name;
    const auto extracted =
        kttest::ktpic(extract_dir.path(), "extract " + c.extract_options + " -C out" + picture_args, home_unset);
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(extracted.out, text_of(golden / "extract.txt"));
    expect_same_files(golden / "restored", extract_dir / "out", "restored files");
}

INSTANTIATE_TEST_SUITE_P(Recorded, Golden, ::testing::ValuesIn(read_cases()),
                         [](const ::testing::TestParamInfo<GoldenCase>& param) { return param.param.name; });

}  // namespace
