#include "shell/text_layout.h"

#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>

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

}  // namespace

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
    FittedText fitted;
    for (int size = largest; size >= smallest; --size) {
        fl_font(font, size);
        fitted.size = size;
        fitted.lines = wrap_text(text, w);
        if (lines_fit(fitted.lines, w, h, max_lines)) return fitted;
    }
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

}  // namespace kt::ui
