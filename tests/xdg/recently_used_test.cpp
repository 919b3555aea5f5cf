// The desktop's recently-used list: read as outside input, edited in place so that what other
// programs wrote stays, and written through the output writer.
#include "xdg/recently_used.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A list as another program of the desktop writes it: a photo used by an image viewer, with
// a group and a second application this program knows nothing of.
constexpr std::string_view kOtherProgramsList = R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0"
      xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks"
      xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info"
>
  <bookmark href="file:///home/kt/Images/%C3%A9t%C3%A9%20photo.png" added="2026-01-02T10:00:00.000001Z" modified="2026-01-02T10:00:00.000001Z" visited="2026-01-02T10:00:00.000001Z">
    <info>
      <metadata owner="http://freedesktop.org">
        <mime:mime-type type="image/png"/>
        <bookmark:groups>
          <bookmark:group>Graphics</bookmark:group>
        </bookmark:groups>
        <bookmark:applications>
          <bookmark:application name="Image Viewer" exec="&apos;eog %u&apos;" modified="2026-01-02T10:00:00.000001Z" count="3"/>
        </bookmark:applications>
      </metadata>
    </info>
  </bookmark>
  <bookmark href="file:///srv/later/notes.txt" added="2026-03-01T08:00:00Z" modified="2026-03-01T09:30:00+01:00" visited="2026-03-01T08:00:00Z">
  </bookmark>
  <bookmark href="https://example.org/page.html" added="2026-05-01T08:00:00Z" modified="2026-05-01T08:00:00Z" visited="2026-05-01T08:00:00Z"/>
</xbel>
)";

// Builds a use as this program records it: the new entry checked in the next-but-one test shows
// the second and third strings as the application's name and exec attribute, and `when_us` as
// every time stamp of a new entry.
kt::RecentUse use_of(const std::string& path, std::int64_t when_us) {
    return {path, kt::mime_type_of_name(path), "ktpicture", "'ktpicture %u'", when_us};
}

// 2026-12-13T08:00:00.250000Z
constexpr std::int64_t kNow = 1797148800LL * 1000000 + 250000;

// The web page is dropped because its address is not a file: address, the percent-encoded photo
// path comes back as raw UTF-8 bytes, and folders are ordered by modified time, latest first.
TEST(RecentlyUsed, ReadsLocalFilesWithTheirTimesAndGivesFoldersLatestFirst) {
    const auto files = kt::parse_recently_used(kOtherProgramsList);
    ASSERT_TRUE(files);
    ASSERT_EQ(files->size(), 2u) << "the web page is no local file";
    EXPECT_EQ((*files)[0].path, "/home/kt/Images/\xC3\xA9t\xC3\xA9 photo.png");
    // The check below traces the time zone: the photo is modified at 10:00:00.000001 UTC and the
    // notes at 08:30 UTC fifty-eight days later, so the gap is 57 days, 22 h and 30 min less one
    // microsecond.
    EXPECT_EQ((*files)[1].path, "/srv/later/notes.txt");
    // 09:30 at UTC+1 is 08:30 UTC.
    EXPECT_EQ((*files)[1].modified_us - (*files)[0].modified_us, (57LL * 86400 + 22 * 3600 + 30 * 60) * 1000000 - 1);
    // With room for eight, both folders come back, the notes' folder first; a limit of one keeps
    // only that latest folder.
    EXPECT_EQ(kt::recent_folders_of(*files, 8), (std::vector<std::string>{"/srv/later", "/home/kt/Images"}));
    EXPECT_EQ(kt::recent_folders_of(*files, 1), (std::vector<std::string>{"/srv/later"}));
}

// Everything before the closing tag must stay the same, byte for byte, so the new entry goes in
// just before </xbel>. The space and '&' in the name become %20 and %26, the MIME type follows the
// extension, the count starts at 1, and the exec line's apostrophes are written as &apos;.
TEST(RecentlyUsed, ANewFileIsAddedAtTheEndAndEveryOtherByteStays) {
    const auto updated = kt::record_recent_use(kOtherProgramsList, use_of("/home/kt/a b&c.bmp", kNow));
    ASSERT_TRUE(updated);
    // rfind finds the last closing tag, so comparing the text up to it shows that nothing earlier
    // moved.
    const std::size_t end = kOtherProgramsList.rfind("</xbel>");
    ASSERT_EQ(updated->substr(0, end), kOtherProgramsList.substr(0, end));
    const std::string added = updated->substr(end);
    EXPECT_EQ(added,
              "  <bookmark href=\"file:///home/kt/a%20b%26c.bmp\" added=\"2026-12-13T08:00:00.250000Z\" "
              "modified=\"2026-12-13T08:00:00.250000Z\" visited=\"2026-12-13T08:00:00.250000Z\">\n"
              "    <info>\n"
              "      <metadata owner=\"http://freedesktop.org\">\n"
              "        <mime:mime-type type=\"image/bmp\"/>\n"
              "        <bookmark:applications>\n"
              "          <bookmark:application name=\"ktpicture\" exec=\"&apos;ktpicture %u&apos;\" "
              "modified=\"2026-12-13T08:00:00.250000Z\" count=\"1\"/>\n"
              "        </bookmark:applications>\n"
              "      </metadata>\n"
              "    </info>\n"
              "  </bookmark>\n"
              "</xbel>\n");
    // When read back, the new file's folder leads because its modified time is later than every
    // other entry's.
    const auto files = kt::parse_recently_used(*updated);
    ASSERT_TRUE(files);
    EXPECT_EQ(kt::recent_folders_of(*files, 8).front(), "/home/kt");
}

// The photo already listed gets a second application element after the other program's element,
// and its group stays. The bookmark's added time keeps the other program's value while modified
// and visited move to kNow.
TEST(RecentlyUsed, AListedFileGainsOurUseBesideTheOtherProgramsAndThenCounts) {
    const std::string photo = "/home/kt/Images/\xC3\xA9t\xC3\xA9 photo.png";
    const auto once = kt::record_recent_use(kOtherProgramsList, use_of(photo, kNow));
    ASSERT_TRUE(once);
    EXPECT_NE(once->find("<bookmark:application name=\"Image Viewer\" exec=\"&apos;eog %u&apos;\" "
                         "modified=\"2026-01-02T10:00:00.000001Z\" count=\"3\"/>\n"
                         "          <bookmark:application name=\"ktpicture\""),
              std::string::npos)
        << *once;
    EXPECT_NE(once->find("<bookmark:group>Graphics</bookmark:group>"), std::string::npos);
    EXPECT_NE(once->find("added=\"2026-01-02T10:00:00.000001Z\" modified=\"2026-12-13T08:00:00.250000Z\" "
                         "visited=\"2026-12-13T08:00:00.250000Z\""),
              std::string::npos);
    // A second use one second later edits our own application element in place: its modified time
    // moves by one second and its count goes from 1 to 2.
    const auto twice = kt::record_recent_use(*once, use_of(photo, kNow + 1000000));
    ASSERT_TRUE(twice);
    EXPECT_NE(twice->find("name=\"ktpicture\" exec=\"&apos;ktpicture %u&apos;\" "
                          "modified=\"2026-12-13T08:00:01.250000Z\" count=\"2\"/>"),
              std::string::npos)
        << *twice;
    EXPECT_EQ(kt::parse_recently_used(*twice)->size(), 2u) << "still one entry for the photo";
    const auto files = kt::parse_recently_used(*twice);
    // The photo's new modified time puts its folder first again.
    EXPECT_EQ(kt::recent_folders_of(*files, 8).front(), "/home/kt/Images");
}

// Each refused text must fail both to parse and to take a use, so a broken or unusual list is
// never rewritten.
TEST(RecentlyUsed, DocumentsThatCannotBeEditedSafelyAreLeftAlone) {
    const std::string_view refused[] = {
        "not xml at all",
        "<xbel version=\"1.0\">",                                                       // never closed
        "<xbel><bookmark href=\"file:///a\"></xbel>",                                   // mismatched
        "<other/>",                                                                     // not a list
        "<!DOCTYPE xbel [<!ENTITY a \"aaaa\">]><xbel><bookmark href=\"&a;\"/></xbel>",  // entities defined
        "<xbel><bookmark href=\"file:///&unknown;\"/></xbel>",                          // an undefined entity
        "<xbel></xbel><xbel></xbel>",                                                   // two roots
        "<xbel><!-- never ends </xbel>",
    };
    for (const std::string_view text : refused) {
        EXPECT_FALSE(kt::record_recent_use(text, use_of("/a/b", kNow))) << text;
        EXPECT_FALSE(kt::parse_recently_used(text)) << text;
    }
    // A list that binds our prefix to another namespace can be read, but gets no entry of ours.
    const std::string_view elsewhere = "<xbel xmlns:mime=\"http://elsewhere\"><bookmark href=\"file:///a/b\"/></xbel>";
    // Reading does not depend on the prefixes' bindings, but a mime: element written under a
    // prefix bound elsewhere would belong to another namespace, so record_recent_use refuses the
    // edit.
    EXPECT_EQ(kt::parse_recently_used(elsewhere)->size(), 1u);
    EXPECT_FALSE(kt::record_recent_use(elsewhere, use_of("/a/b", kNow)));
    // Deeply nested elements are refused at a fixed depth, without recursion.
    std::string deep = "<xbel>";
    // Far deeper than any real list: parse must return nothing at its depth bound.
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    EXPECT_FALSE(kt::parse_recently_used(deep));
}

// Empty text, whitespace only, and a root with no namespace declarations all become a list whose
// root declares both prefixes. The one new file is read back with kNow as its time.
TEST(RecentlyUsed, AnEmptyOrMinimalListIsCompletedWithTheNamespacesItNeeds) {
    for (const std::string_view text :
         {std::string_view(""), std::string_view(" \n"), std::string_view("<xbel version=\"1.0\">\n</xbel>\n")}) {
        const auto updated = kt::record_recent_use(text, use_of("/tmp/x.txt", kNow));
        ASSERT_TRUE(updated) << text;
        EXPECT_NE(updated->find("xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\""),
                  std::string::npos);
        EXPECT_NE(updated->find("xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\""),
                  std::string::npos);
        const auto files = kt::parse_recently_used(*updated);
        ASSERT_TRUE(files);
        ASSERT_EQ(files->size(), 1u);
        EXPECT_EQ(files->front().path, "/tmp/x.txt");
        EXPECT_EQ(files->front().modified_us, kNow);
    }
}

// file_address percent-encodes every byte it does not keep, '%' itself included (%25), and
// path_of_file_address reverses this exactly. A localhost host counts as local.
TEST(RecentlyUsed, FileAddressesRoundTripAndForeignOnesAreRefused) {
    const std::string odd = "/t\xC3\xA9st/100% &'\"<>#?.bin";
    EXPECT_EQ(kt::file_address(odd), "file:///t%C3%A9st/100%25%20%26%27%22%3C%3E%23%3F.bin");
    EXPECT_EQ(kt::path_of_file_address(kt::file_address(odd)), odd);
    EXPECT_EQ(kt::path_of_file_address("file://localhost/etc/x"), "/etc/x");
    // Refused: another scheme, another host, a cut-short or non-hex escape, an escaped zero byte,
    // no authority part, and a query.
    for (const char* foreign : {"http://host/x", "file://otherhost/x", "file:///a%2", "file:///a%zz", "file:///a%00b",
                                "file:relative", "file:///a?query"}) {
        EXPECT_FALSE(kt::path_of_file_address(foreign)) << foreign;
    }
}

// The list on disk: the data folder made when missing, kept in place when present.
TEST(RecentlyUsed, RememberedFilesAreWrittenUnderXdgDataHomeAndReadBack) {
    // None of the data folder's parents exist yet, so the first write must create them.
    kttest::TempDir data;
    const fs::path home = data.path() / "new" / "share";
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    EXPECT_EQ(kt::recently_used_path(), (home / "recently-used.xbel").string());
    // With no list on disk yet, reading gives no folders rather than an error.
    EXPECT_TRUE(kt::read_recent_folders(8).empty());
    std::string why;
    ASSERT_TRUE(kt::remember_recent_file("/srv/one/a.bin", &why)) << why;
    ASSERT_TRUE(kt::remember_recent_file("/srv/two/b.bin", &why)) << why;
    EXPECT_EQ(kt::read_recent_folders(8), (std::vector<std::string>{"/srv/two", "/srv/one"}));
    // The data folder that was made is open to its owner only (0700).
    EXPECT_EQ(fs::status(home).permissions() & fs::perms::all, fs::perms::owner_all);

    // A list this program cannot read safely stays as it was.
    { std::ofstream(home / "recently-used.xbel") << "<xbel><broken"; }
    // A list that cannot be parsed makes remembering fail, and the file keeps its exact bytes.
    EXPECT_FALSE(kt::remember_recent_file("/srv/three/c.bin", &why));
    std::stringstream kept;
    kept << std::ifstream(home / "recently-used.xbel").rdbuf();
    EXPECT_EQ(kept.str(), "<xbel><broken");
    EXPECT_TRUE(kt::read_recent_folders(8).empty());

    // So does a list larger than the bound, which is not even read.
    fs::resize_file(home / "recently-used.xbel", kt::RECENTLY_USED_MAX_BYTES + 1);
    EXPECT_FALSE(kt::remember_recent_file("/srv/three/c.bin", &why));
    EXPECT_EQ(fs::file_size(home / "recently-used.xbel"), kt::RECENTLY_USED_MAX_BYTES + 1);
    EXPECT_TRUE(kt::read_recent_folders(8).empty());

    // A relative XDG_DATA_HOME is ignored: the home folder's default stands.
    const char* saved = std::getenv("HOME");
    // HOME's text is copied because the setenv calls that follow may invalidate the pointer that
    // getenv returned.
    const std::string previous = saved != nullptr ? saved : "";
    setenv("XDG_DATA_HOME", "relative/share", 1);
    setenv("HOME", data.path().c_str(), 1);
    // With XDG_DATA_HOME ignored, the list sits under HOME's .local/share.
    EXPECT_EQ(kt::recently_used_path(), (data.path() / ".local/share/recently-used.xbel").string());
    unsetenv("XDG_DATA_HOME");
    // HOME gets its earlier value back when it had one.
    if (saved != nullptr) setenv("HOME", previous.c_str(), 1);
}

}  // namespace
