// Names in the order a person reads them, as the file chooser lists them and finds them when
// their first letters are typed.
#pragma once

#include <string_view>

namespace kt {

// Orders two names as a person reads them: capitals and accents make no difference ("été"
// stands among the e's), and a run of digits counts by its value ("a2" before "a10"). Names
// equal that way are ordered by their bytes. Negative, 0 or positive, as strcmp.
int compare_names_as_read(std::string_view a, std::string_view b);

// Whether `name` begins with `typed` as a person reads both: "Été" begins with "et".
bool begins_as_read(std::string_view name, std::string_view typed);

}  // namespace kt
