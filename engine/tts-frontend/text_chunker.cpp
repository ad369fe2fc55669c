#include "engine/tts-frontend/text_chunker.h"

#include <cstddef>
#include <stdexcept>
#include <utility>

#include "platform/text/text.h"

namespace coravox {

namespace {

std::vector<std::string> unitsOf(std::string_view text, bool countScalars) {
    if (!countScalars) return platform::text::graphemes(text);
    std::vector<std::string> units;
    for (char32_t scalar : platform::text::scalars(platform::text::wellFormedUtf8(text))) {
        units.push_back(platform::text::fromScalars(std::u32string_view(&scalar, 1)));
    }
    return units;
}

void appendTrimmedChunk(const std::vector<std::string>& units, std::size_t from, std::size_t to,
                        std::vector<std::string>& chunks) {
    std::string joined;
    for (std::size_t i = from; i < to; ++i) joined += units[i];
    std::string chunk = platform::text::trimmingWhitespaceAndNewlines(joined);
    if (!chunk.empty()) chunks.push_back(std::move(chunk));
}

const SynthesisCharacterSet& sentenceMarks() {
    static const SynthesisCharacterSet marks{".", "!", "?", "\u2026"};
    return marks;
}

const SynthesisCharacterSet& clauseMarks() {
    static const SynthesisCharacterSet marks{",", ";", ":", "\u2014"};
    return marks;
}

}  // namespace

const SynthesisCharacterSet& synthesisBreakCharacters() {
    static const SynthesisCharacterSet characters{",", ".", ";", ":", "!", "?", "\u2026", "\u2014"};
    return characters;
}

std::vector<std::string> chunkTextForSynthesis(std::string_view text, std::int64_t limit,
                                               const SynthesisCharacterSet& breakCharacters,
                                               bool countScalars) {
    // A window of no units would never move past its start.
    if (limit < 1) throw std::invalid_argument("chunkTextForSynthesis needs a limit of at least 1");

    const std::vector<std::string> units = unitsOf(text, countScalars);
    const std::size_t n = units.size();
    std::vector<std::string> chunks;
    if (n == 0) return chunks;
    const auto window = static_cast<std::size_t>(limit);
    if (n <= window) {
        appendTrimmedChunk(units, 0, n, chunks);
        return chunks;
    }

    auto isSpace = [&](std::size_t i) { return platform::text::isWhitespace(units[i]); };
    std::size_t start = 0;
    while (start < n && isSpace(start)) ++start;

    // Each chunk is synthesised with its own prosody, so a chunk should end where a sentence
    // ends, else where a clause ends, else at white space or another break character; a
    // sentence or clause end counts only when it keeps at least half the window, so an early
    // "Dr." never makes a short chunk.
    enum Rank { none, anyBreak, clauseEnd, sentenceEnd };
    const auto rankOf = [&](std::size_t j) {
        if (isSpace(j)) return anyBreak;
        if (breakCharacters.count(units[j]) == 0) return none;
        if (sentenceMarks().count(units[j]) != 0 && j + 1 < n && isSpace(j + 1)) return sentenceEnd;
        if (clauseMarks().count(units[j]) != 0) return clauseEnd;
        return anyBreak;
    };
    while (n - start > window) {
        const std::size_t end = start + window;
        std::size_t cut = end;
        Rank best = none;
        // The window's first unit never serves as the cut: that would give a chunk of one unit
        // only because the previous cut left a mark there.
        for (std::size_t j = end - 1; j > start && best != sentenceEnd; --j) {
            Rank rank = rankOf(j);
            if (rank > anyBreak && 2 * (j + 1 - start) < window) rank = anyBreak;
            if (rank > best) {
                best = rank;
                cut = j + 1;
            }
        }
        appendTrimmedChunk(units, start, cut, chunks);
        start = cut;
        while (start < n && isSpace(start)) ++start;
    }
    if (start < n) appendTrimmedChunk(units, start, n, chunks);
    return chunks;
}

}  // namespace coravox
