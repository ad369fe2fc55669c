#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/paragraph_splitter.h"
#include "core/wire/transcript_segment.h"

namespace velmar {

// Joins the timed pieces of a final transcript into Czech sentences: at each
// seam it decides between going on, a new sentence and a comma before a
// conjunction, keeps the capitals of dictionary terms, acronyms and names,
// and tidies spacing, punctuation, quotes, hesitations, stutters, spoken
// self-corrections and capitals.
namespace SentenceAssembler {

// A piece that starts with a capital after at least this pause starts a new sentence.
inline constexpr double sentencePause = 1.0;

// The pieces joined and tidied. `protectedTerms` are the dictionary's terms,
// whose capitals (also in inflected forms) are kept.
std::string assemble(const std::vector<TranscriptSegment>& segments, const std::vector<std::string>& protectedTerms,
                     double pause, bool terminalPunctuation);

// The same joining cut into sentences, each with the pause before it; the
// texts are not tidied.
std::vector<ParagraphSentence> sentences(const std::vector<TranscriptSegment>& segments,
                                         const std::vector<std::string>& protectedTerms, double pause);

// The clean-up of a finished text. With `terminalPunctuation` a text of more
// than two words that ends in a letter, a number, "“" or ")" gets a period.
std::string tidy(std::string_view text, const std::vector<std::string>& protectedTerms, bool terminalPunctuation);

// Builds ahead of the first call what every call with these protected terms
// reuses: the keys made of the terms and the compiled patterns of `tidy`.
void prepare(const std::vector<std::string>& protectedTerms);

// Only the keys made of the terms.
void prepareProtectedTerms(const std::vector<std::string>& protectedTerms);

// A pattern of `tidy` with the cheap test that lets the step skip a text:
// whenever the pattern finds something in a text, the test holds for it.
struct GuardedPattern {
    std::string_view pattern;
    bool (*mayMatch)(std::u16string_view text);
};
std::span<const GuardedPattern> tidyGuards();

}  // namespace SentenceAssembler
}  // namespace velmar
