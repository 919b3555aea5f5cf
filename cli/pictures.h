#pragma once
// Pictures for the commands that read or write them: loading, laying several into one and
// saving, each failure told on standard error.
#include <string>
#include <vector>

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
class PicturesTold : public kt::ExtractionObserver {
  public:
    PicturesTold(const char* command, const std::vector<std::string>& paths) : command_(command), paths_(paths) {}
    void rectangle_found(const kt::FoundPlace& found) override;
    void picture_failed(std::size_t picture, int result, const std::string& why) override;

  private:
    const char* command_;
    const std::vector<std::string>& paths_;
};

// The paths made absolute, so that they still name the same files after -C changes the
// current directory.
std::vector<std::string> absolute_paths(const std::vector<std::string>& paths);

// Prints "Writing PATH ..." and saves the picture; false after a message on standard error.
bool save(const char* command, const kt::Picture& picture, const std::string& path);

}  // namespace ktpic
