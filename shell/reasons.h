// Why something failed, in the dialog's language. The system's reasons (the C library's error
// texts) and the few words of our own writers that can reach the status line come from a
// table of French texts; a reason the table does not know is shown as the system gave it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kt {

// The French text of a reason: `why` as the writers give it, the system's error text alone or
// at the end of a longer reason ("a part could not be written: No space left on device").
// Nothing when the table does not know it.
std::optional<std::string> known_reason(std::string_view why);

// known_reason(why), or `why` itself.
std::string french_reason(std::string_view why);

// The status text for a file that could not be written (a picture, or a file a drop gives
// back), with its reason: "Echec : a.bin.bmp : Permission refusée".
std::string cannot_write_status(const std::string& file, const std::string& why);

// The status text for a folder that cannot be opened to write into, with its reason:
// "Echec : Dossier /home/eve/photos : Permission refusée".
std::string cannot_open_folder_status(const std::string& folder, const std::string& why);

}  // namespace kt
