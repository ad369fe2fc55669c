#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/hub/download/file_download.h"
#include "engine/vocabulary/ctc/ctc_keyword_spotter.h"
#include "engine/vocabulary/terms/custom_vocabulary.h"
#include "engine/vocabulary/tokenizer/ctc_tokenizer.h"

namespace coravox {

// Corrects a finished transcript towards a custom vocabulary with a CTC keyword spotter: every
// term heard with enough confidence that the transcript lacks is written in place of the words
// most like it or, when none are alike, where in the word sequence it was heard. Immutable.
struct CanaryKeywordBooster {
    struct Result {
        std::string text;
        std::vector<std::string> detected;  // display texts at or above minScore, ascending
        std::vector<std::string> applied;   // display texts written, in that order

        friend bool operator==(const Result&, const Result&) = default;
    };

    CtcKeywordSpotter spotter;
    std::shared_ptr<const CtcTokenizer> tokenizer;
    float minScore;
    float minSimilarity;
    float maxSimilarity;  // from here a window is taken as the term already written
    bool insertOnMiss;
    float insertScoreFloor;

    CanaryKeywordBooster(CtcKeywordSpotter spotter, std::shared_ptr<const CtcTokenizer> tokenizer, float minScore,
                         float minSimilarity, float maxSimilarity, bool insertOnMiss, float insertScoreFloor);

    // The 110M CTC models of the default cache and their tokenizer, blank 1024, maxSimilarity
    // 0.97. Load errors pass on.
    static CanaryKeywordBooster load(float minScore, float minSimilarity, bool insertOnMiss, float insertScoreFloor,
                                     const ModelHub::TransferContext& context = {});

    // Only the spotter's errors are thrown.
    Result boost(std::string_view transcript, std::span<const float> audioSamples,
                 const CustomVocabularyContext& vocabulary) const;

    // Terms without CTC ids get the tokenizer's; everything else stays as it is.
    CustomVocabularyContext prepareVocabulary(const CustomVocabularyContext& vocabulary) const;
};

}  // namespace coravox
