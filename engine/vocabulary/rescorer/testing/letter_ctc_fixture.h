#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/vocabulary/ctc/ctc_dp_algorithm.h"
#include "engine/vocabulary/ctc/ctc_models.h"
#include "engine/vocabulary/testing/synthetic_ctc_models.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/temp_dir.h"

// A CTC model of letters for boosting tests: "<unk>" is 0, the word boundary "▁" 1 and "a" to
// "z" 2 to 27; the blank is 28, the last of 29 columns. The tokenizer file spells every word as
// the boundary and its letters, lower-cased. The encoder stand-in gives 375 frames a full 15 s
// chunk (25 a second, 0.04 s each), trimmed by the spotter to the audio it is handed:
//   - `quietFrames`: the blank at 0, every token at -30 (e^-30), so no term is spotted and the
//     CTC comparison of two spellings of the same length comes down to the boost;
//   - `spokenFrames`: the same, with the letters of a word made likely (log 0.9) frame by
//     frame from a start frame on, so the spotter hears it there.
namespace coravox::boostingtest {

inline constexpr std::int64_t kLetterBlank = 28;
inline constexpr std::size_t kLetterColumns = 29;
inline constexpr std::size_t kFramesPerChunk = 375;
inline constexpr double kLetterFrameSeconds = 0.04;

// The word-initial ids of a word: the boundary, then each letter.
std::vector<std::int64_t> letterIds(std::string_view word);
CtcModels::Vocabulary letterVocabulary();
std::string letterTokenizerJson();

LogProbFrames quietFrames(std::size_t count = kFramesPerChunk);
// `word` spoken from frame `start` on, one token a frame (the boundary first).
void speak(LogProbFrames& frames, std::string_view word, std::size_t start);

// The letter tokenizer in the 110M model's default cache folder under a temporary data folder
// (XDG_DATA_HOME points there while the fixture lives), and the two model stand-ins.
class LetterCtcFixture {
public:
    explicit LetterCtcFixture(vocabtest::SyntheticCtcEncoder::Script script);

    const std::filesystem::path& dataFolder() const { return temp_.path(); }
    std::filesystem::path tokenizerFolder() const;
    // Takes the tokenizer file away, for failures of its load.
    void removeTokenizer() const;

    CtcModels models() const;
    const vocabtest::SyntheticCtcEncoder& encoder() const { return encoder_; }

private:
    testsupport::TempDir temp_;
    testsupport::ScopedEnvironmentVariable dataHome_;
    vocabtest::SyntheticCtcMel mel_;
    vocabtest::SyntheticCtcEncoder encoder_;
};

}  // namespace coravox::boostingtest
