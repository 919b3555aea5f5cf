#pragma once
// Pictures for the commands that read or write them: loading, laying several into one and
// saving, each failure told on standard error.
#include <string>
#include <vector>

#include "cli/options.h"
#include "codec/reader/extraction.h"
#include "codec/reader/picture.h"
#include "core/results.h"

namespace ktpic {

// Loads every picture; false after a message on standard error for the first one that fails.
bool load_all(const char* command, const std::vector<std::string>& paths, std::vector<kt::Picture>& pictures);

// Loads the pictures and lays them into one; false after a message on standard error.
bool load_assembled(const char* command, const std::vector<std::string>& paths, kt::Picture& picture);

// Tells on standard error which picture each rectangle comes from and which pictures could
// not be read.
// When standard output and standard error go to different files, the lines are written in
// blocks; when they go to the same one, each line goes out at once, after standard output's,
// so that the two keep their order.
class RectangleOrigins : public kt::ExtractionObserver {
  public:
    RectangleOrigins(const char* command, const std::vector<std::string>& paths);
    ~RectangleOrigins() override { flush(); }
    void rectangle_found(const kt::FoundPlace& found) override;
    void picture_failed(std::size_t picture, int result, const std::string& why) override;
    // Writes the lines not written yet.
    void flush();
    // The pictures read in which no rectangle was found.
    std::vector<std::size_t> empty_pictures() const;

  private:
    std::vector<int> found_;  // per picture: rectangles found, or -1 when it could not be read
    bool line_by_line_ = true;
    std::string pending_;
    const char* command_;
    const std::vector<std::string>& paths_;
};

// Prints "Writing PATH ..." and saves the picture at `path`, replacing a file there; false
// after a message on standard error.
bool save(const Args& args, const kt::Picture& picture, const std::string& path);

}  // namespace ktpic
