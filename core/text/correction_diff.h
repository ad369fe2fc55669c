#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmar {

// The word-level difference between an inserted dictation and the text the
// user left after editing it by hand: the starting point of correction
// learning.
namespace CorrectionDiff {

struct Change {
    // `delete` is a C++ keyword, hence the trailing underscore.
    enum class Kind { replace, delete_, insert };

    Kind kind = Kind::replace;
    std::string original;  // tokens of the first text, joined by single spaces; empty for an insertion
    std::string edited;    // tokens of the second text, joined by single spaces; empty for a deletion

    bool operator==(const Change&) const = default;
};

// The tokens of a text in order. A token is a Czech date (‹16. 10. 2026›,
// ‹16.10.›, ‹16. října›) or a run of letters and digits with inner joiners
// (‹e-mail›, ‹9:30›, ‹a.m.›) and an optional final period. Everything else
// between tokens is ignored.
std::vector<std::string> words(std::string_view text);

// The changes that turn the tokens of `original` into those of `edited`, in
// text order: every maximal unaligned stretch between two tokens of their
// longest common subsequence is one change.
std::vector<Change> changes(std::string_view original, std::string_view edited);

}  // namespace CorrectionDiff
}  // namespace velmar
