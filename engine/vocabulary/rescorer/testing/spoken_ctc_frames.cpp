/*
 * Supplies rescorer tests with synthetic CTC frames, word timings, vocabulary terms and a
 * ready-made rescorer, all spelled with one character tokenizer. Because speak() and spokenTerm()
 * both take their ids from characterTokenizer(), a spoken text and a term with the same text use
 * the same columns. Frame numbers are the common clock: wordTimings() turns them into seconds.
 */
#include "engine/vocabulary/rescorer/testing/spoken_ctc_frames.h"

#include <cmath>

#include "engine/vocabulary/tokenizer/bpe_tokenizer.h"

namespace coravox::rescorertest {

namespace {

const float kLikely = std::log(0.9f);
const float kUnlikely = std::log(1e-6f);

}  // namespace

std::shared_ptr<const CtcTokenizer> characterTokenizer() {
    // Built on the first call and then shared by all callers; the initialisation of a local static
    // is thread-safe.
    static const std::shared_ptr<const CtcTokenizer> tokenizer = [] {
        // Letters take ids 2 to 27, between the boundary and the two punctuation marks. With no
        // merges given below, words stay split into single characters.
        BpeTokenizer::Vocabulary vocabulary{{"<unk>", 0}, {"\u2581", 1}, {"'", 28}, {"-", 29}};
        for (char c = 'a'; c <= 'z'; ++c) vocabulary.emplace(std::string(1, c), 2 + (c - 'a'));
        return std::make_shared<const CtcTokenizer>(std::make_shared<const BpeTokenizer>(
            std::move(vocabulary), std::vector<BpeTokenizer::Merge>{}, BpeTokenizer::Vocabulary{}));
    }();
    return tokenizer;
}

std::vector<std::int64_t> characterIds(std::string_view text) { return characterTokenizer()->encode(text); }

SpokenFrames::SpokenFrames(std::size_t frameCount) : frames_(frameCount, std::vector<float>(kSpokenColumns, kUnlikely)) {
    for (auto& row : frames_) row[kSpokenBlank] = kLikely;
}

// Tokens go on every second frame, leaving a blank between them so that CTC does not collapse a
// doubled letter. Four ids from frame 10 fill 10, 12, 14 and 16, and the result 18 is where a next
// word can start. The result can lie beyond the last frame, as setLikely() ignores such frames.
std::size_t SpokenFrames::speak(std::string_view text, std::size_t startFrame) {
    std::size_t frame = startFrame;
    for (const std::int64_t id : characterIds(text)) {
        setLikely(frame, id);
        frame += 2;
    }
    return frame;
}

// The id indexes the row directly, so it must be below kSpokenColumns. A second call on the same
// frame leaves the first token likely too.
void SpokenFrames::setLikely(std::size_t frame, std::int64_t id) {
    if (frame >= frames_.size()) return;
    frames_[frame][kSpokenBlank] = kUnlikely;
    frames_[frame][static_cast<std::size_t>(id)] = kLikely;
}

std::vector<TokenTiming> wordTimings(const std::vector<TimedWord>& words) {
    std::vector<TokenTiming> timings;
    // Each word becomes a single timing whose text starts with the boundary mark, however many
    // characters it has.
    for (const TimedWord& word : words) {
        timings.push_back({"\u2581" + word.word, 0, static_cast<double>(word.startFrame) * kSpokenFrameDuration,
                           static_cast<double>(word.endFrame) * kSpokenFrameDuration, 1.0f});
    }
    return timings;
}

std::string transcriptOf(const std::vector<TimedWord>& words) {
    std::string text;
    for (const TimedWord& word : words) {
        if (!text.empty()) text += ' ';
        text += word.word;
    }
    return text;
}

CustomVocabularyTerm spokenTerm(std::string text, std::optional<std::vector<std::string>> aliases,
                                std::optional<float> minSimilarity) {
    // The ids have to be taken before the text is moved into the term below.
    std::vector<std::int64_t> ids = characterIds(text);
    return CustomVocabularyTerm(std::move(text), std::nullopt, std::move(aliases), std::nullopt, std::move(ids),
                                minSimilarity);
}

CustomVocabularyContext spokenVocabulary(std::vector<CustomVocabularyTerm> terms) {
    CustomVocabularyContext vocabulary;
    vocabulary.terms = std::move(terms);
    vocabulary.minTermLength = 3;
    return vocabulary;
}

VocabularyRescorer spokenRescorer(CustomVocabularyContext vocabulary, SpokenRescorerOptions options) {
    std::optional<BKTree> tree;
    // Must happen before the vocabulary is moved into the rescorer. The tree's presence is
    // separate from useBKTree, so a test can ask for the tree search without supplying a tree.
    if (options.withTree) tree.emplace(vocabulary.terms);
    VocabularyRescorer::Config config(true, 3, 1, 2.0f, options.rescueMinSimilarity,
                                      options.rescueMultiWordMinSimilarity, options.spotterRescue);
    // The spotter gets a default-constructed model set, so no model is loaded here.
    return VocabularyRescorer{AppLogger("VocabularyRescorer"),
                              CtcKeywordSpotter(CtcModels{}, kSpokenBlank),
                              std::move(vocabulary),
                              characterTokenizer(),
                              options.debugMode,
                              options.useBKTree,
                              std::move(tree),
                              3,
                              std::move(config)};
}

}  // namespace coravox::rescorertest
