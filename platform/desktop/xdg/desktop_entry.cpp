/*
 * Escapes text for desktop entries in two layers: desktopEntryExecArgument prepares one argument,
 * then desktopEntryValue doubles the backslashes of the whole value, so a backslash in an argument
 * ends up as four.
 */
#include "platform/desktop/xdg/desktop_entry.h"

namespace platform {

std::string desktopEntryValue(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

bool hasControlCharacter(std::string_view text) {
    // Unsigned, so that UTF-8 bytes from 0x80 up do not compare as negative.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) return true;
    }
    return false;
}

std::string desktopEntryExecArgument(std::string_view argument, ExecQuoting quoting) {
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    // An empty argument would vanish without quotes.
    const bool quoted = quoting == ExecQuoting::always || argument.empty() ||
                        argument.find_first_of(reserved) != std::string_view::npos;
    std::string out;
    if (quoted) out += '"';
    for (char c : argument) {
        if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        // Field codes are expanded even inside quotes.
        if (c == '%') out += '%';
        out += c;
    }
    if (quoted) out += '"';
    return out;
}

}  // namespace platform
