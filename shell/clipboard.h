// The X clipboard (the CLIPBOARD selection) for the main dialog: Ctrl+V asks the clipboard's
// owner what it holds and hands a picture, a list of files or "only text" to the dialog;
// Ctrl+C hands the dialog the chance to put its pictures there, which this program then serves
// to other programs for as long as it runs (large data in pieces, as X asks). Ctrl+C and
// Ctrl+V reach the dialog before the focused field, which gets them back when the dialog does
// not take them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/paste.h"

class Fl_Window;

namespace kt {

// The dialog's side of the clipboard.
class ClipboardHost {
  public:
    virtual ~ClipboardHost() = default;
    // Ctrl+C or Ctrl+V pressed in the dialog: true when the dialog takes the key, false to let
    // the focused widget have it as usual.
    virtual bool copy_pressed() = 0;
    virtual bool paste_pressed() = 0;
    // What a paste found on the clipboard: a picture, file URIs, or only text (or nothing
    // this program reads), which the focused field pastes as it always has.
    virtual void pasted_picture(std::vector<std::uint8_t> bytes, PastedKind kind) = 0;
    virtual void pasted_files(const std::string& uri_list) = 0;
    virtual void pasted_text() = 0;
};

class Clipboard {
  public:
    // Routes the keys of `window` to `host` from now on.
    Clipboard(Fl_Window& window, ClipboardHost& host);
    ~Clipboard();
    Clipboard(const Clipboard&) = delete;
    Clipboard& operator=(const Clipboard&) = delete;

    // Asks what the clipboard holds; the host is told once the owner has answered (a picture
    // first, then files, else text). A paste already under way is not asked again.
    void paste();
    // Takes the clipboard and serves `png` as image/png (when not empty) and `uri_list` as
    // text/uri-list, until another program takes it.
    void offer(std::vector<std::uint8_t> png, const std::string& uri_list);
    // True while this program holds the clipboard.
    bool owns() const;

    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace kt
