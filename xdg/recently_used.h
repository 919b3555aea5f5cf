#pragma once
// The desktop's list of recently used files, which every program of the desktop reads and adds
// to: $XDG_DATA_HOME/recently-used.xbel (by default ~/.local/share/recently-used.xbel), an
// XBEL document with one <bookmark> a file:
//
//   <xbel version="1.0" xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks"
//         xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info">
//     <bookmark href="file:///home/kt/a%20b.txt" added="..." modified="..." visited="...">
//       <info><metadata owner="http://freedesktop.org">
//         <mime:mime-type type="text/plain"/>
//         <bookmark:applications>
//           <bookmark:application name="ktpicture" exec="&apos;ktpicture %u&apos;"
//                                 modified="2026-12-13T08:00:00.000000Z" count="1"/>
//         </bookmark:applications>
//       </metadata></info>
//     </bookmark>
//   </xbel>
//
// Times are UTC, "YYYY-MM-DDTHH:MM:SS[.ffffff]Z". The file belongs to every program, so it is
// read as outside input (bounded, never trusted) and edited in place: whatever other programs
// wrote stays as they wrote it, and a document that cannot be read safely is never rewritten.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kt {

// Files larger than this are left alone: neither read nor rewritten.
inline constexpr std::size_t RECENTLY_USED_MAX_BYTES = 16u << 20;

// One local file of the list.
struct RecentlyUsedFile {
    std::string path;              // from its file:// address
    std::int64_t modified_us = 0;  // when it was last used, microseconds since 1970 UTC; 0 unknown
};

// The local files of a recently-used document, in the document's order; nothing when the text
// is not such a document.
std::optional<std::vector<RecentlyUsedFile>> parse_recently_used(std::string_view text);

// The folders of those files, the latest used first, each once, at most `count`.
std::vector<std::string> recent_folders_of(const std::vector<RecentlyUsedFile>& files, std::size_t count);

// A file this program has just used.
struct RecentUse {
    std::string path;  // absolute
    std::string mime_type;
    std::string app_name;  // "ktpicture"
    std::string app_exec;  // "'ktpicture %u'"
    std::int64_t when_us = 0;
};

// The document `text` with `use` recorded: the file's entry gains this program's use (a new
// entry at the end when the file is not listed yet), every other byte stays. An empty or blank
// text becomes a new document. Nothing when `text` is not a document that can be edited safely.
std::optional<std::string> record_recent_use(std::string_view text, const RecentUse& use);

// A path as a file:// address (bytes other than letters, digits, "-._~/" percent-encoded), and
// back; nothing for an address that is not a local file's.
std::string file_address(std::string_view path);
std::optional<std::string> path_of_file_address(std::string_view address);

// The mime type a file's name suggests; "application/octet-stream" when it suggests none.
std::string mime_type_of_name(std::string_view name);

// Where the list lives: $XDG_DATA_HOME/recently-used.xbel, else ~/.local/share/...; empty
// when neither is known.
std::string recently_used_path();

// The folders of the desktop's recently used files, the latest first, at most `count`; empty
// when the list is missing or unreadable.
std::vector<std::string> read_recent_folders(std::size_t count);

// Records in the desktop's list that this program used `path` now, through the output writer
// (the list is replaced whole, never cut). False with the reason in `why` when it could not.
bool remember_recent_file(const std::string& path, std::string* why = nullptr);

}  // namespace kt
