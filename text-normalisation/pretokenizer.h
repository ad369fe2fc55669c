#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace textproc {

// One unit of the sentence forms. `separator` is a single space on the first piece of every
// word but the text's first, and empty everywhere else.
struct Pretoken {
    std::string text;
    std::string separator;

    bool operator==(const Pretoken&) const = default;
};

// Words at white space; edge punctuation peeled off one character at a time; inner split
// characters cut a word and stand alone ("don't" → "don" "'" "t").
std::vector<Pretoken> pretokenize(std::string_view text);

// Appends `piece` after `separator`; with no separator, a space still goes in after a closing
// mark that is followed by a letter or digit ("Hi!" + "How" → "Hi! How").
void append_with_spacing(std::string& out, std::string_view separator, std::string_view piece);

}  // namespace textproc
