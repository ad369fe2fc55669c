#pragma once

#include <string>
#include <string_view>

namespace platform {

// Pieces of the freedesktop desktop entry format, for the entries the application writes.

// A string value: backslashes escaped. The format cannot hold line breaks or other control
// characters in a value; callers refuse those first (hasControlCharacter).
std::string desktopEntryValue(std::string_view text);

bool hasControlCharacter(std::string_view text);

enum class ExecQuoting {
    // Quoted only when a character of the argument would split it or expand: the plain form is
    // the one that every reader of the format, the simplest ones included, takes as it is.
    whenNeeded,
    always,
};

// One argument of an Exec key, before desktopEntryValue: quoted as the quoting asks, with the
// characters the quotes reserve escaped, and "%" doubled so that it is no field code.
std::string desktopEntryExecArgument(std::string_view argument, ExecQuoting quoting = ExecQuoting::whenNeeded);

}  // namespace platform
