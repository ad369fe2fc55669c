#pragma once

// A recognised dictation through the stages the app runs after recognition: its sentences
// assembled, joined and tidied, the fast polish with the given dictionary entries (every
// canonical protected, as the app protects them) and the style's paragraphs.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/czech_language_pack.h"
#include "core/text/fast_polish_engine.h"
#include "core/text/paragraph_splitter.h"
#include "core/text/sentence_assembler.h"

namespace velmar::texttest {

// The shipped language pack's entries, read once.
inline const std::vector<DictionaryEntry>& shippedPack() {
    static const auto* entries = new std::vector<DictionaryEntry>(CzechLanguagePack::bundled().entries());
    return *entries;
}

inline std::string afterRecognition(const std::vector<TranscriptSegment>& segments,
                                    const std::vector<DictionaryEntry>& entries, std::string_view styleID) {
    std::vector<std::string> terms;
    for (const auto& entry : entries) terms.push_back(entry.canonical);
    const std::vector<ParagraphSentence> sentences =
        SentenceAssembler::sentences(segments, terms, SentenceAssembler::sentencePause);
    std::string joined;
    for (const auto& sentence : sentences) joined += (joined.empty() ? "" : " ") + sentence.text;
    const std::string tidied = SentenceAssembler::tidy(joined, terms, true);
    const FastPolishEngine engine(NormalizationOptions{}, {}, true, true, {}, std::chrono::system_clock::now(),
                                  [] { return std::optional<std::string>(); }, "Europe/Prague");
    return ParagraphSplitter::apply(engine.polish(tidied, entries).text, sentences, paragraphModeFor(styleID));
}

}  // namespace velmar::texttest
