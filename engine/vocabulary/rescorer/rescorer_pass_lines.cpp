/*
 * Builds the text lines that describe a rescoring pass: a header of several lines for either mode,
 * then single lines for skipped terms, candidate lists and spotter rescues. The functions only
 * format what they are given and return it; decisions, counts and output are left to the caller.
 * They share no state, so their order is free. Lines about a single item are indented by two
 * spaces, which sets them apart from the header.
 */
#include "engine/vocabulary/rescorer/rescorer_pass_lines.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>

#include "engine/foundation/text/number_text.h"

namespace coravox::RescorerPassLines {

namespace {

// The attribute makes the compiler check the arguments against the format. It needs this separate
// declaration because GCC does not accept it in that place on a definition.
std::string passPrinted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string passPrinted(const char* format, ...) {
    char buffer[128];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    // vsnprintf returns the length the whole text would have had, or a negative number on failure.
    // Clamping turns 200 into 127, the characters that fit before the terminator, and −1 into an
    // empty string.
    return std::string(buffer, static_cast<std::size_t>(std::clamp(length, 0, static_cast<int>(sizeof buffer) - 1)));
}

// The three lines that both headers share after their counts.
void appendTuning(std::vector<std::string>& lines, double frameDuration, float cbw, double marginSeconds,
                  float minSimilarity) {
    // Four decimals are always printed: 0.08 gives "0.0800s".
    lines.push_back("Frame duration: " + passPrinted("%.4f", frameDuration) + "s");
    lines.push_back("CBW: " + floatTextWithPoint(cbw) + ", Margin: " + doubleText(marginSeconds) +
                    "s, MinSimilarity: " + floatTextWithPoint(minSimilarity));
}

// "%.2f–%.2fs", the detection's span.
std::string detectionSpan(double start, double end) { return twoDecimalsText(start) + "\u2013" + twoDecimalsText(end) + "s"; }

}  // namespace

// Gives four lines: the title, the counts and the two from appendTuning.
std::vector<std::string> termCentricHeader(std::size_t words, std::size_t frames, double frameDuration, float cbw,
                                           double marginSeconds, float minSimilarity) {
    std::vector<std::string> lines{"=== VocabularyRescorer (Constrained CTC - Term-Centric) ===",
                                   "Words: " + std::to_string(words) + ", Frames: " + std::to_string(frames)};
    appendTuning(lines, frameDuration, cbw, marginSeconds, minSimilarity);
    return lines;
}

// Gives five lines: as in the term-centric header, but with the vocabulary size among the counts
// and the search mode at the end.
std::vector<std::string> wordCentricHeader(std::size_t words, std::size_t frames, std::size_t vocabularySize,
                                           double frameDuration, float cbw, double marginSeconds, float minSimilarity,
                                           bool useBKTree) {
    std::vector<std::string> lines{"=== VocabularyRescorer (Constrained CTC - Word-Centric) ===",
                                   "Words: " + std::to_string(words) + ", Frames: " + std::to_string(frames) +
                                       ", Vocab: " + std::to_string(vocabularySize)};
    appendTuning(lines, frameDuration, cbw, marginSeconds, minSimilarity);
    // The first literal is made a std::string because two character pointers cannot be joined with
    // +.
    lines.push_back(std::string("Mode: ") + (useBKTree ? "BK-tree O(W \u00d7 log V)" : "Linear scan O(W \u00d7 V)"));
    return lines;
}

// The count is the caller's and is not derived from the term here. For "ab", 2 and 3 the line ends
// in "too short (2 < 3 chars)".
std::string termTooShort(std::string_view term, std::int64_t characters, std::int64_t minTermLength) {
    return "  Skipping '" + std::string(term) + "': too short (" + std::to_string(characters) + " < " +
           std::to_string(minTermLength) + " chars)";
}

std::string multiWordOtherTerm(std::string_view term, std::string_view phrase) {
    return "  [MULTI] Skipping '" + std::string(term) + "': phrase '" + std::string(phrase) +
           "' matches another vocab term";
}

std::string singleWordOtherTerm(std::string_view term, std::string_view word) {
    return "  Skipping '" + std::string(term) + "': word '" + std::string(word) + "' matches another vocab term";
}

std::string wordCentricOtherTerm(std::string_view term, std::string_view phrase) {
    return "  Skipping '" + std::string(term) + "': phrase '" + std::string(phrase) + "' matches another vocab term";
}

std::string wordCandidates(std::string_view word, const std::vector<ListedCandidate>& candidates) {
    // The full count is printed although at most five candidates are listed: with eight, the line
    // says 8 and shows the first five in the order given.
    std::string line = "  '" + std::string(word) + "': " + std::to_string(candidates.size()) + " candidates: ";
    const std::size_t shown = std::min<std::size_t>(candidates.size(), 5);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) line += ", ";
        line += candidates[i].term + "(sim=" + twoDecimalsText(candidates[i].similarity) +
                ", span=" + std::to_string(candidates[i].spanLength) + ")";
    }
    return line;
}

// Both values are shown with two decimals, so a similarity just under the floor can print as the
// same number.
std::string rescueBelowFloor(std::string_view term, std::string_view phrase, float similarity, float floor,
                             std::size_t spanLength) {
    return "  [SPOTTER-RESCUE] Skipping '" + std::string(term) + "' over '" + std::string(phrase) + "': similarity " +
           twoDecimalsText(similarity) + " < floor " + twoDecimalsText(floor) + " (span=" + std::to_string(spanLength) + ")";
}

// The phrase comes before the term here, the reverse of rescueBelowFloor. Both are string views,
// so swapped arguments would still compile.
std::string rescueAccepted(std::string_view phrase, std::string_view term, float spotterScore, float similarity) {
    return "  [SPOTTER-RESCUE] '" + std::string(phrase) + "' \u2192 '" + std::string(term) +
           "' spotter=" + twoDecimalsText(spotterScore) + ", sim=" + twoDecimalsText(similarity);
}

// A span of 1.5 to 2.0 with "hat" 0.25 away reads "detection 1.50–2.00s overlaps no word; using
// nearest 'hat' (0.25s away)".
std::string detectionNearestWord(double start, double end, std::string_view word, double distance) {
    return "  [SPOTTER-RESCUE] detection " + detectionSpan(start, end) + " overlaps no word; using nearest '" +
           std::string(word) + "' (" + twoDecimalsText(distance) + "s away)";
}

// The counterpart for a word beyond the limit. The distance is not compared with maxDistance here,
// so the caller must have done that before asking for this line.
std::string detectionNearestTooFar(double start, double end, std::string_view word, double distance,
                                   double maxDistance) {
    return "  [SPOTTER-RESCUE] detection " + detectionSpan(start, end) + " overlaps no word; nearest '" +
           std::string(word) + "' is " + twoDecimalsText(distance) + "s away (> " + twoDecimalsText(maxDistance) +
           "s), skipped";
}

}  // namespace coravox::RescorerPassLines
