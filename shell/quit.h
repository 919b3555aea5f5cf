// The quit request: the Quit button and the panel's close request post it, the frame loop
// takes it at the end of a pass, and every dialog loop ends when it is posted.
#pragma once

namespace kt {

void post_quit();
bool quit_posted();

}  // namespace kt
