#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/asr/manager/testing/scripted_asr_manager.h"
#include "engine/asr/windows/sliding_window_asr_manager.h"
#include "engine/foundation/audio/audio_converter.h"
#include "engine/vocabulary/rescorer/testing/letter_ctc_fixture.h"
#include "platform/log/capture_log_sink.h"

namespace coravox::slidingvocabtest {
namespace {

using asrtest::emit;
using asrtest::ScriptedAsrSet;
using Result = VocabularyRescorer::RescoringResult;

const TokenVocabulary kPieces{{10, "\u2581the"}, {11, "\u2581cat"}, {14, "\u2581vermar"}};

platform::PcmBuffer quietSecond() {
    auto buffer = platform::PcmBuffer::make(*AudioConverter::monoFloatFormat(16000), 16000);
    buffer->setFrameLength(16000);
    std::fill_n(buffer->floatChannelData(0), 16000, 0.0f);
    return std::move(*buffer);
}

CustomVocabularyContext termsOf(std::vector<std::string> texts) {
    CustomVocabularyContext vocabulary;
    for (auto& text : texts) vocabulary.terms.emplace_back(std::move(text));
    return vocabulary;
}

std::vector<SlidingWindowTranscriptionUpdate> drained(SlidingWindowAsrManager::UpdateStream& stream) {
    std::vector<SlidingWindowTranscriptionUpdate> updates;
    while (auto update = stream.tryNext()) updates.push_back(std::move(*update));
    return updates;
}

// Five seconds are one flush window: "the" at 0.16 s and "vermar" at 1.6 s of it.
struct WindowRun {
    std::string transcript;
    SlidingWindowTranscriptionUpdate update;
};

WindowRun runFiveSeconds(const std::optional<std::vector<std::string>>& terms, const CtcModels& ctc) {
    ScriptedAsrSet set(AsrModelVersion::v3, {{1, {{2, emit(10)}, {20, emit(14)}}}}, kPieces);
    SlidingWindowAsrManager manager(SlidingWindowAsrConfig::streaming());
    if (terms) manager.configureVocabularyBoosting(termsOf(*terms), ctc);
    EXPECT_EQ(manager.hasVocabularyBoosting(), terms.has_value());
    manager.loadModels(set.models);
    manager.startStreaming();
    const auto updates = manager.transcriptionUpdates();
    for (int second = 0; second < 5; ++second) manager.streamAudio(quietSecond());
    WindowRun run{manager.finish(), {}};
    const auto received = drained(*updates);
    EXPECT_EQ(received.size(), 1u);
    if (!received.empty()) run.update = received.front();
    return run;
}

TEST(SlidingWindowVocabularyTest, EachWindowIsRescoredOnItsOwnAudio) {
    // The CTC evidence cannot tell "vermar" from "velmar", so the boost decides for the term.
    boostingtest::LetterCtcFixture ctc(vocabtest::SyntheticCtcEncoder::always(boostingtest::quietFrames()));

    const WindowRun plain = runFiveSeconds(std::nullopt, ctc.models());
    EXPECT_EQ(plain.transcript, "the vermar");
    EXPECT_EQ(plain.update.text, "the vermar");
    EXPECT_EQ(plain.update.ctcDetectedTerms, std::nullopt);
    EXPECT_EQ(plain.update.ctcAppliedTerms, std::nullopt);

    const WindowRun boosted = runFiveSeconds(std::vector<std::string>{"Velmar"}, ctc.models());
    EXPECT_EQ(boosted.transcript, "the Velmar");
    EXPECT_EQ(boosted.update.text, "the Velmar");
    EXPECT_EQ(boosted.update.ctcAppliedTerms, std::vector<std::string>{"Velmar"});
    EXPECT_EQ(boosted.update.ctcDetectedTerms, std::vector<std::string>{});
    // The timings are the window's own, and the words as decoded.
    ASSERT_EQ(boosted.update.tokenTimings.size(), 2u);
    EXPECT_EQ(boosted.update.tokens(), (std::vector<std::string>{" the", " vermar"}));
    EXPECT_NEAR(boosted.update.tokenTimings[1].startTime, 20 * 0.08, 1e-9);
    EXPECT_EQ(ctc.encoder().calls().size(), 1u);

    // Nothing to replace or detect: the window keeps its text and reports empty lists.
    const WindowRun unrelated = runFiveSeconds(std::vector<std::string>{"Quarnel"}, ctc.models());
    EXPECT_EQ(unrelated.transcript, "the vermar");
    EXPECT_EQ(unrelated.update.ctcDetectedTerms, std::vector<std::string>{});
    EXPECT_EQ(unrelated.update.ctcAppliedTerms, std::nullopt);
}

TEST(SlidingWindowVocabularyTest, ConfiguringLogsWhetherTheVocabularyIsLarge) {
    boostingtest::LetterCtcFixture ctc(vocabtest::SyntheticCtcEncoder::always(boostingtest::quietFrames()));
    for (const std::size_t count : {std::size_t{10}, std::size_t{11}}) {
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < count; ++i) texts.push_back("term" + std::string(1, static_cast<char>('a' + i)));
        SlidingWindowAsrManager manager(SlidingWindowAsrConfig::streaming());
        platform::ScopedLogCapture capture;
        manager.configureVocabularyBoosting(termsOf(texts), ctc.models());
        const std::string expected = "Vocabulary boosting configured with " + std::to_string(count) +
                                     " terms (isLargeVocab: " + (count >= 11 ? "true" : "false") + ")";
        EXPECT_EQ(capture.messages().back(), expected);
    }
    // A session that cannot be made passes its error on and leaves none behind.
    ctc.removeTokenizer();
    SlidingWindowAsrManager manager(SlidingWindowAsrConfig::streaming());
    EXPECT_THROW(manager.configureVocabularyBoosting(termsOf({"Velmar"}), ctc.models()), CtcTokenizer::Error);
    EXPECT_FALSE(manager.hasVocabularyBoosting());
}

Result applied(std::string original, std::optional<std::string> replacement, bool shouldReplace = true) {
    return Result{std::move(original), 0.0f, std::move(replacement), std::nullopt, shouldReplace, ""};
}

TEST(SlidingWindowVocabularyTest, TheRenderedLastWordFollowsTheLastReplacementOfThatWord) {
    struct Row {
        const char* name;
        std::string raw;
        std::string final;
        std::vector<Result> applied;
        std::optional<std::string> word;
    };
    const Row rows[] = {
        {"no words", "  ", "anything", {}, std::nullopt},
        {"no replacements: the final text's last word", "the vermar", "the Vermar.", {}, "Vermar."},
        {"the replacement of that word", "the vermar", "the Velmar", {applied("vermar", "Velmar")}, "Velmar"},
        {"compared lower-cased and trimmed", "the Vermar,", "x", {applied("\u00abvermar\u00bb", "Velmar")}, "Velmar"},
        {"the last matching one wins",
         "the vermar",
         "x",
         {applied("vermar", "Velmar"), applied("vermar", "VELMAR")},
         "VELMAR"},
        {"refused ones are skipped", "the vermar", "x y", {applied("vermar", "Velmar", false)}, "y"},
        {"an empty replacement falls back", "the vermar", "the end", {applied("vermar", "")}, "end"},
        {"other words fall back", "the vermar", "", {applied("cat", "Quarnel")}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(renderedLastWord(row.raw, row.final, row.applied), row.word);
    }
}

}  // namespace
}  // namespace coravox::slidingvocabtest
