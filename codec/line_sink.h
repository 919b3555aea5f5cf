#pragma once
// The codec's own lines: what it says as it works (the sizes it finds, where it cuts a file,
// the pictures and files it writes, what it refuses). The codec never prints them itself: it
// hands each to the LineSink its caller gives, and the caller shows them — the programs on
// standard output, exactly as they stand; tests keep them to compare.
//
// The lines keep the words and spellings they have always had ("squarred", "thoses",
// "blancks", "know header", "unknow header id", "obselete", "succefull", "contrainsts"...).
// Scripts read them, and the golden outputs (tests/cli/golden) compare them byte for byte:
// they are not to be corrected.
#include <string>
#include <string_view>

namespace kt {

class LineSink {
  public:
    virtual ~LineSink() = default;
    // One or more whole lines, each with its line end.
    virtual void text(std::string_view lines) = 0;
    // The lines a printf format makes.
    void say(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// The lines on standard output, as both programs show them.
class StandardOutputLines : public LineSink {
  public:
    void text(std::string_view lines) override;
};

// The lines dropped.
class DroppedLines : public LineSink {
  public:
    void text(std::string_view) override {}
};

// The lines kept in memory.
class KeptLines : public LineSink {
  public:
    std::string lines;
    void text(std::string_view more) override { lines += more; }
};

}  // namespace kt
