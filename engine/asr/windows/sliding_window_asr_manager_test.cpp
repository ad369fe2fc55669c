/*
 * Drives SlidingWindowAsrManager and its configuration with scripted models, so a test decides
 * which tokens are heard and then checks which audio windows were cut and how their texts were
 * joined. The streaming tests load the scripted models, start, take an update stream where updates
 * matter, queue audio and call finish(). Because finish() waits for the recognition task, counters
 * and recorded inputs are complete when they are read after it. The earlier tests script tokens by
 * pass number and window frame. The last ones write the global frame into the audio level, so
 * overlapping windows hear a word at the same place and the seam between them can be examined.
 */
#include <cmath>
#include <functional>
#include <iterator>
#include <sstream>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/asr/windows/sliding_window_asr_manager.h"
#include "engine/asr/manager/testing/scripted_asr_manager.h"
#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/audio/audio_converter.h"

namespace coravox {
namespace {

using asrtest::emit;
using asrtest::PassScript;
using asrtest::ScriptedAsrSet;
using Kind = SlidingWindowAsrError::Kind;

// Samples in one second at 16 kHz. With encoder frames of 1280 samples a second is 12.5 frames, so
// a window that starts on an odd second starts in the middle of a frame.
constexpr std::int64_t kSecond = 16000;

const TokenVocabulary kVocabulary{{10, "\u2581the"}, {11, "\u2581cat"}, {12, "\u2581sat"}, {13, "\u2581on"}};

// Level of the audio in second s: it tells which second a window begins with.
float levelOf(std::int64_t second) { return 0.01f * static_cast<float>(second + 1); }

// One second of 16 kHz mono float audio at that second's level.
platform::PcmBuffer secondOfAudio(std::int64_t second) {
    auto buffer = platform::PcmBuffer::make(*AudioConverter::monoFloatFormat(16000), kSecond);
    buffer->setFrameLength(kSecond);
    std::fill_n(buffer->floatChannelData(0), kSecond, levelOf(second));
    // The explicit move is needed because *buffer is not a local variable's name, so a plain
    // return would not move it out of its holder.
    return std::move(*buffer);
}

// Each call begins again at second 0, so the levels of a second call repeat those of the first.
// Tests that call it twice must identify windows by pass number, not by level.
void streamSeconds(SlidingWindowAsrManager& manager, std::int64_t seconds) {
    for (std::int64_t s = 0; s < seconds; ++s) manager.streamAudio(secondOfAudio(s));
}

// Takes what is already queued and does not wait for more. Call it after finish(), when no window
// is still being decoded; a test that needs an update while the stream runs uses next().
std::vector<SlidingWindowTranscriptionUpdate> drain(SlidingWindowAsrManager::UpdateStream& stream) {
    std::vector<SlidingWindowTranscriptionUpdate> updates;
    while (auto update = stream.tryNext()) updates.push_back(std::move(*update));
    return updates;
}

// Other exception types pass through to the test. When nothing is thrown the failure is recorded
// first, and bufferOverflow is only a value to return, chosen from the kinds no caller expects.
Kind errorKind(const std::function<void()>& call) {
    try {
        call();
    } catch (const SlidingWindowAsrError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no SlidingWindowAsrError";
    return Kind::bufferOverflow;
}

TEST(SlidingWindowAsrConfig, PresetsAndDerivedSamples) {
    const auto& streaming = SlidingWindowAsrConfig::streaming();
    EXPECT_EQ(streaming.hypothesisChunkSeconds, 1.0);
    EXPECT_EQ(streaming.confirmationThreshold, 0.8);
    EXPECT_EQ(SlidingWindowAsrConfig::defaultConfig().confirmationThreshold, 0.85);
    EXPECT_EQ(streaming.chunkSamples(), 176000);
    EXPECT_EQ(streaming.windowSamples(), 240000);
    // The hypothesis length is half of a 1 s chunk, but stays at 1.0 for a 4 s chunk, where half
    // would be 2.0.
    EXPECT_EQ(SlidingWindowAsrConfig::custom(1.0, 0.7).hypothesisChunkSeconds, 0.5);
    EXPECT_EQ(SlidingWindowAsrConfig::custom(4.0, 0.7).hypothesisChunkSeconds, 1.0);
    // Truncation toward zero.
    EXPECT_EQ(SlidingWindowAsrConfig::custom(0.99999, 0.7).chunkSamples(), 15999);

    TdtConfig tdt;
    tdt.blankId = 1024;
    // applying() returns a changed copy. The shared streaming() preset must keep the default
    // decoder settings, which is checked two lines below; otherwise one caller's tuning would
    // reach every other user of the preset.
    const auto tuned = streaming.applying(std::optional(tdt));
    EXPECT_EQ(tuned.asrConfig().tdtConfig().blankId, 1024);
    EXPECT_EQ(streaming.asrConfig().tdtConfig(), TdtConfig::defaultConfig());
    EXPECT_TRUE(streaming.asrConfig().streamingEnabled());
}

TEST(SlidingWindowAsrConfig, ValidationRefusesWindowsThatCannotBeScheduled) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double chunk, left, right;
        std::optional<std::string> refusal;  // a part of the message; none: accepted
    };
    // The rows sit on both sides of each limit. 11 + 2 + 2 s is exactly the 240000 samples
    // allowed, and 1/16000 s is exactly one sample, so both pass; half a sample does not. The
    // 1e300 row has a sample count no 64-bit integer can hold, yet must still be refused as too
    // long. NaN needs a check of its own, since a comparison such as "less than zero" is false for
    // it.
    const std::vector<Case> cases{
        {11.0, 2.0, 2.0, std::nullopt},
        {1.0 / 16000, 0.0, 0.0, std::nullopt},
        {12.0, 2.0, 2.0, "= 16.0s (256000 samples) exceeds the model's maximum input of 15.0s (240000 samples at 16 kHz)"},
        {11.0, 2.0, 2.5, "= 15.5s (248000 samples)"},
        {1e300, 2.0, 2.0, "exceeds the model's maximum input"},
        {0.0, 2.0, 2.0, "less than one sample"},
        {0.5 / 16000, 2.0, 2.0, "less than one sample"},
        {-1.0, 2.0, 2.0, "must be finite and not negative"},
        {11.0, -0.5, 2.0, "must be finite and not negative"},
        {std::nan(""), 2.0, 2.0, "must be finite and not negative"},
        {inf, 2.0, 2.0, "must be finite and not negative"},
        {11.0, 2.0, -inf, "must be finite and not negative"},
    };
    for (const auto& c : cases) {
        // Only the three durations vary. The remaining arguments stay fixed and valid, so a
        // refusal can come only from the durations.
        const SlidingWindowAsrConfig config(c.chunk, 1.0, c.left, c.right, 10.0, 0.8, std::nullopt, std::nullopt);
        if (!c.refusal) {
            EXPECT_NO_THROW(config.validate()) << c.chunk;
            continue;
        }
        try {
            config.validate();
            ADD_FAILURE() << "accepted chunk " << c.chunk << " left " << c.left << " right " << c.right;
        } catch (const SlidingWindowAsrError& error) {
            EXPECT_EQ(error.kind(), Kind::invalidConfiguration);
            // The fixed prefix and the row's own part are checked apart, because the full message
            // holds more text than the table repeats.
            EXPECT_TRUE(error.errorDescription().starts_with("Invalid configuration: ")) << error.what();
            EXPECT_NE(error.errorDescription().find(*c.refusal), std::string::npos) << error.what();
        }
    }
}

TEST(SlidingWindowAsrManager, StartIsRefusedWithoutValidConfigurationOrModels) {
    // This manager has no models either, so the expected kind also fixes the order of the checks:
    // the configuration is judged before the models are looked for.
    SlidingWindowAsrManager zeroChunk(SlidingWindowAsrConfig(0.0, 1.0, 2.0, 2.0, 10.0, 0.8, std::nullopt, std::nullopt));
    EXPECT_EQ(errorKind([&] { zeroChunk.startStreaming(); }), Kind::invalidConfiguration);

    SlidingWindowAsrManager unloaded(SlidingWindowAsrConfig::streaming());
    // Missing models are reported as ASRError, not SlidingWindowAsrError, so errorKind() cannot be
    // used here.
    try {
        unloaded.startStreaming();
        ADD_FAILURE() << "started without models";
    } catch (const ASRError& error) {
        EXPECT_EQ(error.kind(), ASRError::Kind::notInitialized);
    }
}

// Window i's answer: `id` at window frame 2 with probability `p`.
PassScript oneTokenPerWindow(const std::vector<std::pair<std::int64_t, float>>& tokens) {
    // Passes are numbered from 1, hence i + 1: the first list entry answers the first window. A
    // pass beyond the list has no entry and so adds no word.
    PassScript script;
    for (std::size_t i = 0; i < tokens.size(); ++i) script[i + 1] = {{2, emit(tokens[i].first, tokens[i].second)}};
    return script;
}

TEST(SlidingWindowAsrManager, ThirtySecondsGiveTheWindowsOfTheSchedule) {
    // The probabilities are chosen around the preset's threshold of 0.8: 0.95 confirms the first
    // and third windows, while 0.3 leaves the second unconfirmed. Its word must still appear in
    // the final text.
    ScriptedAsrSet set(AsrModelVersion::v3, oneTokenPerWindow({{10, 0.95f}, {11, 0.3f}, {12, 0.95f}}), kVocabulary);
    SlidingWindowAsrManager manager(SlidingWindowAsrConfig::streaming());
    manager.loadModels(set.models);
    manager.startStreaming(AudioSource::system);
    EXPECT_EQ(manager.source(), AudioSource::system);
    // Two streams are taken on purpose, both before audio is queued, so that no window can end
    // before the second one is in place.
    const auto ignored = manager.transcriptionUpdates();
    const auto updates = manager.transcriptionUpdates();
    streamSeconds(manager, 30);
    EXPECT_EQ(manager.finish(), "the cat sat");

    // 0-13 s (padded to whole encoder frames), 9-24 s, and the flush 17-30 s.
    struct Window {
        std::int64_t firstSecond, samples, validLength;
    };
    // A chunk of 11 s with 2 s on each side gives these bounds. The first window has no left
    // context and covers 0 to 13 s; the second chunk is 11 to 22 s, so its window is 9 to 24 s. 13
    // s is 162.5 encoder frames, so the first length is rounded up to 163 * 1280 = 208640. 15 s is
    // also a half frame, but already fills the model input. The flush window keeps its true
    // 208000.
    const std::vector<Window> expected{{0, 13 * kSecond, 163 * 1280}, {9, 15 * kSecond, 15 * kSecond},
                                       {17, 13 * kSecond, 13 * kSecond}};
    const auto inputs = set.preprocessorInputs->inputs();
    // Stops the test on a mismatch, since the loop below indexes both lists by the same i.
    ASSERT_EQ(inputs.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& signal = inputs[i].audioSignal;
        const auto& w = expected[i];
        ASSERT_EQ(signal.size(), 240000u);
        EXPECT_FLOAT_EQ(signal[0], levelOf(w.firstSecond)) << i;
        // The last real sample tells where the window ends: for the second window 9 + 15 - 1 =
        // second 23, level 0.24. Together with the first sample it pins both bounds, and the zero
        // after it shows that padding starts right there.
        EXPECT_FLOAT_EQ(signal[w.samples - 1], levelOf(w.firstSecond + w.samples / kSecond - 1)) << i;
        if (w.samples < 240000) {
            EXPECT_EQ(signal[w.samples], 0.0f) << i;
        }
        EXPECT_EQ(inputs[i].scalars.at("audio_length"), static_cast<double>(w.validLength)) << i;
    }

    // The first reader's stream was replaced before any window.
    EXPECT_TRUE(drain(*ignored).empty());
    EXPECT_TRUE(ignored->isFinished());
    const auto received = drain(*updates);
    ASSERT_EQ(received.size(), 3u);
    const std::vector<std::pair<std::string, bool>> perWindow{{"the", true}, {"cat", false}, {"sat", true}};
    for (std::size_t i = 0; i < received.size(); ++i) {
        EXPECT_EQ(received[i].text, perWindow[i].first);
        EXPECT_EQ(received[i].isConfirmed, perWindow[i].second) << i;
        EXPECT_EQ(received[i].tokenIds, (std::vector<std::int64_t>{10 + static_cast<std::int64_t>(i)}));
        // The timings carry the pieces with the word marker as a blank.
        EXPECT_EQ(received[i].tokens(), (std::vector<std::string>{" " + perWindow[i].first}));
    }
    EXPECT_NEAR(received[1].confidence, 0.3f, 1e-6);
    // A confirmed window with nothing volatile leaves the confirmed text; the next confirmed one
    // promotes the volatile text with one blank.
    EXPECT_EQ(manager.confirmedTranscript(), "the cat");
    EXPECT_EQ(manager.volatileTranscript(), "sat");
    // finish() leaves the update stream open.
    EXPECT_FALSE(updates->isFinished());
}

TEST(SlidingWindowAsrManager, ShortAudioIsOneFlushWindowAndNoAudioIsEmpty) {
    ScriptedAsrSet set(AsrModelVersion::v3, oneTokenPerWindow({{13, 0.9f}}), kVocabulary);
    SlidingWindowAsrManager manager(SlidingWindowAsrConfig::streaming());
    manager.loadModels(set.models);
    manager.startStreaming();
    // 5 s is less than the 13 s at which a first window falls due, so nothing is decoded until
    // finish() flushes the rest.
    streamSeconds(manager, 5);
    EXPECT_EQ(manager.finish(), "on");
    const auto inputs = set.preprocessorInputs->inputs();
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_FLOAT_EQ(inputs[0].audioSignal[0], levelOf(0));
    EXPECT_EQ(inputs[0].audioSignal[5 * kSecond], 0.0f);
    // Below the confirmation context: volatile.
    EXPECT_EQ(manager.confirmedTranscript(), "");
    EXPECT_EQ(manager.volatileTranscript(), "on");

    ScriptedAsrSet silent(AsrModelVersion::v3, {}, kVocabulary);
    SlidingWindowAsrManager empty(SlidingWindowAsrConfig::streaming());
    empty.loadModels(silent.models);
    empty.startStreaming();
    // A stream without audio ends with an empty transcript, not an error, and the model is not run
    // at all.
    EXPECT_EQ(empty.finish(), "");
    EXPECT_EQ(silent.passes(), 0u);
}

TEST(SlidingWindowAsrManager, FailedWindowsAreCountedAndReported) {
    struct Case {
        std::string name;
        std::set<std::size_t> failingPasses;
        std::optional<std::string> text;  // none: finish() throws
    };
    const std::vector<Case> cases{
        {"one of three fails", {2}, "the sat"},
        {"all fail", {1, 2, 3}, std::nullopt},
    };
    for (const auto& c : cases) {
        ScriptedAsrSet set(AsrModelVersion::v3, oneTokenPerWindow({{10, 0.9f}, {11, 0.9f}, {12, 0.9f}}), kVocabulary);
        // The joint reads the number of recorded preprocessor inputs to learn which window is
        // being decoded, as that count grows by one with each pass.
        const auto passes = set.preprocessorInputs;
        asrtest::ScriptedJoint failing(
            [&, passes](const asrtest::JointCall& call, std::size_t) -> asrtest::JointAnswer {
                // A failed window is not tried again. When pass 2 throws, pass 3 is already the
                // third window and answers 12, which gives "the sat" with two processed and one
                // failed.
                if (c.failingPasses.contains(passes->count())) throw std::runtime_error("joint failed");
                const std::map<std::size_t, std::int64_t> ids{{1, 10}, {2, 11}, {3, 12}};
                return call.frame == 2 ? emit(ids.at(passes->count()), 0.9f)
                                       : asrtest::JointAnswer{8192, 0.95f, 1, std::nullopt, std::nullopt};
            });
        set.models.joint = failing.model();
        SlidingWindowAsrManager manager(SlidingWindowAsrConfig::streaming());
        manager.loadModels(set.models);
        manager.startStreaming();
        const auto updates = manager.transcriptionUpdates();
        streamSeconds(manager, 30);
        if (c.text) {
            EXPECT_EQ(manager.finish(), *c.text) << c.name;
            // A failed window sends no update, so the reader gets one update for each window that
            // succeeded.
            EXPECT_EQ(drain(*updates).size(), 3 - c.failingPasses.size()) << c.name;
        } else {
            // With one good window finish() returns what there is; it throws only when no window
            // gave a result, and the error carries the text of the underlying failure.
            try {
                manager.finish();
                ADD_FAILURE() << c.name;
            } catch (const SlidingWindowAsrError& error) {
                EXPECT_EQ(error.kind(), Kind::modelProcessingFailed) << c.name;
                EXPECT_TRUE(error.errorDescription().starts_with("Model processing failed: ")) << error.what();
                EXPECT_NE(error.errorDescription().find("joint failed"), std::string::npos) << error.what();
            }
        }
        EXPECT_EQ(manager.failedWindowCount(), static_cast<std::int64_t>(c.failingPasses.size())) << c.name;
        EXPECT_EQ(manager.processedChunks(), static_cast<std::int64_t>(3 - c.failingPasses.size())) << c.name;
    }
}

TEST(SlidingWindowAsrManager, SecondStartWhileRunningIsRefusedAndTheInputStaysWhole) {
    ScriptedAsrSet set(AsrModelVersion::v3, oneTokenPerWindow({{10, 0.9f}, {11, 0.9f}, {12, 0.9f}}), kVocabulary);
    SlidingWindowAsrManager manager(SlidingWindowAsrConfig::streaming());
    manager.loadModels(set.models);
    manager.startStreaming(AudioSource::microphone);
    try {
        // The refused call asks for another source, so the checks can tell that the running
        // stream's source is kept and that the message names the running source, not the requested
        // one.
        manager.startStreaming(AudioSource::system);
        ADD_FAILURE() << "a second recognition task was started";
    } catch (const SlidingWindowAsrError& error) {
        EXPECT_EQ(error.kind(), Kind::streamAlreadyExists);
        EXPECT_EQ(error.errorDescription(), "A stream already exists for source: microphone");
    }
    EXPECT_EQ(manager.source(), AudioSource::microphone);
    streamSeconds(manager, 30);
    // One consumer took every buffer: the schedule of 30 s, in order.
    EXPECT_EQ(manager.finish(), "the cat sat");
    // A second consumer on the same input would have split the buffers between two tasks and
    // changed the number of passes.
    EXPECT_EQ(set.passes(), 3u);
}

TEST(SlidingWindowAsrManager, CancelEndsUpdatesAndDropsLaterAudio) {
    ScriptedAsrSet set(AsrModelVersion::v3, oneTokenPerWindow({{10, 0.9f}, {11, 0.9f}}), kVocabulary);
    SlidingWindowAsrManager manager(SlidingWindowAsrConfig::streaming());
    manager.loadModels(set.models);
    manager.startStreaming();
    const auto updates = manager.transcriptionUpdates();
    streamSeconds(manager, 13);
    // The first window is due at 13 s; wait for its update.
    const auto first = updates->next();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->text, "the");
    manager.cancel();
    EXPECT_TRUE(updates->isFinished());
    EXPECT_FALSE(updates->next().has_value());
    // These 30 s would be enough for further windows. The single pass counted below shows that
    // they were dropped, while finish() still returns the text recognised before the cancel.
    streamSeconds(manager, 30);
    EXPECT_EQ(manager.finish(), "the");
    EXPECT_EQ(set.passes(), 1u);
}

TEST(SlidingWindowAsrManager, ResetClearsTranscriptsAndTheAudioPosition) {
    ScriptedAsrSet set(AsrModelVersion::v3, oneTokenPerWindow({{10, 0.9f}, {11, 0.9f}}), kVocabulary);
    SlidingWindowAsrManager manager(SlidingWindowAsrConfig::streaming());
    manager.loadModels(set.models);
    manager.startStreaming();
    const auto updates = manager.transcriptionUpdates();
    streamSeconds(manager, 13);
    // Waiting for the update puts reset() after the first window. Called earlier, it could run
    // before the queued audio was taken in, and the outcome would depend on timing.
    ASSERT_TRUE(updates->next().has_value());
    manager.reset();
    EXPECT_EQ(manager.volatileTranscript(), "");
    EXPECT_EQ(manager.processedChunks(), 0);
    // The audio position starts again at 0: the next window is a first window.
    streamSeconds(manager, 13);
    ASSERT_TRUE(updates->next().has_value());
    EXPECT_EQ(manager.finish(), "cat");
    const auto inputs = set.preprocessorInputs->inputs();
    // At least two, since finish() may add a flush window for the audio after the last chunk. The
    // second input is the one that matters: its length of 163 frames is the rounded length of a
    // first window.
    ASSERT_GE(inputs.size(), 2u);
    EXPECT_EQ(inputs[1].scalars.at("audio_length"), 163.0 * 1280);
}

TEST(SlidingWindowAsrManager, ARetractedSeamWordLeavesTheTranscript) {
    // The first window ends in a cut-off "hel"; the next one hears "hello" there and replaces it.
    const TokenVocabulary vocabulary{{20, "\u2581a"}, {21, "\u2581he"}, {22, "l"}, {23, "\u2581hello"}, {24, "\u2581there"}};
    // Window 2 starts at 9 s, frame 112.5 of the stream, so its frame 0 lies where the first
    // window heard the "l" at frame 112. Both passes thus describe the same stretch of audio, and
    // "he" + "l" must give way to "hello".
    ScriptedAsrSet set(AsrModelVersion::v3,
                       {{1, {{100, emit(20)}, {110, emit(21)}, {112, emit(22)}}}, {2, {{0, emit(23)}, {20, emit(24)}}}},
                       vocabulary);
    SlidingWindowAsrManager manager(SlidingWindowAsrConfig::streaming());
    manager.loadModels(set.models);
    manager.startStreaming();
    const auto updates = manager.transcriptionUpdates();
    streamSeconds(manager, 13);
    ASSERT_TRUE(updates->next().has_value());
    EXPECT_EQ(manager.volatileTranscript(), "a hel");
    // Brings the stream to 24 s, when the second window falls due.
    streamSeconds(manager, 11);
    const auto second = updates->next();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->text, "hello there");
    // "hel" left the volatile text before it was promoted.
    EXPECT_EQ(manager.confirmedTranscript(), "a");
    EXPECT_EQ(manager.volatileTranscript(), "hello there");
    EXPECT_EQ(manager.finish(), "a hello there");
}

// Speech whose words sit at known global encoder frames. The audio of frame g has the level
// kLevelBase + g * kLevelStep; the synthetic encoder hands each window frame's level to the joint,
// which reads the global frame back from it and answers the token spoken there. So every window
// hears a word at the same global frame, as a real model hears the same audio.
constexpr float kLevelBase = 0.5f;
// Small enough that long streams stay in a narrow range of levels: frame 374 of a 30 s stream has
// 0.5374. It is still far above float rounding at this size, so neighbouring frames remain
// distinct.
constexpr float kLevelStep = 1e-4f;
constexpr std::int64_t kBlank = 8192;

std::vector<float> levelledAudio(std::int64_t frames) {
    std::vector<float> samples(static_cast<std::size_t>(frames * 1280));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The integer division keeps the level constant over the 1280 samples of a frame.
        samples[i] = kLevelBase + kLevelStep * static_cast<float>(i / 1280);
    }
    return samples;
}

asrtest::ScriptedJoint::Script spokenTokens(std::map<std::int64_t, std::int64_t> tokensByFrame) {
    return [tokensByFrame = std::move(tokensByFrame)](const asrtest::JointCall& call, std::size_t) {
        const asrtest::JointAnswer blank{kBlank, 0.95f, 1, std::nullopt, std::nullopt};
        // Padding is silent; a window frame across two audio frames reads half a frame later.
        if (call.level < kLevelBase * 0.9f) return blank;
        // Adding 0.25 before rounding down handles both alignments. A window frame that matches
        // audio frame 112 reads 112.25 and gives 112; one that spans frames 112 and 113 reads
        // 112.5 + 0.25 and also gives 112. It also absorbs small rounding errors below a whole
        // frame.
        const auto frame = static_cast<std::int64_t>(std::floor((call.level - kLevelBase) / kLevelStep + 0.25));
        const auto token = tokensByFrame.find(frame);
        return token == tokensByFrame.end() ? blank : emit(token->second, 0.95f);
    };
}

// A spoken word: its global frame and its pieces (a second piece continues the word a frame later).
struct SpokenWord {
    // Words need distinct frames, and a two-piece word takes the next frame as well; a second
    // token on the same frame would replace the first.
    std::int64_t frame;
    std::string text;
    bool twoPieces = false;
};

// Streams the words through the recogniser in one-second buffers and returns what it heard.
std::string recognise(const std::vector<SpokenWord>& words, std::int64_t frames) {
    TokenVocabulary vocabulary;
    std::map<std::string, std::int64_t> ids;
    std::map<std::int64_t, std::int64_t> tokensByFrame;
    const auto idOf = [&](const std::string& piece) {
        // Ids count up from 100 in order of first use, and an equal piece gets its earlier id
        // back. A repeated word thus has identical tokens, so only its position tells the copies
        // apart.
        const auto [at, added] = ids.emplace(piece, 100 + static_cast<std::int64_t>(ids.size()));
        if (added) vocabulary[at->second] = piece;
        return at->second;
    };
    for (const auto& word : words) {
        if (word.twoPieces) {
            // "ab" at frame 148 becomes the marked piece "a" at 148 and an unmarked "b" at 149,
            // which joins the word before it. The text needs at least two characters, or the
            // second piece would be empty.
            tokensByFrame[word.frame] = idOf("\u2581" + word.text.substr(0, 1));
            tokensByFrame[word.frame + 1] = idOf(word.text.substr(1));
        } else {
            tokensByFrame[word.frame] = idOf("\u2581" + word.text);
        }
    }
    ScriptedAsrSet set(AsrModelVersion::v3, {}, vocabulary);
    asrtest::ScriptedJoint joint(spokenTokens(tokensByFrame));
    set.models.joint = joint.model();
    SlidingWindowAsrManager manager(SlidingWindowAsrConfig::streaming());
    manager.loadModels(set.models);
    manager.startStreaming();
    const auto audio = levelledAudio(frames);
    for (std::size_t at = 0; at < audio.size(); at += kSecond) {
        // The last buffer may be shorter, as a number of frames need not make whole seconds.
        const auto count = std::min<std::size_t>(kSecond, audio.size() - at);
        auto buffer = platform::PcmBuffer::make(*AudioConverter::monoFloatFormat(16000), count);
        buffer->setFrameLength(count);
        std::copy_n(audio.begin() + static_cast<std::ptrdiff_t>(at), count, buffer->floatChannelData(0));
        manager.streamAudio(std::move(*buffer));
    }
    return manager.finish();
}

std::string joinedTexts(const std::vector<SpokenWord>& words) {
    std::string text;
    for (const auto& word : words) text += (text.empty() ? "" : " ") + word.text;
    return text;
}

TEST(SlidingWindowAsrManager, EveryWordAroundASeamIsKeptOnce) {
    // The first window's tokens end at frame 162; the second window starts at frame 112.
    struct Case {
        std::string name;
        std::vector<SpokenWord> words;
        // A word well before the seam, so that the first window's tokens have a last word.
        bool earlierWord = true;
    };
    // Frames 112 to 162 are heard by both windows, so a word there arrives twice and must be kept
    // once, while a true repetition such as "to" at 156 and 159 must be kept twice. The flush
    // window starts at 17 s, frame 212, after the last word, so just this one seam is tested.
    const std::vector<Case> cases{
        {"single words", {{148, "a"}, {154, "b"}, {159, "c"}, {164, "d"}, {170, "e"}}},
        {"two-token words", {{148, "ab", true}, {154, "cd", true}, {159, "ef", true}, {164, "gh", true}, {170, "ij", true}}},
        {"repeated pairs", {{148, "ne"}, {152, "ne"}, {156, "to"}, {159, "to"}, {163, "ano"}, {167, "ano"}}},
        {"repeated two-token words", {{150, "ne", true}, {154, "ne", true}, {158, "to", true}, {162, "to", true}, {168, "x"}}},
        {"a repeated word across the seam", {{150, "a"}, {156, "ne"}, {161, "ne"}, {166, "b"}}},
        {"a word repeated after the seam", {{152, "a"}, {158, "ne"}, {165, "ne"}, {171, "b"}}},
        {"a lone word before the seam", {{150, "ne"}, {166, "b"}}, false},
        {"a lone two-token word before the seam", {{150, "ab", true}, {166, "c"}}, false},
        {"a lone word at the seam", {{158, "ne"}, {166, "b"}}, false},
        {"a word said again after another", {{150, "a"}, {153, "ne"}, {156, "to"}, {159, "ne"}, {166, "b"}}},
        {"a two-token word said again after another", {{150, "ab", true}, {154, "t"}, {158, "ab", true}, {166, "c"}}},
        {"a two-token word said again after another at the seam",
         {{154, "ab", true}, {158, "t"}, {161, "ab", true}, {168, "c"}}},
    };
    for (const auto& c : cases) {
        // Moves the words across the seam without changing their gaps. In the first row "d" at 164
        // is heard only by the second window, but shifted by -6 it lies at 158 and is heard by
        // both.
        for (std::int64_t shift : {-6, -3, 0, 3, 6}) {
            std::vector<SpokenWord> words;
            // Frame 100 is before the second window's start, and the word is not shifted, so only
            // the first window hears it.
            if (c.earlierWord) words.push_back({100, "on"});
            for (auto word : c.words) words.push_back({word.frame + shift, word.text, word.twoPieces});
            // 30 s at 12.5 frames per second. Evaluated from the left this is 750 / 2 = 375;
            // dividing 25 by 2 first would give 12 and a shorter stream.
            EXPECT_EQ(recognise(words, 30 * 25 / 2), joinedTexts(words)) << c.name << ", shifted by " << shift;
        }
    }
}

TEST(SlidingWindowAsrManager, AStreamOfRepeatedWordsKeepsEveryWord) {
    // "w1 w1 w2 w2 …": the copies of a pair lie 3 to 9 frames apart, the pairs 4 to 7.
    std::vector<SpokenWord> words;
    std::int64_t frame = 10;
    // The first words fall at frames 10 and 14 for "w1", then 19 and 24 for "w2". The changing
    // gaps place the pairs differently at each seam.
    for (int k = 1; words.size() < 149; ++k) {
        const std::string text = "w" + std::to_string(k);
        words.push_back({frame, text});
        frame += 3 + k % 7;
        // 149 is odd, so the last word has no copy; without this check the list would end at 150.
        if (words.size() < 149) words.push_back({frame, text});
        frame += 4 + k % 4;
    }
    // Three seconds of quiet after the last word.
    const auto heard = recognise(words, frame + 38);
    EXPECT_EQ(heard, joinedTexts(words));
    std::istringstream split(heard);
    // The count makes a failure easier to read: it shows how many words were lost or doubled.
    EXPECT_EQ(std::distance(std::istream_iterator<std::string>(split), std::istream_iterator<std::string>()), 149);
}

}  // namespace
}  // namespace coravox
