// Many files through "ktpic generate" and back through one "ktpic extract" of all their
// pictures together: every file must come back byte for byte. The only change allowed is the
// ten-byte stamp that a Windows executable carries at bytes 2 to 11.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "codec/writer/probes.h"
#include "core/container_header.h"
#include "core/picture_size.h"
#include "tests/cli/cli_test_util.h"

namespace {

using kttest::Bytes;
using kttest::concat;
using kttest::noise;
using kttest::text;
namespace fs = std::filesystem;

enum class Key { none, password, home, sealed };

struct Sample {
    std::string name;
    Bytes data;
    std::uint32_t max_w = 4096, max_h = 4096, stub_min = 2000;
    bool force = false;
    Key key = Key::none;
    bool stamped = false;  // a Windows executable that must come back stamped
    bool patch = false;    // IPS data: comes back as the patch file, having no target
};

Bytes zeros(std::size_t n) { return kttest::repeat(n, 0); }

// A Windows executable whose PE header starts at `pe`: "MZ", a DOS header, "PE\0\0".
Bytes windows_exe(std::uint32_t pe, std::size_t size, std::uint32_t seed) {
    Bytes b = noise(size, seed);
    b[0] = 'M';
    b[1] = 'Z';
    if (pe != 12) kt::store_u32le(&b[kt::DOS_PE_OFFSET_AT], pe);
    b[pe] = 'P';
    b[pe + 1] = 'E';
    b[pe + 2] = 0;
    b[pe + 3] = 0;
    if (pe == 12) kt::store_u32le(&b[kt::DOS_PE_OFFSET_AT], 12);
    return b;
}

// The usual DOS header and stub with the PE header at 0x80, as linkers write it.
Bytes standard_stub_exe(std::size_t size, std::uint32_t seed) {
    const auto t = kt::known_header_template(2);
    Bytes b = noise(size, seed);
    std::copy(t.begin(), t.end(), b.begin());
    const Bytes dos_fields = {0x90, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00};
    std::copy(dos_fields.begin(), dos_fields.end(), b.begin() + 2);
    return b;
}

Bytes ips_patch(std::size_t records, std::uint32_t seed) {
    Bytes b = text("PATCH");
    std::mt19937 rng(seed);
    for (std::size_t i = 0; i < records; ++i) {
        const std::uint32_t offset = rng() % 0x10000;
        b.insert(b.end(), {0, static_cast<std::uint8_t>(offset >> 8), static_cast<std::uint8_t>(offset)});
        if (rng() % 3 == 0) {
            b.insert(b.end(), {0, 0, 0, static_cast<std::uint8_t>(1 + rng() % 200), static_cast<std::uint8_t>(rng())});
        } else {
            const std::size_t n = 1 + rng() % 40;
            b.insert(b.end(), {0, static_cast<std::uint8_t>(n)});
            const Bytes bytes = noise(n, static_cast<std::uint32_t>(rng()));
            b.insert(b.end(), bytes.begin(), bytes.end());
        }
    }
    return concat({b, text("EOF")});
}

std::vector<Sample> samples() {
    std::vector<Sample> s;
    auto add = [&](Sample x) {
        x.name = "rt" + std::to_string(s.size()) + "_" + x.name;
        s.push_back(std::move(x));
    };
    // Zero runs on either side of Stub Min, at the start and at the end.
    for (std::uint32_t stub : {80u, 2000u}) {
        for (std::int64_t delta : {-1, 0, 1, 2}) {
            const std::size_t run = static_cast<std::size_t>(stub + delta);
            add({.name = "run",
                 .data = concat({noise(700, stub), zeros(run), noise(300, 2), zeros(run), {7}}),
                 .stub_min = stub});
        }
        add({.name = "lead", .data = concat({zeros(stub + 5), noise(400, 3)}), .stub_min = stub});
        add({.name = "tail", .data = concat({noise(400, 4), zeros(stub + 50)}), .stub_min = stub});
        add({.name = "cuts",
             .data = concat({noise(50, 5), zeros(stub + 1), {1}, zeros(stub + 1), {2}, zeros(3)}),
             .stub_min = stub});
    }
    add({.name = "zeros", .data = zeros(5000)});
    add({.name = "one", .data = {0}});

    // Executables.
    add({.name = "packed.exe", .data = windows_exe(12, 6000, 10), .stamped = true});
    add({.name = "linked.exe", .data = standard_stub_exe(9000, 11), .stamped = true});
    add({.name = "far.exe", .data = windows_exe(0x100, 4000, 12), .stamped = true});
    Bytes other_stub = standard_stub_exe(3000, 13);
    other_stub[70] ^= 0x55;
    add({.name = "stub.exe", .data = other_stub, .stamped = true});
    add({.name = "cut.exe",
         .data = concat({windows_exe(0x80, 8000, 14), zeros(2500), noise(900, 15)}),
         .stamped = true});
    add({.name = "small.exe", .data = windows_exe(0x100, 20000, 16), .max_w = 40, .max_h = 20});
    add({.name = "forced.exe", .data = windows_exe(12, 5000, 17), .force = true});
    add({.name = "elf", .data = concat({{0x7F, 'E', 'L', 'F'}, noise(3000, 18), zeros(200)})});
    Bytes dos = concat({text("MZ"), noise(900, 19)});
    kt::store_u32le(&dos[kt::DOS_PE_OFFSET_AT], 5000);  // the PE header would lie past the end
    add({.name = "dos.com", .data = dos});
    add({.name = "mz", .data = text("MZ!")});
    // Later parts that begin like an executable or a patch stay parts of their file.
    add({.name = "later", .data = concat({noise(300, 20), zeros(2001), {9}, windows_exe(12, 400, 21)})});
    add({.name = "laterips", .data = concat({noise(300, 22), zeros(2001), {9}, text("PATCH"), noise(50, 23)})});

    // IPS-looking data: no target is there, so each comes back as its patch file.
    add({.name = "fix.ips", .data = ips_patch(30, 24), .patch = true});
    add({.name = "big.ips", .data = ips_patch(400, 25), .max_w = 200, .max_h = 100, .patch = true});
    add({.name = "forced.ips", .data = ips_patch(10, 26), .force = true, .patch = true});

    // Random sizes and contents under small, middle and large maxima, with and without keys.
    std::mt19937 rng(271);
    auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
    const Key keys[] = {Key::none, Key::password, Key::home};
    for (int i = 0; i < 24; ++i) {
        Sample x;
        x.name = "random";
        const bool small = i % 3 == 0;
        const std::size_t size = small ? 1 + rng() % 8000 : 1 + rng() % 60000;
        x.data = noise(size, static_cast<std::uint32_t>(rng()));
        // Sprinkle zero runs of every length, some longer than Stub Min.
        for (int runs = static_cast<int>(rng() % 4); runs > 0; --runs) {
            const std::size_t at = rng() % size;
            const std::size_t len = std::min<std::size_t>(size - at, rng() % 3000);
            std::fill_n(x.data.begin() + static_cast<long>(at), len, 0);
        }
        if (small) {
            x.max_w = 28 + pick(40);
            x.max_h = 3 + pick(30);
        } else if (i % 3 == 1) {
            x.max_w = 100 + pick(300);
            x.max_h = 50 + pick(200);
        }
        x.stub_min = 80 + pick(3000);
        x.key = keys[i % 3];
        x.force = i % 8 == 7 && kt::picture_bytes(x.max_w, x.max_h) >= size + kt::HEADER_SIZE;
        add(std::move(x));
    }
    add({.name = "keyed.exe", .data = windows_exe(12, 3000, 27), .key = Key::password, .stamped = true});
    add({.name = "home.exe", .data = standard_stub_exe(2000, 28), .key = Key::home, .stamped = true});
    add({.name = "keyed.ips", .data = ips_patch(20, 29), .key = Key::password, .patch = true});

    // Sealed with the same password: whole, cut at zeros, cut for size at the smallest
    // maxima that leave room for the sealing, an executable and a patch.
    add({.name = "sealed.txt", .data = noise(5000, 30), .key = Key::sealed});
    add({.name = "sealed_cut",
         .data = concat({noise(3000, 31), zeros(2500), noise(4000, 32), zeros(100)}),
         .key = Key::sealed});
    add({.name = "sealed_small", .data = noise(20000, 33), .max_w = 40, .max_h = 20, .key = Key::sealed});
    add({.name = "sealed_tiny", .data = noise(300, 34), .max_w = 27, .max_h = 2, .key = Key::sealed});
    add({.name = "sealed.exe", .data = windows_exe(12, 3000, 35), .key = Key::sealed, .stamped = true});
    add({.name = "sealed.ips", .data = ips_patch(20, 36), .key = Key::sealed, .patch = true});
    return s;
}

std::string generate_args(const Sample& x) {
    std::string a = "generate -C ../pics -W " + std::to_string(x.max_w) + " -H " + std::to_string(x.max_h) + " -s " +
                    std::to_string(x.stub_min);
    if (x.force) a += " -f";
    if (x.key == Key::password) a += " --password-file ../pw";
    if (x.key == Key::home) a += " --password-file ../home";
    if (x.key == Key::sealed) a += " --seal --password-file ../pw";
    return a + " " + x.name;
}

TEST(RoundTrip, EveryGeneratedFileComesBackFromAllPicturesTogether) {
    kttest::TempDir dir;
    for (const char* sub : {"files", "pics", "out"}) fs::create_directory(dir / sub);
    kttest::write_file(dir / "pw", text("round trip\n"));
    kttest::write_file(dir / "home", text("Varuroz\n"));
    const std::string env = "env -u KTPICTURE_HOME_KEY";

    const std::vector<Sample> all = samples();
    for (const Sample& x : all) {
        kttest::write_file(dir / "files" / x.name, x.data);
        const auto r = kttest::ktpic(dir / "files", generate_args(x), env);
        ASSERT_EQ(r.status, 0) << x.name << "\n" << r.out << r.err;
    }

    const std::size_t pictures = kttest::list_dir(dir / "pics").size();
    EXPECT_GT(pictures, all.size() + 50) << "many files should have been cut into parts";
    const auto r =
        kttest::ktpic(dir / "pics", "extract --password-file ../pw -C ../out" + kttest::bmp_args(dir / "pics"), env);
    ASSERT_EQ(r.status, 0) << r.err;

    std::vector<std::string> expected_names;
    for (const Sample& x : all) {
        const std::string name = x.patch ? "patch_" + x.name + ".ips" : x.name;
        expected_names.push_back(name);
        const Bytes got = kttest::read_file(dir / "out" / name);
        if (got == x.data) {
            EXPECT_FALSE(x.stamped) << x.name << " should carry the stamp";
            continue;
        }
        // Only a Windows executable may differ, and only by its stamp.
        ASSERT_EQ(got.size(), x.data.size()) << x.name;
        ASSERT_EQ(kt::probe_executable(x.data.data(), static_cast<std::uint32_t>(x.data.size())), kt::EXE_PE) << x.name;
        EXPECT_FALSE(x.force) << x.name;
        EXPECT_TRUE(std::equal(kt::PE_STAMP.begin(), kt::PE_STAMP.end(), got.begin() + kt::PE_STAMP_AT)) << x.name;
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + 2, x.data.begin())) << x.name;
        EXPECT_TRUE(std::equal(got.begin() + 12, got.end(), x.data.begin() + 12)) << x.name;
    }
    std::sort(expected_names.begin(), expected_names.end());
    EXPECT_EQ(kttest::list_dir(dir / "out"), expected_names);
}

}  // namespace
