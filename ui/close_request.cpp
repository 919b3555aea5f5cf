/*
 * Tells Escape apart from a close request by the event being handled.
 */
#include "ui/close_request.h"

#include <FL/Fl.H>

namespace kt::ui {

bool called_for_escape() { return Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape; }

}  // namespace kt::ui
