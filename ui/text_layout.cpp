#include "ui/text_layout.h"

#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <optional>

namespace kt::ui {
namespace {

// The lines of a paragraph when each line takes as many words as fit in `width`. Lines break
// at a blank that follows a word (so a leading blank stays with the first word); the blanks
// at a break are dropped.
std::vector<std::string_view> greedy_lines(std::string_view paragraph, int width) {
    std::vector<std::string_view> lines;
    while (!paragraph.empty()) {
        if (text_width(paragraph) <= width) {
            lines.push_back(paragraph);
            break;
        }
        std::size_t cut = std::string_view::npos;
        for (std::size_t i = 1; i < paragraph.size(); ++i) {
            if (paragraph[i] != ' ' || paragraph[i - 1] == ' ') continue;
            const bool fits = text_width(paragraph.substr(0, i)) <= width;
            if (fits || cut == std::string_view::npos) cut = i;
            if (!fits) break;
        }
        if (cut == std::string_view::npos) {  // one word, wider than the line
            lines.push_back(paragraph);
            break;
        }
        lines.push_back(paragraph.substr(0, cut));
        paragraph.remove_prefix(cut);
        while (!paragraph.empty() && paragraph.front() == ' ') paragraph.remove_prefix(1);
    }
    return lines;
}

// The greedy lines at the narrowest width that needs no more of them than `width` does:
// the paragraph's lines come out about as long as each other.
std::vector<std::string_view> even_lines(std::string_view paragraph, int width) {
    std::vector<std::string_view> lines = greedy_lines(paragraph, width);
    if (lines.size() < 2) return lines;
    int low = 1, high = width;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (greedy_lines(paragraph, middle).size() <= lines.size()) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    lines = greedy_lines(paragraph, high);
    // A lone word left at the end all the same takes the last word of the line above along.
    std::string_view& last = lines.back();
    std::string_view& before = lines[lines.size() - 2];
    const std::size_t blank = before.find_last_of(' ');
    if (last.find(' ') == std::string_view::npos && blank != std::string_view::npos && blank > 0 &&
        before[blank - 1] != ' ') {
        const char* end = last.data() + last.size();
        const std::string_view joined(before.data() + blank + 1,
                                      static_cast<std::size_t>(end - (before.data() + blank + 1)));
        if (text_width(joined) <= width) {
            before = before.substr(0, blank);
            last = joined;
        }
    }
    return lines;
}

// Cuts a line, whole characters at a time, until it and "..." fit in `width`.
std::string cut_with_ellipsis(std::string line, int width) {
    while (!line.empty() && text_width(line + "...") > width) {
        // One whole character: its continuation bytes, then its first byte.
        while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80) line.pop_back();
        if (!line.empty()) line.pop_back();
    }
    return line + "...";
}

bool lines_fit(const std::vector<std::string>& lines, int w, int h, int max_lines) {
    if (static_cast<int>(lines.size()) > max_lines || static_cast<int>(lines.size()) * fl_height() > h) return false;
    return std::all_of(lines.begin(), lines.end(), [w](const std::string& line) { return text_width(line) <= w; });
}

// The text at the largest size from `largest` down to `smallest` at which it fits whole.
std::optional<FittedText> fit_whole(const std::string& text, Fl_Font font, int largest, int smallest, int w, int h,
                                    int max_lines) {
    for (int size = largest; size >= smallest; --size) {
        fl_font(font, size);
        FittedText fitted;
        fitted.size = size;
        fitted.lines = wrap_text(text, w);
        if (lines_fit(fitted.lines, w, h, max_lines)) return fitted;
    }
    return std::nullopt;
}

constexpr const char* kEllipsis = "\xE2\x80\xA6";  // …

// The text's words: its runs of characters other than blanks.
std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// The same blanks with other words in their place.
std::string with_words(const std::string& text, const std::vector<std::string>& words) {
    std::string out;
    std::size_t at = 0, k = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (end > at) out += words[k++];
        if (end < text.size()) out += ' ';
        at = end + 1;
    }
    return out;
}

// A path's last name, its folders replaced by "…": "/home/eve/photos" is "…/photos". Paths
// are the words that begin at the root or the home folder; any other word stays as it is.
std::string without_folders(const std::string& word) {
    if (!word.starts_with('/') && !word.starts_with("~/")) return word;
    std::string path = word;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::size_t slash = path.rfind('/');
    if (slash == 0 || slash == std::string::npos) return word;
    return std::string(kEllipsis) + path.substr(slash);
}

// The characters of a UTF-8 text, each as its bytes.
std::vector<std::string> characters_of(const std::string& word) {
    std::vector<std::string> characters;
    for (std::size_t i = 0; i < word.size();) {
        std::size_t n = 1;
        while (i + n < word.size() && (static_cast<unsigned char>(word[i + n]) & 0xC0) == 0x80) ++n;
        characters.push_back(word.substr(i, n));
        i += n;
    }
    return characters;
}

// The word with `keep` of its characters, those of its middle left out for "…".
std::string cut_in_middle(const std::vector<std::string>& characters, std::size_t keep) {
    const std::size_t tail = keep / 2;
    const std::size_t head = keep - tail;
    std::string out;
    for (std::size_t i = 0; i < head; ++i) out += characters[i];
    out += kEllipsis;
    for (std::size_t i = characters.size() - tail; i < characters.size(); ++i) out += characters[i];
    return out;
}

// A word longer than kLongWord is a name rather than a word of the language, which may be cut
// in its middle, down to as many characters as tell which one it was.
constexpr std::size_t kLongWord = 12;
constexpr std::size_t kShortestCut = 8;

}  // namespace

int x_height(Fl_Font font, int size) {
    fl_font(font, size);
    int dx = 0, dy = 0, w = 0, h = 0;
    fl_text_extents("x", dx, dy, w, h);
    return h;
}

int readable_size(Fl_Font font, int largest) {
    for (int size = 1; size < largest; ++size) {
        if (x_height(font, size) >= READABLE_X_HEIGHT) return size;
    }
    return largest;
}

int text_width(std::string_view text) {
    return static_cast<int>(std::ceil(fl_width(text.data(), static_cast<int>(text.size()))));
}

std::vector<std::string> wrap_text(const std::string& text, int width) {
    std::vector<std::string> lines;
    std::string_view rest(text);
    for (;;) {
        const std::size_t end = rest.find('\n');
        const std::string_view paragraph = rest.substr(0, end);
        if (paragraph.empty()) lines.emplace_back();
        for (std::string_view line : even_lines(paragraph, width)) lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return lines;
}

FittedText fit_text(const std::string& text, Fl_Font font, int largest, int smallest, int w, int h, int max_lines) {
    if (std::optional<FittedText> whole = fit_whole(text, font, largest, smallest, w, h, max_lines)) return *whole;
    FittedText fitted;
    fl_font(font, smallest);
    fitted.size = smallest;
    fitted.lines = wrap_text(text, w);
    fitted.shortened = true;
    // Too long even at the smallest size: as many lines as the box holds, each cut to its width.
    const int room = std::max(1, std::min(max_lines, h / std::max(1, fl_height())));
    const bool dropped = static_cast<int>(fitted.lines.size()) > room;
    if (dropped) fitted.lines.resize(static_cast<std::size_t>(room));
    for (std::size_t i = 0; i < fitted.lines.size(); ++i) {
        const bool last = i + 1 == fitted.lines.size();
        if (text_width(fitted.lines[i]) > w || (last && dropped)) {
            fitted.lines[i] = cut_with_ellipsis(fitted.lines[i], w);
        }
    }
    return fitted;
}

FittedText fit_or_shorten(const std::string& text, Fl_Font font, int largest, int smallest, int w, int h,
                          int max_lines) {
    if (std::optional<FittedText> whole = fit_whole(text, font, largest, smallest, w, h, max_lines)) return *whole;

    // At the smallest size, the paths without their folders, then every word longer than a
    // cap cut down to it in its middle, with the largest cap at which the text fits.
    fl_font(font, smallest);
    std::vector<std::vector<std::string>> words;
    std::size_t longest = 0;
    for (const std::string& word : words_of(text)) {
        words.push_back(characters_of(without_folders(word)));
        longest = std::max(longest, words.back().size());
    }
    const auto shortened_text = [&](std::size_t cap) {
        std::vector<std::string> out;
        for (const std::vector<std::string>& characters : words) {
            // The punctuation that ends a sentence stays whole after the cut.
            std::size_t end = characters.size();
            while (end > 0 && std::string_view(".,;:!?").find(characters[end - 1]) != std::string_view::npos &&
                   characters[end - 1].size() == 1) {
                --end;
            }
            std::string word;
            if (end <= std::max(cap, kLongWord)) {
                for (std::size_t i = 0; i < end; ++i) word += characters[i];
            } else {
                word = cut_in_middle({characters.begin(), characters.begin() + static_cast<std::ptrdiff_t>(end)}, cap);
            }
            for (std::size_t i = end; i < characters.size(); ++i) word += characters[i];
            out.push_back(std::move(word));
        }
        return with_words(text, out);
    };
    const auto shortened = [&](std::size_t cap) {
        FittedText t;
        t.size = smallest;
        t.lines = wrap_text(shortened_text(cap), w);
        t.shortened = true;
        return t;
    };
    FittedText best = shortened(longest);
    if (lines_fit(best.lines, w, h, max_lines)) return best;
    if (longest > kShortestCut) {
        std::size_t low = kShortestCut, high = longest;  // the cap that fits lies in [low, high)
        if (FittedText t = shortened(low); lines_fit(t.lines, w, h, max_lines)) {
            best = std::move(t);
            while (high - low > 1) {
                const std::size_t middle = low + (high - low) / 2;
                if (FittedText u = shortened(middle); lines_fit(u.lines, w, h, max_lines)) {
                    low = middle;
                    best = std::move(u);
                } else {
                    high = middle;
                }
            }
            return best;
        }
    }

    // Still too long: words left out of its middle for one "…", as few as will do, so that
    // it keeps how it begins and how it ends (what failed, and why).
    std::vector<std::string> kept = words_of(shortened_text(std::min(longest, kShortestCut)));
    for (std::size_t left_out = 1; left_out + 2 <= kept.size(); ++left_out) {
        const std::size_t from = (kept.size() - left_out) / 2;
        std::string joined;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (i >= from && i < from + left_out) {
                if (i == from) joined += std::string(joined.empty() ? "" : " ") + kEllipsis;
                continue;
            }
            joined += (joined.empty() ? "" : " ") + kept[i];
        }
        FittedText t;
        t.size = smallest;
        t.lines = wrap_text(joined, w);
        t.shortened = true;
        if (lines_fit(t.lines, w, h, max_lines)) return t;
    }
    // Not even its first and last words fit: cut at its end.
    FittedText cut = fit_text(text, font, smallest, smallest, w, h, max_lines);
    cut.shortened = true;
    return cut;
}

}  // namespace kt::ui
