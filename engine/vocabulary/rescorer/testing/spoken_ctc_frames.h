#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/core/asr_result.h"
#include "engine/vocabulary/ctc/ctc_dp_algorithm.h"
#include "engine/vocabulary/rescorer/vocabulary_rescorer.h"
#include "engine/vocabulary/terms/custom_vocabulary.h"
#include "engine/vocabulary/tokenizer/ctc_tokenizer.h"

// Hand-built CTC frames for the rescorer's searches, over a tokenizer of single characters:
//   - columns: "<unk>" 0, the word boundary U+2581 1, "a"–"z" 2–27, "'" 28, "-" 29, the blank 30;
//   - every frame holds the blank at log 0.9 and every other column at log 1e-6, except where a
//     stretch of speech is placed: there each token of the speech's word-initial encoding has a
//     frame of its own at log 0.9 (the blank at log 1e-6), followed by one blank frame;
//   - a word of the recognised transcript is one token timing "▁" + word, timed in frames;
//   - the rescorer over them holds that tokenizer and a spotter without models (it spots in
//     given frames only).
namespace coravox::rescorertest {

inline constexpr std::int64_t kSpokenBlank = 30;
inline constexpr std::size_t kSpokenColumns = 31;
inline constexpr double kSpokenFrameDuration = 0.04;

// The character tokenizer of the frames; the same instance every time.
std::shared_ptr<const CtcTokenizer> characterTokenizer();
// Its word-initial encoding of a text.
std::vector<std::int64_t> characterIds(std::string_view text);

class SpokenFrames {
public:
    explicit SpokenFrames(std::size_t frameCount);

    // The tokens of `text` from `startFrame` on, two frames per token; returns the frame after
    // the last one used.
    std::size_t speak(std::string_view text, std::size_t startFrame);
    // Makes `id` likely (log 0.9) on one frame, and the blank unlikely there.
    void setLikely(std::size_t frame, std::int64_t id);

    const LogProbFrames& frames() const { return frames_; }

private:
    LogProbFrames frames_;
};

// One recognised word and the frames it covers, [startFrame, endFrame).
struct TimedWord {
    std::string word;
    std::size_t startFrame = 0;
    std::size_t endFrame = 0;
};

// One token timing per word: "▁" + word, timed by its frames.
std::vector<TokenTiming> wordTimings(const std::vector<TimedWord>& words);
// The words joined by single spaces.
std::string transcriptOf(const std::vector<TimedWord>& words);

// A term whose CTC ids are the character tokenizer's encoding of its text.
CustomVocabularyTerm spokenTerm(std::string text, std::optional<std::vector<std::string>> aliases = std::nullopt,
                                std::optional<float> minSimilarity = std::nullopt);
// The terms with the context's default thresholds and a minimum term length of 3.
CustomVocabularyContext spokenVocabulary(std::vector<CustomVocabularyTerm> terms);

struct SpokenRescorerOptions {
    bool debugMode = false;
    bool useBKTree = false;  // the word-centric search
    bool withTree = false;   // and a BK-tree of the terms for it
    bool spotterRescue = true;
    float rescueMinSimilarity = 0;
    float rescueMultiWordMinSimilarity = 0;
};

// A rescorer over the character tokenizer, with the spotter's blank at kSpokenBlank and the
// default tuning (no taper) otherwise.
VocabularyRescorer spokenRescorer(CustomVocabularyContext vocabulary, SpokenRescorerOptions options = {});

}  // namespace coravox::rescorertest
