/*
 * Drives the streaming sliding-window recogniser with silent audio and scripted tokens, with and
 * without boosted terms, and checks what each window reports. A streamed run configures the
 * vocabulary, loads the models, starts, feeds one-second buffers and returns the final transcript
 * together with the drained updates. The runs of a test share one CTC fixture, so its count of
 * encoder calls adds up across them. The remaining tests cover configuring, including a
 * configuration that throws, and which last word is rendered once replacements were applied.
 */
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

// The script emits ids and these texts give them words; the leading U+2581 marks a word start, so
// every piece here is a whole word.
const TokenVocabulary kPieces{{10, "\u2581the"}, {11, "\u2581cat"}, {14, "\u2581vermar"}};

// One second of mono silence: 16000 samples at 16 kHz. The words come from the script, so the
// samples carry no speech.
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

// Takes what is queued and stops at the first empty answer, so it belongs after finish(), when the
// windows have reported.
std::vector<SlidingWindowTranscriptionUpdate> drained(SlidingWindowAsrManager::UpdateStream& stream) {
    std::vector<SlidingWindowTranscriptionUpdate> updates;
    while (auto update = stream.tryNext()) updates.push_back(std::move(*update));
    return updates;
}

// Thirty seconds are three windows, 0-13 s, 9-24 s and 17-30 s: "the" at 0.16 s of the first,
// "vermar" at 1.6 s of the second, nothing in the third.
struct StreamRun {
    std::string transcript;
    std::vector<SlidingWindowTranscriptionUpdate> updates;
};

// Without terms the manager is never configured for boosting, which is different from configuring
// it with terms that match nothing. The script is keyed by window and then by frame: frame 2 at
// 0.08 s each gives 0.16 s, frame 20 gives 1.6 s.
StreamRun runThirtySeconds(const std::optional<std::vector<std::string>>& terms, const CtcModels& ctc) {
    ScriptedAsrSet set(AsrModelVersion::v3, {{1, {{2, emit(10)}}}, {2, {{20, emit(14)}}}}, kPieces);
    SlidingWindowAsrManager manager(SlidingWindowAsrConfig::streaming());
    if (terms) manager.configureVocabularyBoosting(termsOf(*terms), ctc);
    EXPECT_EQ(manager.hasVocabularyBoosting(), terms.has_value());
    manager.loadModels(set.models);
    manager.startStreaming();
    // Taken before the first audio is streamed, so the stream is in hand for the first window's
    // update.
    const auto updates = manager.transcriptionUpdates();
    for (int second = 0; second < 30; ++second) manager.streamAudio(quietSecond());
    // Braces evaluate their items from left to right, so finish() runs before the updates are
    // drained; with the order reversed the last window's update could be missed.
    StreamRun run{manager.finish(), drained(*updates)};
    EXPECT_EQ(run.updates.size(), 3u);
    return run;
}

TEST(SlidingWindowVocabularyTest, EachWindowIsRescoredOnItsOwnAudio) {
    // The CTC evidence cannot tell "vermar" from "velmar", so the boost decides for the term.
    boostingtest::LetterCtcFixture ctc(vocabtest::SyntheticCtcEncoder::always(boostingtest::quietFrames()));

    const StreamRun plain = runThirtySeconds(std::nullopt, ctc.models());
    // The check inside the helper does not stop the test, so the size is asserted again before
    // updates[1] is read.
    ASSERT_EQ(plain.updates.size(), 3u);
    EXPECT_EQ(plain.transcript, "the vermar");
    EXPECT_EQ(plain.updates[1].text, "vermar");
    // Absent lists mean that no vocabulary was configured; the boosted runs below expect a present
    // but empty detected list instead.
    EXPECT_EQ(plain.updates[1].ctcDetectedTerms, std::nullopt);
    EXPECT_EQ(plain.updates[1].ctcAppliedTerms, std::nullopt);

    // This has to be the first run with a vocabulary, because the encoder calls counted further
    // down are those of the whole fixture.
    const StreamRun boosted = runThirtySeconds(std::vector<std::string>{"Velmar"}, ctc.models());
    ASSERT_EQ(boosted.updates.size(), 3u);
    EXPECT_EQ(boosted.transcript, "the Velmar");
    EXPECT_EQ(boosted.updates[0].text, "the");
    EXPECT_EQ(boosted.updates[1].text, "Velmar");
    EXPECT_EQ(boosted.updates[1].ctcAppliedTerms, std::vector<std::string>{"Velmar"});
    EXPECT_EQ(boosted.updates[1].ctcDetectedTerms, std::vector<std::string>{});
    // The words as decoded, timed from the window's first sample (frame 112 of the stream).
    EXPECT_EQ(boosted.updates[1].tokens(), std::vector<std::string>{" vermar"});
    ASSERT_EQ(plain.updates[1].tokenTimings.size(), 1u);
    ASSERT_EQ(boosted.updates[1].tokenTimings.size(), 1u);
    // Boosting shifts the reported time by the window's start: 112 frames of 0.08 s are 8.96 s, so
    // the boosted time is the plain one less 8.96 s.
    EXPECT_NEAR(boosted.updates[1].tokenTimings[0].startTime, plain.updates[1].tokenTimings[0].startTime - 112 * 0.08,
                1e-9);
    // The two windows with words; a window without timings is not rescored.
    EXPECT_EQ(ctc.encoder().calls().size(), 2u);

    // Nothing to replace or detect: the windows keep their text and report empty lists.
    const StreamRun unrelated = runThirtySeconds(std::vector<std::string>{"Quarnel"}, ctc.models());
    ASSERT_EQ(unrelated.updates.size(), 3u);
    EXPECT_EQ(unrelated.transcript, "the vermar");
    EXPECT_EQ(unrelated.updates[1].ctcDetectedTerms, std::vector<std::string>{});
    // With no replacement made the applied terms are absent, while the detected terms are present
    // and empty.
    EXPECT_EQ(unrelated.updates[1].ctcAppliedTerms, std::nullopt);
}

TEST(SlidingWindowVocabularyTest, ConfiguringSaysWhetherTheVocabularyIsLarge) {
    // The two calls pin the limit from both sides: 10 terms are not yet large, 11 are.
    EXPECT_EQ(vocabularyBoostingConfiguredLine(10), "Vocabulary boosting configured with 10 terms (isLargeVocab: false)");
    EXPECT_EQ(vocabularyBoostingConfiguredLine(11), "Vocabulary boosting configured with 11 terms (isLargeVocab: true)");

    boostingtest::LetterCtcFixture ctc(vocabtest::SyntheticCtcEncoder::always(boostingtest::quietFrames()));
    SlidingWindowAsrManager manager(SlidingWindowAsrConfig::streaming());
    // The capture has to exist before the call that logs, or there would be no record to look at.
    platform::ScopedLogCapture capture;
    manager.configureVocabularyBoosting(termsOf({"Velmar", "Quarnel"}), ctc.models());
    ASSERT_FALSE(capture.records().empty());
    EXPECT_EQ(capture.records().back().category, "SlidingWindowASR");
    EXPECT_TRUE(manager.hasVocabularyBoosting());

    // A session that cannot be made passes its error on and leaves the earlier one.
    ctc.removeTokenizer();
    // The same failure is tried on a manager that already has a session, which keeps it, and on a
    // fresh one, which must not end up half configured.
    EXPECT_THROW(manager.configureVocabularyBoosting(termsOf({"Tavrin"}), ctc.models()), CtcTokenizer::Error);
    EXPECT_TRUE(manager.hasVocabularyBoosting());
    SlidingWindowAsrManager fresh(SlidingWindowAsrConfig::streaming());
    EXPECT_THROW(fresh.configureVocabularyBoosting(termsOf({"Tavrin"}), ctc.models()), CtcTokenizer::Error);
    EXPECT_FALSE(fresh.hasVocabularyBoosting());
}

// Only the original, the replacement and the flag matter to the rows below; the other fields stay
// fixed.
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
    // Where the final text is just "x", an expected "Velmar" or "VELMAR" can only have come from a
    // replacement, not from the fallback to the final text. The first row shows that a blank raw
    // text gives no word even when the final text has one.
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
