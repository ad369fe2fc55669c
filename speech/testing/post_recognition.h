#pragma once

// A recognised dictation as the polish engines get it in the app: the recogniser's text as one
// segment, its sentences assembled, joined and tidied, the fast polish with the shipped language
// pack (every canonical protected) and the style's paragraphs.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/czech_language_pack.h"
#include "core/text/fast_polish_engine.h"
#include "core/text/paragraph_splitter.h"
#include "core/text/sentence_assembler.h"

namespace velmar::speechtest {

inline const std::vector<DictionaryEntry>& shippedPack() {
    static const auto* entries = new std::vector<DictionaryEntry>(CzechLanguagePack::bundled().entries());
    return *entries;
}

inline std::string afterRecognition(std::string_view recognised, std::string_view styleID = "clean") {
    std::vector<std::string> terms;
    for (const auto& entry : shippedPack()) terms.push_back(entry.canonical);
    const std::vector<TranscriptSegment> segments{TranscriptSegment{std::string(recognised), 0, 0}};
    const std::vector<ParagraphSentence> sentences =
        SentenceAssembler::sentences(segments, terms, SentenceAssembler::sentencePause);
    std::string joined;
    for (const auto& sentence : sentences) joined += (joined.empty() ? "" : " ") + sentence.text;
    const std::string tidied = SentenceAssembler::tidy(joined, terms, true);
    const FastPolishEngine engine(NormalizationOptions{}, {}, true, true, {}, std::chrono::system_clock::now(),
                                  [] { return std::optional<std::string>(); }, "Europe/Prague");
    return ParagraphSplitter::apply(engine.polish(tidied, shippedPack()).text, sentences, paragraphModeFor(styleID));
}

}  // namespace velmar::speechtest
