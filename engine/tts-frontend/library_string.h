#pragma once

#include <optional>
#include <string>

#include "text-normalisation/textproc.h"

namespace coravox {

// A string that the text-normalisation library handed out: copied at once, then given back to
// the library (or to whatever released the stand-in that made it). NULL means no result.
inline std::optional<std::string> takeLibraryString(char* text, void (*release)(char*) = textproc_free_string) {
    if (text == nullptr) return std::nullopt;
    std::string copy(text);
    release(text);
    return copy;
}

}  // namespace coravox
