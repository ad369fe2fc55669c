#pragma once

#include <string>
#include <string_view>

namespace velmar {

// The fixed Czech instructions of the language-model corrector.
namespace CorrectorPrompt {

// Four lines joined by line feeds, no line feed at the end.
extern const std::string_view instructions;
// instructions, a line feed, and a fifth line for correcting only the continuation of a text
// whose beginning is already corrected.
extern const std::string_view continuationInstructions;

// "Opravený začátek:", a line feed, the prefix, two line feeds, "Pokračování:", a line feed and
// the tail; neither part trimmed nor escaped.
std::string continuation(std::string_view prefix, std::string_view tail);

}  // namespace CorrectorPrompt
}  // namespace velmar
