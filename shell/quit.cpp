#include "shell/quit.h"

namespace kt {
namespace {
// One thread reads and writes it: the user interface's.
bool quit_requested = false;
}  // namespace

void post_quit() { quit_requested = true; }
bool quit_posted() { return quit_requested; }

}  // namespace kt
