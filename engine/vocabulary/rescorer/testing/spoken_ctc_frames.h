#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/core/asr_result.h"
#include "engine/vocabulary/ctc/ctc_dp_algorithm.h"
#include "engine/vocabulary/tokenizer/ctc_tokenizer.h"

// Hand-built CTC frames for the rescorer's searches, over a tokenizer of single characters:
//   - columns: "<unk>" 0, the word boundary U+2581 1, "a"–"z" 2–27, "'" 28, "-" 29, the blank 30;
//   - every frame holds the blank at log 0.9 and every other column at log 1e-6, except where a
//     stretch of speech is placed: there each token of the speech's word-initial encoding has a
//     frame of its own at log 0.9 (the blank at log 1e-6), followed by one blank frame;
//   - a word of the recognised transcript is one token timing "▁" + word, timed in frames.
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

}  // namespace coravox::rescorertest
