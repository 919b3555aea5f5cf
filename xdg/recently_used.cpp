/*
 * Reads and edits the desktop's recently-used list, an XBEL document, without rebuilding it.
 * TagScanner walks the tags, and parse_document keeps the root tag, where </xbel> begins, and each
 * top-level bookmark with its local path, time and application entries, all as positions in the
 * original text. record_recent_use turns one use into Edits, which are byte ranges with their new
 * text, and applies them from the back so that the earlier offsets still hold. A document it
 * cannot read gives nullopt instead of a rewrite. read_recent_folders and remember_recent_file
 * connect this to the file at recently_used_path, reading it through OutputFolder and writing it
 * with write_output.
 */
#include "xdg/recently_used.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/files.h"
#include "core/names.h"
#include "core/output.h"
#include "core/results.h"

namespace kt {
namespace {

// These are the namespaces that record_recent_use requires the root to bind the bookmark and mime
// prefixes to. A root that binds either prefix to anything else makes it refuse the document.
constexpr std::string_view kBookmarkNamespace = "http://www.freedesktop.org/standards/desktop-bookmarks";
constexpr std::string_view kMimeNamespace = "http://www.freedesktop.org/standards/shared-mime-info";
constexpr std::string_view kListName = "recently-used.xbel";

// Deeper documents are not recently-used lists; the bound keeps the element stack small.
constexpr std::size_t kMaxDepth = 64;

// These are the four XML white-space characters. record_recent_use also uses them to treat a file
// holding only blanks as a new list.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// One attribute of a tag, its value as written (entities not yet replaced).
struct Attribute {
    // Both views point into the scanned text, so they stay valid only while that text lives.
    std::string_view name;
    std::string_view raw;
    // The quote is kept so that rewrite_tag can write an untouched attribute back between its own
    // quotes.
    char quote = '"';
};

struct Tag {
    // `empty` is a self-closing tag such as <a/>.
    enum class Kind { start, end, empty };
    Kind kind = Kind::start;
    std::string_view name;
    std::vector<Attribute> attributes;
    // begin and end bound exactly the bytes of the tag, so an Edit can replace the tag and nothing
    // else.
    std::size_t begin = 0;  // the '<'
    std::size_t end = 0;    // past the '>'

    // The name is compared as written, prefix included (for example "xmlns:bookmark"). With
    // duplicate attributes, the first one is found.
    const Attribute* find(std::string_view wanted) const {
        for (const Attribute& a : attributes) {
            if (a.name == wanted) return &a;
        }
        return nullptr;
    }
};

// The part of a name after its namespace prefix.
std::string_view local_name(std::string_view name) {
    // For example, "bookmark:application" gives "application". A name without a colon is returned
    // whole.
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Walks the tags of a document one by one, skipping text, comments, processing instructions
// and character data. A declaration with an internal subset (which could define entities) is
// refused, so nothing in the document ever expands.
class TagScanner {
  public:
    // `bad` covers an unterminated comment, CDATA section, instruction or tag, and any malformed
    // tag. The caller rejects the whole document on `bad`.
    enum class Step { tag, done, bad };

    // The text must outlive the scanner and every Tag it fills in, because both hold views into
    // it.
    explicit TagScanner(std::string_view text) : text_(text) {}

    // Searches for the next '<' from pos_, so text between tags is never examined. After each
    // skipped construct it loops until a real tag, the end, or an error.
    Step next(Tag& tag) {
        for (;;) {
            const std::size_t lt = text_.find('<', pos_);
            if (lt == std::string_view::npos) return Step::done;
            const std::string_view rest = text_.substr(lt);
            if (rest.starts_with("<!--")) {
                if (!skip_past(lt + 4, "-->")) return Step::bad;
            } else if (rest.starts_with("<![CDATA[")) {
                if (!skip_past(lt + 9, "]]>")) return Step::bad;
            } else if (rest.starts_with("<?")) {
                if (!skip_past(lt + 2, "?>")) return Step::bad;
            } else if (rest.starts_with("<!")) {
                // Any other "<!" declaration, such as DOCTYPE, is skipped to its '>'. A '[' before
                // that '>' would open an internal subset, so it makes the document bad.
                const std::size_t gt = text_.find('>', lt);
                if (gt == std::string_view::npos || text_.substr(lt, gt - lt).find('[') != std::string_view::npos) {
                    return Step::bad;
                }
                pos_ = gt + 1;
            } else {
                // pos_ moves past the tag only when read_tag succeeds.
                return read_tag(lt, tag) ? Step::tag : Step::bad;
            }
        }
    }

  private:
    // Moves pos_ just past the mark. On false, pos_ is left unchanged.
    bool skip_past(std::size_t from, std::string_view mark) {
        const std::size_t at = text_.find(mark, from);
        if (at == std::string_view::npos) return false;
        pos_ = at + mark.size();
        return true;
    }

    void skip_blanks(std::size_t& i) const {
        while (i < text_.size() && is_blank(text_[i])) ++i;
    }

    // Stops at a blank or at any of < > / = " ', so it returns an empty name when i already sits
    // on one of them.
    std::string_view read_name(std::size_t& i) const {
        const std::size_t start = i;
        while (i < text_.size() && !is_blank(text_[i]) && std::strchr("<>/=\"'", text_[i]) == nullptr) ++i;
        return text_.substr(start, i - start);
    }

    // Example: `<a x='1'/>` gives kind `empty`, name "a", and one attribute x with raw value "1"
    // and quote '\''. The tag's end is past the '>'. An end tag may hold only blanks before its
    // '>'.
    bool read_tag(std::size_t lt, Tag& tag) {
        tag = Tag{};
        tag.begin = lt;
        std::size_t i = lt + 1;
        if (i < text_.size() && text_[i] == '/') {
            tag.kind = Tag::Kind::end;
            ++i;
        }
        tag.name = read_name(i);
        if (tag.name.empty()) return false;
        for (;;) {
            skip_blanks(i);
            // Text that runs out before the '>' makes the tag bad.
            if (i >= text_.size()) return false;
            if (text_[i] == '>') {
                tag.end = pos_ = i + 1;
                return true;
            }
            if (text_.substr(i).starts_with("/>") && tag.kind == Tag::Kind::start) {
                tag.kind = Tag::Kind::empty;
                tag.end = pos_ = i + 2;
                return true;
            }
            if (tag.kind == Tag::Kind::end) return false;
            Attribute attribute;
            attribute.name = read_name(i);
            if (attribute.name.empty()) return false;
            skip_blanks(i);
            if (i >= text_.size() || text_[i] != '=') return false;
            ++i;
            skip_blanks(i);
            if (i >= text_.size() || (text_[i] != '"' && text_[i] != '\'')) return false;
            attribute.quote = text_[i];
            // The value runs to the next quote of the same kind, so the other kind of quote may
            // appear inside it.
            const std::size_t close = text_.find(attribute.quote, i + 1);
            if (close == std::string_view::npos) return false;
            attribute.raw = text_.substr(i + 1, close - i - 1);
            // A value holding '<' is rejected, as XML does not allow it there.
            if (attribute.raw.find('<') != std::string_view::npos) return false;
            tag.attributes.push_back(attribute);
            i = close + 1;
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// An attribute's value with its five named entities and character references replaced;
// nothing for any other entity.
std::optional<std::string> unescape(std::string_view raw) {
    // Returns nullopt for a lone '&', an unknown name, a malformed or out-of-range numeric
    // reference, or a reference without its ';' close by.
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '&') {
            out += raw[i];
            continue;
        }
        const std::size_t semicolon = raw.find(';', i);
        // The ';' must come at most 10 characters after the '&'. For example, "&#x10FFFF;" has its
        // ';' 9 characters on.
        if (semicolon == std::string_view::npos || semicolon - i > 10) return std::nullopt;
        const std::string_view entity = raw.substr(i + 1, semicolon - i - 1);
        static constexpr std::pair<std::string_view, char> kNamed[] = {
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        bool named = false;
        // All five names are compared, and at most one can match.
        for (const auto& [name, c] : kNamed) {
            if (entity == name) {
                out += c;
                named = true;
            }
        }
        if (!named) {
            // A numeric reference such as "#65", or "#x41" in hex, gives 'A'. Only a lowercase 'x'
            // marks hex, so "#X41" fails the digit check.
            if (entity.size() < 2 || entity[0] != '#') return std::nullopt;
            const bool hex = entity[1] == 'x';
            const std::string digits(entity.substr(hex ? 2 : 1));
            if (digits.empty() ||
                digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos) {
                return std::nullopt;
            }
            const unsigned long c = std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
            // Zero, values above U+10FFFF and surrogate code points are refused.
            if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
            append_utf8(out, static_cast<char32_t>(c));
        }
        // i is set to the ';', and the loop's ++i steps past it.
        i = semicolon;
    }
    return out;
}

// All five special characters are replaced, so the result can go inside either kind of quote as
// well as in element text.
std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// "YYYY-MM-DDTHH:MM:SS[.fraction][Z|+HH:MM|-HH:MM]" in microseconds since 1970 UTC; 0 when
// the text is not such a time.
std::int64_t parse_time(std::string_view text) {
    const auto number = [&](std::size_t at, std::size_t digits, int& value) {
        if (at + digits > text.size()) return false;
        value = 0;
        for (std::size_t k = at; k < at + digits; ++k) {
            if (text[k] < '0' || text[k] > '9') return false;
            value = value * 10 + (text[k] - '0');
        }
        return true;
    };
    int year, month, day, hour, minute, second;
    if (!number(0, 4, year) || !number(5, 2, month) || !number(8, 2, day) || !number(11, 2, hour) ||
        !number(14, 2, minute) || !number(17, 2, second) || text[4] != '-' || text[7] != '-' ||
        (text[10] != 'T' && text[10] != ' ') || text[13] != ':' || text[16] != ':') {
        return 0;
    }
    // Any month accepts a day up to 31, and a second of 60 is accepted.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return 0;
    std::size_t i = 19;
    std::int64_t micro = 0;
    if (i < text.size() && text[i] == '.') {
        // The first fraction digit is worth 100000 µs, so ".25" adds 250000. After six digits the
        // scale reaches 0, and further digits add nothing.
        std::int64_t scale = 100000;
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            micro += (text[i] - '0') * scale;
            scale /= 10;
        }
    }
    std::int64_t offset_s = 0;
    // Either 'Z' or no suffix leaves the offset at 0. For "+02:00" the offset is 7200 s, and
    // subtracting it turns 12:00+02:00 into 10:00 UTC.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        int oh = 0, om = 0;
        if (!number(i + 1, 2, oh) || !number(i + 4, 2, om)) return 0;
        offset_s = (text[i] == '+' ? 1 : -1) * (oh * 3600 + om * 60);
    }
    const std::int64_t seconds =
        days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
        minute * 60 + second - offset_s;
    return seconds * 1000000 + micro;
}

// Always writes UTC with six fraction digits and a 'Z', a form that parse_time reads back. For
// example, 0 gives "1970-01-01T00:00:00.000000Z".
std::string format_time(std::int64_t us) {
    std::int64_t seconds = us / 1000000;
    std::int64_t micro = us % 1000000;
    // This is floor division for times before 1970. For example, -1 µs becomes second -1 with
    // 999999 µs.
    if (micro < 0) micro += 1000000, --seconds;
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    if (rest < 0) rest += 86400, --days;
    // civil_from_days
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%06lldZ", static_cast<long long>(year),
                  month, day, static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                  static_cast<long long>(rest % 60), static_cast<long long>(micro));
    return text;
}

// A <bookmark:application> entry of a bookmark.
struct ApplicationEntry {
    Tag tag;
    std::string name;
};

// A <bookmark> of the document, where it stands and what of it may be edited.
struct Bookmark {
    Tag tag;
    // The path is set only when href is a local file address that path_of_file_address accepts.
    std::optional<std::string> path;  // a local file's
    // This holds the first parsable time among modified, visited and added, or 0 when none parses.
    std::int64_t modified_us = 0;
    std::vector<ApplicationEntry> applications;
    // This is set only when the bookmark holds an applications end tag. With several such tags,
    // the last one wins.
    std::optional<std::size_t> applications_close;  // where </bookmark:applications> begins
};

struct Document {
    Tag root;
    std::size_t root_close = 0;  // where </xbel> begins
    std::vector<Bookmark> bookmarks;
};

// Returns nullopt both for a missing attribute and for one whose entities cannot be replaced.
std::optional<std::string> attribute_value(const Tag& tag, std::string_view name) {
    const Attribute* a = tag.find(name);
    if (a == nullptr) return std::nullopt;
    return unescape(a->raw);
}

std::int64_t time_of(const Tag& tag) {
    for (const std::string_view name : {"modified", "visited", "added"}) {
        const std::optional<std::string> value = attribute_value(tag, name);
        if (value && parse_time(*value) != 0) return parse_time(*value);
    }
    return 0;
}

// `open` is a stack of element names, and every end tag must match its top. There must be exactly
// one root, a start tag named "xbel", and a tag after its end is refused. Only the root's direct
// children named "bookmark" become bookmarks.
std::optional<Document> parse_document(std::string_view text) {
    Document document;
    TagScanner scanner(text);
    std::vector<std::string_view> open;
    // New bookmarks are pushed only at depth 1, and by then the previous one has closed and this
    // pointer has been cleared. So it never points into a vector that has reallocated under it.
    Bookmark* bookmark = nullptr;
    bool root_done = false;
    Tag tag;
    for (;;) {
        const TagScanner::Step step = scanner.next(tag);
        if (step == TagScanner::Step::bad) return std::nullopt;
        if (step == TagScanner::Step::done) break;
        if (root_done) return std::nullopt;
        // An entity this reader does not know makes the document one it cannot read safely.
        for (const Attribute& a : tag.attributes) {
            // Every attribute of every tag is checked here, so later calls to attribute_value fail
            // only when the attribute is missing.
            if (!unescape(a.raw)) return std::nullopt;
        }
        if (tag.kind == Tag::Kind::end) {
            if (open.empty() || open.back() != tag.name) return std::nullopt;
            open.pop_back();
            if (open.empty()) {
                document.root_close = tag.begin;
                root_done = true;
            } else if (open.size() == 1) {
                bookmark = nullptr;
            } else if (bookmark != nullptr && local_name(tag.name) == "applications") {
                bookmark->applications_close = tag.begin;
            }
            continue;
        }
        if (open.empty()) {
            // An empty <xbel/> is refused, because the new bookmark has to go before a </xbel>.
            if (tag.name != "xbel" || tag.kind != Tag::Kind::start) return std::nullopt;
            document.root = tag;
        } else if (open.size() == 1 && tag.name == "bookmark") {
            Bookmark b;
            b.tag = tag;
            const std::optional<std::string> href = attribute_value(tag, "href");
            if (href) b.path = path_of_file_address(*href);
            b.modified_us = time_of(tag);
            document.bookmarks.push_back(std::move(b));
            // A self-closing <bookmark/> is listed but takes no application entries.
            if (tag.kind == Tag::Kind::start) bookmark = &document.bookmarks.back();
        } else if (bookmark != nullptr && local_name(tag.name) == "application" &&
                   local_name(open.back()) == "applications") {
            const std::optional<std::string> name = attribute_value(tag, "name");
            if (name) bookmark->applications.push_back({tag, *name});
        }
        if (tag.kind == Tag::Kind::start) {
            // A document deeper than kMaxDepth is refused.
            if (open.size() >= kMaxDepth) return std::nullopt;
            open.push_back(tag.name);
        }
    }
    // Text with no complete root, including empty text, is refused.
    if (!root_done) return std::nullopt;
    return document;
}

// A tag written again with some attributes set to new values (added at the end when missing).
std::string rewrite_tag(const Tag& tag, const std::vector<std::pair<std::string_view, std::string>>& values) {
    std::string out = "<";
    out += tag.name;
    std::vector<bool> used(values.size(), false);
    for (const Attribute& a : tag.attributes) {
        out += ' ';
        out += a.name;
        out += '=';
        bool replaced = false;
        for (std::size_t k = 0; k < values.size(); ++k) {
            if (values[k].first == a.name) {
                out += '"' + escape(values[k].second) + '"';
                used[k] = replaced = true;
                break;
            }
        }
        if (!replaced) out += a.quote + std::string(a.raw) + a.quote;
    }
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (!used[k]) out += ' ' + std::string(values[k].first) + "=\"" + escape(values[k].second) + '"';
    }
    out += tag.kind == Tag::Kind::empty ? "/>" : ">";
    return out;
}

// `when` is already formatted. A new entry starts with a count of 1 and fills one line.
std::string application_entry(const RecentUse& use, const std::string& when, const char* indent) {
    return std::string(indent) + "<bookmark:application name=\"" + escape(use.app_name) + "\" exec=\"" +
           escape(use.app_exec) + "\" modified=\"" + when + "\" count=\"1\"/>\n";
}

// Uses the bookmark: and mime: prefixes, which is why record_recent_use makes sure the root
// declares them. The added, modified and visited times are all the same.
std::string new_bookmark(const RecentUse& use, const std::string& when) {
    return "  <bookmark href=\"" + escape(file_address(use.path)) + "\" added=\"" + when + "\" modified=\"" + when +
           "\" visited=\"" + when +
           "\">\n"
           "    <info>\n"
           "      <metadata owner=\"http://freedesktop.org\">\n"
           "        <mime:mime-type type=\"" +
           escape(use.mime_type) +
           "\"/>\n"
           "        <bookmark:applications>\n" +
           application_entry(use, when, "          ") +
           "        </bookmark:applications>\n"
           "      </metadata>\n"
           "    </info>\n"
           "  </bookmark>\n";
}

// Replaces [begin, end) of the original text. When begin equals end, the text is inserted.
struct Edit {
    std::size_t begin;
    std::size_t end;
    std::string text;
};

// Uses HOME when it is set and not empty, otherwise the user's entry in the password database.
// Returns an empty string when neither gives a folder.
std::string home_folder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return home;
    const passwd* user = getpwuid(getuid());
    return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
}

// Makes the folder and those above it that are missing, private to the user as the desktop
// makes its data folder.
bool make_folders(const std::string& path) {
    for (std::size_t slash = 1; slash != std::string::npos;) {
        slash = path.find('/', slash + 1);
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

// Lists the files in document order, leaving out bookmarks without a local path. Returns nullopt
// when parse_document cannot read the text.
std::optional<std::vector<RecentlyUsedFile>> parse_recently_used(std::string_view text) {
    const std::optional<Document> document = parse_document(text);
    if (!document) return std::nullopt;
    std::vector<RecentlyUsedFile> files;
    for (const Bookmark& b : document->bookmarks) {
        if (b.path) files.push_back({*b.path, b.modified_us});
    }
    return files;
}

// Newest first, and the stable sort keeps document order for equal times. For /x/a.png at 5,
// /y/b.png at 9 and /x/c.png at 7 with count 2, the result is /y and then /x. A file directly
// under the root gives "/".
std::vector<std::string> recent_folders_of(const std::vector<RecentlyUsedFile>& files, std::size_t count) {
    std::vector<const RecentlyUsedFile*> order;
    for (const RecentlyUsedFile& f : files) order.push_back(&f);
    std::stable_sort(order.begin(), order.end(), [](const RecentlyUsedFile* a, const RecentlyUsedFile* b) {
        return a->modified_us > b->modified_us;
    });
    std::vector<std::string> folders;
    for (const RecentlyUsedFile* f : order) {
        if (folders.size() >= count) break;
        const std::size_t slash = f->path.rfind('/');
        if (slash == std::string::npos) continue;
        const std::string folder = slash == 0 ? "/" : f->path.substr(0, slash);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    return folders;
}

// Text that is empty or only blanks gets a complete new document. Other text gets only the edits
// it needs. Returns nullopt when the text cannot be read or binds our prefixes elsewhere.
std::optional<std::string> record_recent_use(std::string_view text, const RecentUse& use) {
    const std::string when = format_time(use.when_us);
    if (std::all_of(text.begin(), text.end(), is_blank)) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<xbel version=\"1.0\"\n"
               "      xmlns:bookmark=\"" +
               std::string(kBookmarkNamespace) +
               "\"\n"
               "      xmlns:mime=\"" +
               std::string(kMimeNamespace) + "\"\n>\n" + new_bookmark(use, when) + "</xbel>\n";
    }
    const std::optional<Document> document = parse_document(text);
    if (!document) return std::nullopt;

    std::vector<Edit> edits;
    // The prefixes our entries use must name the right namespaces.
    std::vector<std::pair<std::string_view, std::string>> declare;
    for (const auto& [prefix, uri] :
         {std::pair{"xmlns:bookmark", kBookmarkNamespace}, {"xmlns:mime", kMimeNamespace}}) {
        const std::optional<std::string> bound = attribute_value(document->root, prefix);
        if (!bound) {
            declare.emplace_back(prefix, std::string(uri));
        } else if (*bound != uri) {
            return std::nullopt;
        }
    }
    // The root tag is rewritten with the missing declarations added at its end.
    if (!declare.empty())
        edits.push_back({document->root.begin, document->root.end, rewrite_tag(document->root, declare)});

    // When several bookmarks name the path, the last one is updated.
    const Bookmark* listed = nullptr;
    for (const Bookmark& b : document->bookmarks) {
        if (b.path == use.path) listed = &b;
    }
    if (listed == nullptr) {
        // A new bookmark is inserted directly before </xbel>.
        edits.push_back({document->root_close, document->root_close, new_bookmark(use, when)});
    } else {
        // Only modified and visited change, and added keeps its value.
        edits.push_back(
            {listed->tag.begin, listed->tag.end, rewrite_tag(listed->tag, {{"modified", when}, {"visited", when}})});
        const ApplicationEntry* ours = nullptr;
        for (const ApplicationEntry& a : listed->applications) {
            if (a.name == use.app_name) ours = &a;
        }
        if (ours != nullptr) {
            const std::optional<std::string> count = attribute_value(ours->tag, "count");
            // A missing or non-numeric count reads as 0 and so becomes 1; "41" becomes "42". At
            // 0xFFFFFFFF the count stays as it is.
            const unsigned long before = count ? std::strtoul(count->c_str(), nullptr, 10) : 0;
            const std::string after = std::to_string(before < 0xFFFFFFFFul ? before + 1 : before);
            edits.push_back(
                {ours->tag.begin, ours->tag.end, rewrite_tag(ours->tag, {{"modified", when}, {"count", after}})});
        } else if (listed->applications_close) {
            // On a line of its own, indented one step further than the closing tag.
            const std::size_t close = *listed->applications_close;
            // The indent is the text between the start of the closing tag's line and the tag
            // itself. It is kept only when it is all blanks, so with 8 spaces the entry gets 10
            // and the closing tag keeps its 8.
            const std::size_t line = text.rfind('\n', close);
            const std::size_t start = line == std::string_view::npos ? 0 : line + 1;
            std::string indent(text.substr(start, close - start));
            if (!std::all_of(indent.begin(), indent.end(), is_blank)) indent.clear();
            edits.push_back({close, close, application_entry(use, when, "  ") + indent});
        }
    }

    std::string out(text);
    // Applying the edits from the last position to the first leaves the offsets of those still to
    // come unchanged. The edits touch separate tags or insertion points.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin > b.begin; });
    for (const Edit& e : edits) out.replace(e.begin, e.end - e.begin, e.text);
    return out;
}

std::string file_address(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (const char c : path) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
            std::strchr("-._~/", c) != nullptr) {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

std::optional<std::string> path_of_file_address(std::string_view address) {
    if (!address.starts_with("file://")) return std::nullopt;
    address.remove_prefix(7);
    const std::size_t slash = address.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = address.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    address.remove_prefix(slash);
    std::string path;
    path.reserve(address.size());
    for (std::size_t i = 0; i < address.size(); ++i) {
        if (address[i] == '?' || address[i] == '#') return std::nullopt;
        if (address[i] != '%') {
            path += address[i];
            continue;
        }
        if (i + 2 >= address.size()) return std::nullopt;
        const std::optional<int> high = hex_digit(address[i + 1]);
        const std::optional<int> low = hex_digit(address[i + 2]);
        if (!high || !low || (*high == 0 && *low == 0)) return std::nullopt;
        path += static_cast<char>(*high * 16 + *low);
        i += 2;
    }
    return path;
}

// The extension counts only when its dot lies in the last path component and is not that
// component's first character. So "/x/Photo.JPG" gives image/jpeg, while "/x/.png" gives
// application/octet-stream. Letters are folded to lowercase as ASCII.
std::string mime_type_of_name(std::string_view name) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {"bmp", "image/bmp"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"txt", "text/plain"},
        {"pdf", "application/pdf"},
        {"zip", "application/zip"},
        {"exe", "application/x-ms-dos-executable"},
        {"ips", "application/x-ips-patch"},
    };
    const std::size_t dot = name.rfind('.');
    const std::size_t slash = name.rfind('/');
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash + 1)) {
        std::string extension(name.substr(dot + 1));
        for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        for (const auto& [known, type] : kTypes) {
            if (extension == known) return std::string(type);
        }
    }
    return "application/octet-stream";
}

// An absolute XDG_DATA_HOME holds the list. Otherwise it lives under the home folder's
// .local/share, and the result is empty when no home folder is found.
std::string recently_used_path() {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is to be ignored, as the base directory rules say.
    if (data_home != nullptr && data_home[0] == '/') return std::string(data_home) + "/" + std::string(kListName);
    const std::string home = home_folder();
    if (home.empty()) return "";
    return home + "/.local/share/" + std::string(kListName);
}

namespace {

// Reads the list; an absent list is an empty text. False when it cannot be read or is too big.
bool read_list(const OutputFolder& folder, const std::string& name, std::string& text, std::string* why) {
    if (folder.kind_of(name) == EntryKind::NONE) {
        text.clear();
        return true;
    }
    std::vector<std::uint8_t> bytes;
    const int result = folder.read_file(name, bytes, RECENTLY_USED_MAX_BYTES, why);
    if (result != RESULT_OK) {
        // The folder's own reason for a file over RECENTLY_USED_MAX_BYTES is replaced with a
        // plainer one.
        if (why != nullptr && result == RESULT_DOES_NOT_FIT) *why = "the list is too large";
        return false;
    }
    text.assign(bytes.begin(), bytes.end());
    return true;
}

}  // namespace

// Every failure gives an empty list, with no reason.
std::vector<std::string> read_recent_folders(std::size_t count) {
    const std::string path = recently_used_path();
    if (path.empty()) return {};
    const FolderAndName where = split_path(path);
    OutputFolder folder;
    if (OutputFolder::open(where.folder, folder) != RESULT_OK) return {};
    std::string text;
    if (!read_list(folder, where.name, text, nullptr)) return {};
    const std::optional<std::vector<RecentlyUsedFile>> files = parse_recently_used(text);
    return files ? recent_folders_of(*files, count) : std::vector<std::string>{};
}

// The steps run in order: find the list, make its folders, open the folder, read the list, edit
// it, then replace the file. Each failure returns false with a reason in `why` when it is given. A
// list it cannot edit is left as it is.
bool remember_recent_file(const std::string& path, std::string* why) {
    const std::string list = recently_used_path();
    if (list.empty()) {
        if (why != nullptr) *why = "no home folder";
        return false;
    }
    const FolderAndName where = split_path(list);
    if (!make_folders(where.folder)) {
        // errno still holds the error from the mkdir that failed in make_folders.
        if (why != nullptr) *why = std::strerror(errno);
        return false;
    }
    OutputFolder folder;
    if (OutputFolder::open(where.folder, folder, why) != RESULT_OK) return false;
    std::string text;
    if (!read_list(folder, where.name, text, why)) return false;

    RecentUse use;
    use.path = path;
    use.mime_type = mime_type_of_name(path);
    use.app_name = "ktpicture";
    use.app_exec = "'ktpicture %u'";
    // The use is stamped in microseconds since 1970, the unit format_time expects.
    use.when_us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const std::optional<std::string> updated = record_recent_use(text, use);
    if (!updated) {
        if (why != nullptr) *why = "the list is not a recently-used list this program can edit";
        return false;
    }
    return write_output(folder, where.name, reinterpret_cast<const std::uint8_t*>(updated->data()), updated->size(),
                        Existing::REPLACE, why) == RESULT_OK;
}

}  // namespace kt
