/*
 * Checks the streaming manager against scripted networks, so that the expected tokens, times and
 * caches can be worked out by hand. The fixture writes a model folder, loads a manager from it and
 * feeds it samples; the tests then compare the recorded encoder and decoder calls with the texts,
 * times and utterance ends the manager reports. A script maps a frame marker and the decoder's
 * current label to the token to emit. The chunk size table, the constructor and the debounce rule
 * are tested without models.
 */
#include "engine/streaming/eou/streaming_eou_asr_manager.h"

#include <gtest/gtest.h>

#include "tests/support/thrown_by.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/audio/audio_converter_error.h"
#include "engine/hub/testing/console_lines.h"
#include "engine/streaming/eou/testing/eou_scripted_models.h"
#include "platform/audio/testing/test_audio.h"
#include "platform/ml/ml_error.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;

using eoutest::EncoderCall;
using eoutest::EncoderOptions;
using platform::ml::ComputeUnits;
using platform::ml::ModelConfiguration;

// The label the decoder starts from, so a script keys the first token of a stream on it.
constexpr std::int32_t kBlank = 1026;
constexpr std::int32_t kEou = 1024;

const std::map<std::int64_t, std::string> kVocabulary{{5, "\u2581hello"}, {6, "\u2581world"}, {7, "s"}};

using eoutest::monoBuffer;
using eoutest::windowMel;

// failingFrom counts encoder calls from 0: with 1, the first call succeeds and the second one
// fails.
EncoderOptions encoderWith(std::set<std::string> omittedOutputs, std::optional<std::size_t> failingFrom = std::nullopt) {
    EncoderOptions options;
    options.omittedOutputs = std::move(omittedOutputs);
    options.failingFrom = failingFrom;
    return options;
}

using testsupport::thrownBy;

// Collects the texts a callback gets, and what the engine reported from inside the callback.
struct Texts {
    // Held by shared pointer, so that the callback and this object see the same list and the list
    // lives as long as either of them.
    std::shared_ptr<std::vector<std::string>> received = std::make_shared<std::vector<std::string>>();
    PartialTranscriptCallback callback() const {
        return [received = received](const std::string& text) { received->push_back(text); };
    }
};

// GoogleTest builds a new fixture object for each test, so folders and served models do not carry
// over from one test to another.
class StreamingEouAsrManagerTest : public ::testing::Test {
protected:
    // A model folder of the chunk size with the scripted networks, served and written to disk.
    eoutest::ModelFolder makeFolder(StreamingChunkSize size, eoutest::TokenScript script, EncoderOptions encoder = {}) {
        // One subfolder per chunk size, so a test that loops over the sizes does not overwrite its
        // own models.
        auto folder = eoutest::makeModelFolder(temp.path() / std::string(modelSubdirectory(size)), melFrames(size),
                                               preCacheSize(size), validOutputLen(size), std::move(script), encoder);
        folder.serve(registry, true, kVocabulary);
        return folder;
    }

    std::unique_ptr<StreamingEouAsrManager> loaded(const eoutest::ModelFolder& folder, StreamingChunkSize size,
                                                   int debounceMs = 1280, bool debug = false,
                                                   std::map<std::string, std::string, std::less<>> env = {}) {
        // The fixed environment replaces the process's own, so a fused-decoder switch set on the
        // machine cannot change a result.
        auto manager = std::make_unique<StreamingEouAsrManager>(ModelConfiguration{}, size, debounceMs, debug,
                                                                fixedEnvironment(std::move(env)));
        manager->loadModels(folder.folder);
        return manager;
    }

    // Feeds `windows` windows' worth of zeros beyond what is pending and runs them.
    static void runWindows(StreamingEouAsrManager& manager, StreamingChunkSize size, int windows) {
        // Each round adds one shift, which completes exactly one window only if chunk − shift
        // samples are already pending. For ms160 these are 1280 samples, which is why tests first
        // inject 0.08 s of silence or run a full window.
        for (int i = 0; i < windows; ++i) {
            manager.appendAudio(monoBuffer(std::vector<float>(static_cast<std::size_t>(shiftSamples(size)), 0.0f)));
            manager.processBufferedAudio();
        }
    }

    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
};

TEST(StreamingChunkSizeTest, EachVariantHasItsOwnGeometry) {
    struct Row {
        StreamingChunkSize size;
        std::int64_t chunk, shift;
        int duration;
        std::int64_t mel, valid, preCache;
        const char* subdirectory;
        int msPerFrame;
        Repo repo;
        const char* folder;
        const char* displayName;
    };
    // The numbers are written out again rather than read from the accessors, so an accidental
    // change of the geometry table fails here. In the ms320 row, folder and display name differ:
    // 320ms against 630ms.
    const Row rows[] = {
        {StreamingChunkSize::ms160, 2560, 1280, 160, 17, 2, 16, "160ms", 40, Repo::parakeetEou160,
         "parakeet-eou-streaming/160ms", "Parakeet EOU 120M (160ms)"},
        {StreamingChunkSize::ms320, 10080, 5120, 630, 64, 4, 9, "320ms", 80, Repo::parakeetEou320,
         "parakeet-eou-streaming/320ms", "Parakeet EOU 120M (630ms)"},
        {StreamingChunkSize::ms1280, 20480, 20480, 1280, 129, 16, 16, "1280ms", 80, Repo::parakeetEou1280,
         "parakeet-eou-streaming/1280ms", "Parakeet EOU 120M (1280ms)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.subdirectory);
        EXPECT_EQ(chunkSamples(row.size), row.chunk);
        EXPECT_EQ(shiftSamples(row.size), row.shift);
        EXPECT_EQ(durationMs(row.size), row.duration);
        EXPECT_EQ(melFrames(row.size), row.mel);
        EXPECT_EQ(validOutputLen(row.size), row.valid);
        EXPECT_EQ(preCacheSize(row.size), row.preCache);
        EXPECT_EQ(modelSubdirectory(row.size), row.subdirectory);
        EXPECT_EQ(msPerEncoderFrame(row.size), row.msPerFrame);
        EXPECT_EQ(repo(row.size), row.repo);
        EXPECT_EQ(folderName(row.repo), row.folder);
        // No model is loaded; the name depends on the chunk size alone.
        EXPECT_EQ(StreamingEouAsrManager(ModelConfiguration{}, row.size).displayName(), row.displayName);
    }
}

TEST(StreamingEouAsrManagerConstructionTest, KeepsWhatTheFactoryHandsIn) {
    // The values differ from the defaults checked below, so an argument that got lost on the way
    // would show.
    const ModelConfiguration configuration{ComputeUnits::cpuAndNeuralEngine, true};
    const StreamingEouAsrManager manager(configuration, StreamingChunkSize::ms320, 640, true);
    EXPECT_EQ(manager.configuration(), configuration);
    EXPECT_EQ(manager.chunkSize(), StreamingChunkSize::ms320);
    EXPECT_EQ(manager.eouDebounceMs(), 640);
    EXPECT_TRUE(manager.debugFeatures());
    EXPECT_FALSE(manager.eouDetected());
    EXPECT_EQ(manager.getPartialTranscript(), "");

    const StreamingEouAsrManager defaults;
    EXPECT_EQ(defaults.configuration(), ModelConfiguration{});
    EXPECT_EQ(defaults.chunkSize(), StreamingChunkSize::ms160);
    EXPECT_EQ(defaults.eouDebounceMs(), 1280);
    EXPECT_FALSE(defaults.debugFeatures());
}

// Adds the audio in four pieces that stop one sample short of each window and then complete it.
// For ms160 these are 2559, 1, 1279 and 1 samples, and the windows start at 0 and 1280.
TEST_F(StreamingEouAsrManagerTest, WindowsOfEachSizeAdvanceByTheirShiftAndCarryTheirMelFeatures) {
    for (const StreamingChunkSize size : {StreamingChunkSize::ms160, StreamingChunkSize::ms320, StreamingChunkSize::ms1280}) {
        SCOPED_TRACE(std::string(modelSubdirectory(size)));
        const auto folder = makeFolder(size, eoutest::byFrameAndLabel({}));
        auto manager = loaded(folder, size);
        const auto chunk = static_cast<std::size_t>(chunkSamples(size));
        const auto shift = static_cast<std::size_t>(shiftSamples(size));
        // Noise rather than zeros: with silence every window would have the same features, and a
        // wrong start would go unnoticed.
        const std::vector<float> audio = platform::testaudio::noise(chunk + shift, 0.3f, 11);

        // One sample short of a window runs nothing; the window's last sample runs it.
        manager->appendAudio(monoBuffer({audio.begin(), audio.begin() + static_cast<std::ptrdiff_t>(chunk - 1)}));
        manager->processBufferedAudio();
        EXPECT_EQ(folder.encoder->calls().size(), 0u);
        // process() both appends and runs, so this one sample completes the window and starts it
        // in the same call.
        EXPECT_EQ(manager->process(monoBuffer({audio[chunk - 1]})), "");
        EXPECT_EQ(folder.encoder->calls().size(), 1u);
        // The next window needs one shift more.
        manager->appendAudio(monoBuffer({audio.begin() + static_cast<std::ptrdiff_t>(chunk),
                                  audio.begin() + static_cast<std::ptrdiff_t>(chunk + shift - 1)}));
        manager->processBufferedAudio();
        EXPECT_EQ(folder.encoder->calls().size(), 1u);
        manager->appendAudio(monoBuffer({audio.back()}));
        manager->processBufferedAudio();

        const auto calls = folder.encoder->calls();
        ASSERT_EQ(calls.size(), 2u);
        for (std::size_t w = 0; w < calls.size(); ++w) {
            const EncoderCall& call = calls[w];
            EXPECT_EQ(call.audioSignalShape, (platform::ml::MultiArray::Shape{1, 128, melFrames(size)}));
            EXPECT_EQ(call.audioLength, melFrames(size));
            EXPECT_EQ(call.preCacheShape, (platform::ml::MultiArray::Shape{1, 128, preCacheSize(size)}));
            // Window w starts at w × shift in the original audio. Its features are computed here
            // on their own and must match exactly, which also shows that nothing of the previous
            // window leaks into the feature extraction.
            const auto begin = audio.begin() + static_cast<std::ptrdiff_t>(w * shift);
            EXPECT_EQ(call.audioSignal, windowMel({begin, begin + static_cast<std::ptrdiff_t>(chunk)}));
        }
    }
}

// The encoder leaves out one cache output on purpose of the script, so one run covers both a cache
// that is replaced and one that is kept.
TEST_F(StreamingEouAsrManagerTest, TheEncoderCachesCarryOverAndReturnToZerosOnReset) {
    const auto folder = makeFolder(StreamingChunkSize::ms160, eoutest::byFrameAndLabel({}),
                                   encoderWith({"new_cache_last_time"}));
    auto manager = loaded(folder, StreamingChunkSize::ms160);
    manager->injectSilence(0.16);
    manager->processBufferedAudio();
    runWindows(*manager, StreamingChunkSize::ms160, 2);
    // Also drops the 1280 samples left over from the overlap, so the next 0.16 s, 2560 samples,
    // give one window and the total is four calls.
    manager->reset();
    manager->injectSilence(0.16);
    manager->processBufferedAudio();

    const auto calls = folder.encoder->calls();
    ASSERT_EQ(calls.size(), 4u);
    // The value each call finds in its caches is the number of windows since the start or the last
    // reset.
    const float counts[] = {0, 1, 2, 0};
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].preCache, counts[i]);
        EXPECT_EQ(calls[i].channel, counts[i]);
        EXPECT_EQ(calls[i].length, static_cast<std::int32_t>(counts[i]));
        // An output the encoder left out keeps the old array.
        EXPECT_EQ(calls[i].time, 0.0f);
    }
    // Returned caches go back in as they are, without a copy.
    EXPECT_TRUE(calls[1].cachesFedBack);
    EXPECT_TRUE(calls[2].cachesFedBack);
    // After the reset the caches are newly made zero arrays, not the ones the third call returned.
    EXPECT_FALSE(calls[3].cachesFedBack);
}

// Follows three windows and the padded one of finish(). Window 0 emits 5 at frame 1, window 1
// nothing, window 2 emits 6 and 42 at its first frame, and window 3 emits 7. The entry for marker
// 2 must stay unused, because an ms160 window has two valid frames, 0 and 1.
TEST_F(StreamingEouAsrManagerTest, TokensGiveTheTextTheirTimesAndRawPieces) {
    // Window w's frame t has marker w × 100 + t; marker 2 is past the valid frames of a window.
    const auto folder = makeFolder(StreamingChunkSize::ms160, eoutest::byFrameAndLabel({
                                                                  {{1, kBlank}, 5},
                                                                  {{2, 5}, 7},
                                                                  {{200, 5}, 6},
                                                                  {{200, 6}, 42},
                                                                  {{300, 42}, 7},
                                                              }));
    auto manager = loaded(folder, StreamingChunkSize::ms160);
    Texts partials;
    std::vector<std::string> seenInside;
    // Reading the manager from inside the callback would deadlock if the lock were still held at
    // that point.
    manager->setPartialTranscriptCallback([&, callback = partials.callback()](const std::string& text) {
        callback(text);
        seenInside.push_back(manager->getPartialTranscript());  // the engine is free during callbacks
    });
    // The text of a window comes through the callback, never as the result.
    EXPECT_EQ(manager->process(monoBuffer(std::vector<float>(2560, 0.0f))), "");
    EXPECT_EQ(*partials.received, std::vector<std::string>{"hello"});
    runWindows(*manager, StreamingChunkSize::ms160, 2);

    // Window 1 had no tokens and so caused no call. The text is the whole transcript each time,
    // not just the new word.
    EXPECT_EQ(*partials.received, (std::vector<std::string>{"hello", "hello world"}));
    EXPECT_EQ(seenInside, *partials.received);
    EXPECT_EQ(manager->getPartialTranscript(), "hello world");
    // Frame 1 of window 0 is at 1 × 40 ms. Frame 0 of window 2 is at (0 + 2 × 2) × 40 = 160 ms,
    // and both tokens emitted there share that time.
    EXPECT_EQ(manager->getTokenTimestampsMs(), (std::vector<int>{40, 160, 160}));
    // Id 42 has no piece: it shows up here as "<id:42>" but adds nothing to the transcript.
    EXPECT_EQ(manager->getRawTokenStrings(), (std::vector<std::string>{"\u2581hello", "\u2581world", "<id:42>"}));
    EXPECT_TRUE(manager->getEouTimestampsMs().empty());

    // A replaced callback gets the later texts.
    Texts other;
    manager->setPartialCallback(other.callback());
    // The 1280 samples still pending are padded to window 3, whose token 7 turns "world" into
    // "worlds".
    EXPECT_EQ(manager->finish(), "hello worlds");
    EXPECT_EQ(*other.received, std::vector<std::string>{"hello worlds"});
    EXPECT_EQ(partials.received->size(), 2u);
}

TEST_F(StreamingEouAsrManagerTest, TokenTimesCountWholeWindowsOfValidFrames) {
    struct Case {
        StreamingChunkSize size;
        int window;
        std::int64_t frame;
        int expected;
    };
    // The times are (frame + window × valid frames) × ms per frame: (1 + 3 × 2) × 40 = 280, (3 + 2
    // × 4) × 80 = 880 and (15 + 1 × 16) × 80 = 2480.
    const Case cases[] = {
        {StreamingChunkSize::ms160, 3, 1, 280},
        {StreamingChunkSize::ms320, 2, 3, 880},
        {StreamingChunkSize::ms1280, 1, 15, 2480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const auto folder = makeFolder(c.size, eoutest::byFrameAndLabel({{{c.window * 100 + c.frame, kBlank}, 7}}));
        auto manager = loaded(folder, c.size);
        // The lead is the overlap that runWindows expects to be pending: 1280 samples for ms160,
        // 4960 for ms320 and none for ms1280, whose windows do not overlap.
        if (const std::int64_t lead = chunkSamples(c.size) - shiftSamples(c.size); lead > 0) {
            manager->appendAudio(monoBuffer(std::vector<float>(static_cast<std::size_t>(lead), 0.0f)));
        }
        // Windows count from 0, so reaching window n takes n + 1 rounds.
        runWindows(*manager, c.size, c.window + 1);
        EXPECT_EQ(manager->getTokenTimestampsMs(), std::vector<int>{c.expected});
    }
}

TEST(StreamingEouDebounceTest, DecidesFromTokensReportsAndTheTimeSinceTheFirstReport) {
    struct Case {
        const char* name;
        bool hasTokens, eouNow;
        std::int64_t now;
        std::optional<std::int64_t> firstAt;
        bool confirmedBefore;
        int debounceMs;
        std::optional<std::int64_t> firstAfter;
        bool confirmed;
    };
    // At 16000 samples per second a wait of 1280 ms is 20480 samples, so a start of 5000 is
    // confirmed at 25480; at 25479 the truncated time is still 1279 ms. The last case lies far
    // past the wait, yet an end that is already confirmed is not confirmed again.
    const Case cases[] = {
        {"tokens cancel a pending end", true, false, 5000, 1000, false, 0, std::nullopt, false},
        {"tokens ignore a report in their window", true, true, 5000, std::nullopt, false, 0, std::nullopt, false},
        {"nothing pending, nothing reported", false, false, 5000, std::nullopt, false, 0, std::nullopt, false},
        {"a first report starts the wait", false, true, 5000, std::nullopt, false, 1280, 5000, false},
        {"a debounce of 0 confirms at the report", false, true, 5000, std::nullopt, false, 0, 5000, true},
        {"the wait counts from the first report", false, true, 25479, 5000, false, 1280, 5000, false},
        {"without a new report", false, false, 25480, 5000, false, 1280, 5000, true},
        {"once confirmed, never again", false, true, 90000, 5000, true, 1280, 5000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decision = StreamingEouAsrManager::evaluateEouDebounce(c.hasTokens, c.eouNow, c.now, c.firstAt,
                                                                          c.confirmedBefore, c.debounceMs, 16000);
        // The start is checked along with the decision, because the manager hands it back in with
        // the next window.
        EXPECT_EQ(decision.firstDetectedAt, c.firstAfter);
        EXPECT_EQ(decision.confirmed, c.confirmed);
    }
}

TEST_F(StreamingEouAsrManagerTest, AnUtteranceEndIsConfirmedAfterTheDebounceWithoutTokens) {
    // Window 0 speaks, window 1 reports the end; windows 20 and 30 report again.
    const auto folder = makeFolder(StreamingChunkSize::ms160, eoutest::byFrameAndLabel({
                                                                  {{0, kBlank}, 5},
                                                                  {{100, 5}, kEou},
                                                                  {{2000, 5}, kEou},
                                                                  {{3000, 5}, kEou},
                                                              }));
    auto manager = loaded(folder, StreamingChunkSize::ms160);
    Texts ends;
    manager->setEouCallback(ends.callback());
    // 0.08 s are the 1280 samples of overlap, so the first round below already completes window 0.
    manager->injectSilence(0.08);
    // The report brings the total to S = 2 × 1280; the end is confirmed at S + 20480.
    runWindows(*manager, StreamingChunkSize::ms160, 17);
    // After 17 windows the total is 21760 samples, 19200 past the report, which is 1200 ms and too
    // short. The eighteenth window brings it to 23040, exactly 20480 or 1280 ms past it.
    EXPECT_FALSE(manager->eouDetected());
    EXPECT_TRUE(ends.received->empty());
    runWindows(*manager, StreamingChunkSize::ms160, 1);
    EXPECT_TRUE(manager->eouDetected());
    // The time is that of the confirming window, 23040 samples or 1440 ms, not that of the first
    // report at 160 ms.
    EXPECT_EQ(manager->getEouTimestampsMs(), std::vector<int>{1000 * (2560 + 20480) / 16000});
    EXPECT_EQ(*ends.received, std::vector<std::string>{"hello"});

    // Later reports confirm nothing until reset.
    runWindows(*manager, StreamingChunkSize::ms160, 40);
    EXPECT_EQ(manager->getEouTimestampsMs().size(), 1u);
    EXPECT_EQ(ends.received->size(), 1u);

    // Clears the confirmed flag along with the lists, without which no further end could be
    // confirmed. The script then starts over at window 0, and the callback set above stays in
    // place.
    manager->reset();
    EXPECT_FALSE(manager->eouDetected());
    EXPECT_TRUE(manager->getEouTimestampsMs().empty());
    manager->setEouDebounceMs(0);
    manager->injectSilence(0.08);
    runWindows(*manager, StreamingChunkSize::ms160, 2);
    // With no wait the window of the report confirms: the second window, at 2 × 1280 samples.
    EXPECT_EQ(manager->getEouTimestampsMs(), std::vector<int>{160});
    EXPECT_EQ(ends.received->back(), "hello");
}

// Window 1 reports an end at 2560 samples; window 5 then emits "hello" and, in the same window,
// another report. Both reports must be dropped.
TEST_F(StreamingEouAsrManagerTest, AWindowWithTokensCancelsAPendingEndAndIgnoresItsOwnReport) {
    const auto folder = makeFolder(StreamingChunkSize::ms160, eoutest::byFrameAndLabel({
                                                                  {{100, kBlank}, kEou},
                                                                  {{500, kBlank}, 5},
                                                                  {{500, 5}, kEou},
                                                              }));
    auto manager = loaded(folder, StreamingChunkSize::ms160);
    manager->injectSilence(0.08);
    // 40 windows leave 34 after the one that spoke, 43520 samples or 2720 ms. A start that had
    // survived would have been confirmed well within that time.
    runWindows(*manager, StreamingChunkSize::ms160, 40);
    EXPECT_FALSE(manager->eouDetected());
    EXPECT_TRUE(manager->getEouTimestampsMs().empty());
    EXPECT_EQ(manager->getPartialTranscript(), "hello");
}

// Calls finish() with less than a window, with nothing and with several windows pending, then
// checks that the stream goes on from where it was.
TEST_F(StreamingEouAsrManagerTest, FinishProcessesEveryPendingWindowAndPadsTheRest) {
    const auto folder = makeFolder(StreamingChunkSize::ms160,
                                   eoutest::byFrameAndLabel({{{0, kBlank}, 5}, {{100, 5}, 6}, {{200, 6}, 7}, {{600, 7}, 5}}));
    auto manager = loaded(folder, StreamingChunkSize::ms160);
    const std::vector<float> tail = platform::testaudio::noise(100, 0.3f, 3);
    manager->appendAudio(monoBuffer(tail));
    EXPECT_EQ(manager->finish(), "hello");
    ASSERT_EQ(folder.encoder->calls().size(), 1u);
    std::vector<float> padded = tail;
    // finish() must add the zeros behind the samples, so the same padded window is built here to
    // compare its features.
    padded.resize(2560, 0.0f);
    EXPECT_EQ(folder.encoder->calls()[0].audioSignal, windowMel(padded));
    EXPECT_TRUE(manager->getTokenTimestampsMs().empty());
    EXPECT_TRUE(manager->getRawTokenStrings().empty());
    EXPECT_EQ(manager->getPartialTranscript(), "");

    // Nothing pending: no window, an empty text.
    EXPECT_EQ(manager->finish(), "");
    EXPECT_EQ(folder.encoder->calls().size(), 1u);

    // Three windows' worth: every window at its shift of 1280 samples, the last one unpadded, so
    // no sample is left unheard.
    const std::vector<float> audio = platform::testaudio::noise(3 * 2560, 0.3f, 4);
    manager->appendAudio(monoBuffer(audio));
    // The first finish() emptied the token list, so "hello" is not repeated. The decoder kept its
    // label, though: the script emits 6 in window 1 only after label 5.
    EXPECT_EQ(manager->finish(), "worlds");
    const auto calls = folder.encoder->calls();
    ASSERT_EQ(calls.size(), 6u);
    for (std::size_t w = 0; w < 5; ++w) {
        // Call 0 was the padded window, so window w of this audio is call 1 + w.
        const auto first = audio.begin() + static_cast<std::ptrdiff_t>(w * 1280);
        EXPECT_EQ(calls[1 + w].audioSignal, windowMel(std::vector<float>(first, first + 2560))) << w;
    }
    // Would run another window if finish() had left a full one in the buffer.
    manager->processBufferedAudio();
    EXPECT_EQ(folder.encoder->calls().size(), 6u);
    // The counters went on across finish: the token of window 6 sits at (0 + 6 × 2) × 40 ms.
    manager->injectSilence(0.16);
    manager->processBufferedAudio();
    EXPECT_EQ(manager->getTokenTimestampsMs(), std::vector<int>{480});
}

TEST_F(StreamingEouAsrManagerTest, InjectedSilenceIsWholeSamplesOfAPositiveDuration) {
    struct Case {
        double seconds;
        std::size_t samples;
    };
    // Covers truncation and the durations that add nothing: 0.00001 s is 0.16 samples, and 0.25 +
    // 1/32000 s is 4000.5 samples, of which 4000 are added.
    const Case cases[] = {{0.5, 8000},
                          {0.00001, 0},
                          {0.25 + 1.0 / 32000, 4000},
                          {-1.0, 0},
                          {std::numeric_limits<double>::quiet_NaN(), 0},
                          {std::numeric_limits<double>::infinity(), 0}};
    // With ms1280, shift and window are both 20480 samples, so one count tells how many samples
    // the silence gave.
    const auto folder = makeFolder(StreamingChunkSize::ms1280, eoutest::byFrameAndLabel({}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        auto manager = loaded(folder, StreamingChunkSize::ms1280);
        // The managers of all cases share the folder's encoder, so calls are counted from here and
        // not from 0.
        const std::size_t before = folder.encoder->calls().size();
        manager->injectSilence(c.seconds);
        // The window completes with exactly the samples the silence left missing.
        manager->appendAudio(monoBuffer(std::vector<float>(20480 - c.samples - 1, 0.0f)));
        manager->processBufferedAudio();
        EXPECT_EQ(folder.encoder->calls().size(), before);
        manager->appendAudio(monoBuffer({0.0f}));
        manager->processBufferedAudio();
        EXPECT_EQ(folder.encoder->calls().size(), before + 1);
    }
}

TEST_F(StreamingEouAsrManagerTest, BeforeLoadingAWindowFailsAsNotInitializedAndResetIsHarmless) {
    StreamingEouAsrManager manager;
    manager.reset();
    manager.cleanup();
    // With an empty buffer no window runs, so the missing models do not matter and the text is
    // empty.
    EXPECT_EQ(manager.finish(), "");
    manager.injectSilence(0.16);
    for (int attempt = 0; attempt < 2; ++attempt) {  // the window stays pending
        const auto error = thrownBy<ASRError>([&] { manager.processBufferedAudio(); });
        EXPECT_EQ(error.kind(), ASRError::Kind::notInitialized);
        EXPECT_STREQ(error.what(), "AsrManager not initialized. Call initialize() first.");
    }
    // finish() takes the pending samples through the same check as the live path, so it fails in
    // the same way.
    EXPECT_EQ(thrownBy<ASRError>([&] { manager.finish(); }).kind(), ASRError::Kind::notInitialized);
    EXPECT_EQ(manager.getPartialTranscript(), "");
}

// Each case makes a window fail at a different point, then tries it again and compares what
// encoder and decoder were given both times. The first two fail at the encoder, the last two in
// the decoder, when the window's new caches are already stored.
TEST_F(StreamingEouAsrManagerTest, AFailingWindowStaysPendingAndLeavesTheCachesAsTheyWere) {
    enum class Joint { scripted, withoutTokenId, failingOnceAfterAToken };
    struct Case {
        const char* name;
        // In the second case the encoder fails from call 1 on, so window 0 goes through and window
        // 1 fails.
        EncoderOptions encoder;
        Joint joint;
    };
    const Case cases[] = {
        {"missing encoder output", encoderWith({"encoded_output"}), Joint::scripted},
        {"encoder prediction failure", encoderWith({}, 1), Joint::scripted},
        {"decoder failure", EncoderOptions{}, Joint::withoutTokenId},
        // "hello" at frame 0, then the joint fails once at frame 1: the retry must start from the
        // blank again, not from "hello", or the first word is lost.
        {"decoder failure after a token", EncoderOptions{}, Joint::failingOnceAfterAToken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto folder = makeFolder(StreamingChunkSize::ms160, eoutest::byFrameAndLabel({{{0, kBlank}, 5}}), c.encoder);
        // The joint is exchanged and served again before the manager loads, so the manager picks
        // up the faulty one.
        if (c.joint == Joint::withoutTokenId) {
            folder.joint = std::make_shared<eoutest::ScriptedJoint>(eoutest::byFrameAndLabel({}), true);
            folder.serve(registry, false, kVocabulary);
        } else if (c.joint == Joint::failingOnceAfterAToken) {
            // The flag is shared because the function object may be copied; with a flag in each
            // copy the joint could fail more than once.
            auto failed = std::make_shared<bool>(false);
            const eoutest::TokenScript words = eoutest::byFrameAndLabel({{{0, kBlank}, 5}, {{1, 5}, 6}});
            folder.joint = std::make_shared<eoutest::ScriptedJoint>(
                [failed, words](std::int64_t frame, std::int32_t label) {
                    // By frame 1 the decoder has already taken up "hello", so this failure needs
                    // the decoder state to be put back, not just the caches.
                    if (frame == 1 && !*failed) {
                        *failed = true;
                        throw platform::ml::MLError(platform::ml::MLError::Kind::predictionFailed,
                                                    "scripted joint failure");
                    }
                    return words(frame, label);
                });
            folder.serve(registry, false, kVocabulary);
        }
        const bool failsOnce = c.joint == Joint::failingOnceAfterAToken;
        auto manager = loaded(folder, StreamingChunkSize::ms160);
        Texts partials;
        manager->setPartialCallback(partials.callback());
        // Two windows are due. A fault of every window stops the first; the encoder failing from
        // its second call on lets the first through, whose text is delivered all the same.
        manager->appendAudio(monoBuffer(std::vector<float>(2560 + 1280, 0.0f)));
        try {
            manager->processBufferedAudio();
            ADD_FAILURE() << "no failure";
        } catch (const ASRError& error) {
            EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed);
            EXPECT_STREQ(error.what(), "ASR processing failed: Missing encoder output");
        } catch (const platform::ml::MLError& error) {
            EXPECT_STREQ(error.what(), failsOnce ? "scripted joint failure" : "scripted encoder failure");
        } catch (const RnntDecoderError& error) {
            EXPECT_EQ(error.name(), "token_id");
        }
        const std::size_t calls = folder.encoder->calls().size();
        // Two calls mean that window 0 succeeded and window 1 failed; one call means that window 0
        // itself failed.
        const bool firstWent = calls == 2;
        // The text of a window that succeeded arrives although the same processBufferedAudio()
        // ended in an exception.
        EXPECT_EQ(*partials.received, firstWent ? std::vector<std::string>{"hello"} : std::vector<std::string>{});
        // Marks where the decoder runs of the second try begin.
        const auto runsBefore = folder.decoder->runs();
        // The failed window is tried again on the caches and the decoder state it was first given.
        if (failsOnce) {
            EXPECT_NO_THROW(manager->processBufferedAudio());
        } else {
            EXPECT_ANY_THROW(manager->processBufferedAudio());
        }
        const auto after = folder.encoder->calls();
        ASSERT_GE(after.size(), calls + 1);
        // Call number calls is the second try and calls − 1 the failed one: the same audio and the
        // same cache, so no samples were erased and no cache moved on.
        EXPECT_EQ(after[calls].audioSignal, after[calls - 1].audioSignal);
        EXPECT_EQ(after[calls].channel, after[calls - 1].channel);
        if (failsOnce) {
            const auto runs = folder.decoder->runs();
            ASSERT_GT(runs.size(), runsBefore.size());
            // The first decoder run of the second try must match the very first run of the stream:
            // blank label and initial hidden and cell states.
            EXPECT_EQ(runs[runsBefore.size()].token, kBlank);
            EXPECT_EQ(runs[runsBefore.size()].hidden, runsBefore.front().hidden);
            EXPECT_EQ(runs[runsBefore.size()].cell, runsBefore.front().cell);
            EXPECT_EQ(manager->getPartialTranscript(), "hello world");
            // Each word counts once, at frames 0 and 1 of window 0, which shows that the failed
            // try left nothing in the lists.
            EXPECT_EQ(manager->getTokenTimestampsMs(), (std::vector<int>{0, 40}));
        } else {
            // The fault persists here, so the loop stops again at the same window after a single
            // further call.
            ASSERT_EQ(after.size(), calls + 1);
            EXPECT_EQ(manager->getTokenTimestampsMs(), firstWent ? std::vector<int>{0} : std::vector<int>{});
        }
    }
}

TEST_F(StreamingEouAsrManagerTest, AConversionFailureAppendsNothing) {
    const auto folder = makeFolder(StreamingChunkSize::ms160, eoutest::byFrameAndLabel({}));
    auto manager = loaded(folder, StreamingChunkSize::ms160);
    // Four channels of 16-bit samples at 48 kHz, a format the converter is expected to refuse.
    auto int16 = *platform::PcmBuffer::make(
        *platform::AudioFormat::make(platform::AudioCommonFormat::pcmFormatInt16, 48000, 4, true), 8000);
    int16.setFrameLength(8000);
    EXPECT_THROW(manager->appendAudio(int16), AudioConverterError);
    EXPECT_THROW(manager->process(int16), AudioConverterError);
    // One sample short of a window: if either failed call had left even a single sample in the
    // buffer, a window would run now.
    manager->appendAudio(monoBuffer(std::vector<float>(2559, 0.0f)));
    manager->processBufferedAudio();
    EXPECT_TRUE(folder.encoder->calls().empty());
}

// Runs one window, cleans up, shows that a window then fails, and loads the same folder again to
// show that the manager can be used once more.
TEST_F(StreamingEouAsrManagerTest, CleanupReleasesTheModelsAndKeepsTheCallbacks) {
    const auto folder = makeFolder(StreamingChunkSize::ms160, eoutest::byFrameAndLabel({{{0, kBlank}, 5}}));
    auto manager = loaded(folder, StreamingChunkSize::ms160);
    Texts partials;
    manager->setPartialCallback(partials.callback());
    manager->injectSilence(0.16);
    manager->processBufferedAudio();
    manager->cleanup();
    EXPECT_EQ(manager->getPartialTranscript(), "");
    EXPECT_TRUE(manager->getTokenTimestampsMs().empty());
    // Fills a whole window, so that the failure comes from the released models and not from a lack
    // of samples.
    manager->injectSilence(0.16);
    EXPECT_EQ(thrownBy<ASRError>([&] { manager->processBufferedAudio(); }).kind(), ASRError::Kind::notInitialized);

    // Loading drops the samples of the failed window, so the silence below starts a new stream at
    // window 0.
    manager->loadModels(folder.folder);
    manager->injectSilence(0.16);
    manager->processBufferedAudio();
    // The second "hello" comes through the callback set before cleanup(). It is not "hello hello",
    // because the tokens of the first stream were cleared.
    EXPECT_EQ(*partials.received, (std::vector<std::string>{"hello", "hello"}));
}

}  // namespace
}  // namespace coravox
