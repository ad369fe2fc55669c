/*
 * Checks whole-recording diarization with a toy model in which voice k lands in speaker slot k, so
 * probabilities, names and cached voices can be predicted. The frame counts follow from the
 * default geometry: n samples give n / 160 + 1 mel frames, a chunk needs a core of 48 frames plus
 * 56 of look-ahead, each chunk confirms 6 output frames and the last one leaves 7 tentative.
 * Further tests compare the call with streaming and with the Diarizer interface, and pin down what
 * remains after a cancellation, a refused callback or a missing model.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <stop_token>
#include <string>
#include <tuple>
#include <vector>

#include "engine/diarization-streaming/sortformer_diarizer.h"
#include "engine/diarization-streaming/testing/sortformer_toy_voices.h"
#include "engine/diarization-streaming/testing/toy_sortformer_model.h"
#include "engine/diarization-streaming/testing/sortformer_diarizer_fixtures.h"
#include "engine/foundation/audio/audio_wav.h"
#include "platform/concurrency/cancellation_error.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using sortformertest::speakerNames;
using sortformertest::toyDiarizer;
using sortformertest::voicesInState;

constexpr std::int64_t kWholeRate = 16000;
// Errors are compared whole, detail included, so this text has to match the diarizer's message
// word for word.
const std::string kReentryDetail =
    "SortformerDiarizer was called again from the thread that holds it; a progress callback must not call back into "
    "its diarizer";

// Voices 0 to 3 taking turns, `seconds` each, `turns` times.
std::vector<float> wholeConversation(std::int64_t turns, double seconds) {
    std::vector<float> audio;
    for (std::int64_t t = 0; t < turns; ++t) {
        // The voice index wraps after four turns, so five turns are voices 0, 1, 2, 3 and 0 again.
        // At 2.0 seconds each part has 32000 samples.
        const auto part = sortformertest::voice(t % 4, static_cast<std::int64_t>(seconds * kWholeRate));
        audio.insert(audio.end(), part.begin(), part.end());
    }
    return audio;
}

using WholeProgress = std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>>;

// Covers the plain case from end to end: the progress triples, the split between confirmed and
// tentative frames, and which slot speaks when.
TEST(SortformerCompleteProcessingTest, TenSecondsReportProgressInStepsOfOneCore) {
    auto diarizer = toyDiarizer();
    WholeProgress progress;
    const std::vector<float> audio = wholeConversation(5, 2.0);
    ASSERT_EQ(audio.size(), 160000u);

    const auto timeline = diarizer->processComplete(audio, std::nullopt, std::nullopt, false,
                                                    [&](std::int64_t done, std::int64_t total, std::int64_t chunks) {
                                                        progress.emplace_back(done, total, chunks);
                                                    });

    // 1001 mel frames: cores of 48 frames with 56 frames of look-ahead, 19 of them.
    WholeProgress expected;
    // One core is 48 mel frames of 160 samples, or 7680 samples. The last report is 19 * 7680 =
    // 145920, short of 160000, because the look-ahead at the end is never a core of its own.
    for (std::int64_t i = 1; i <= 19; ++i) expected.emplace_back(7680 * i, 160000, i);
    EXPECT_EQ(progress, expected);
    // The returned pointer is the diarizer's own timeline, not a copy of it.
    EXPECT_EQ(timeline, diarizer->timeline());
    // 19 chunks confirm 6 frames each and the last adds its 7 frames of right context as
    // tentative, 121 in all.
    EXPECT_EQ(diarizer->numFramesProcessed(), 19 * 6 + 7);
    EXPECT_EQ(timeline->numFinalizedFrames(), 19 * 6);
    EXPECT_EQ(timeline->numTentativeFrames(), 7);
    // Each voice's two seconds are 25 frames: slot k speaks in frames 25k to 25(k + 1).
    EXPECT_GT(timeline->probability(0, 10), 0.9f);
    // Frame 10 lies in the first turn, so slot 1 must still be quiet there.
    EXPECT_LT(timeline->probability(1, 10), 0.1f);
    EXPECT_GT(timeline->probability(1, 35), 0.9f);
    EXPECT_GT(timeline->probability(3, 85), 0.9f);
    // The fifth turn starts at frame 100 and belongs to voice 0 again; frame 110 is still among
    // the 114 confirmed ones.
    EXPECT_GT(timeline->probability(0, 110), 0.9f);
}

TEST(SortformerCompleteProcessingTest, ProgressNeverPassesTheTotalWhenTheLastCoreIsShort) {
    // Without look-ahead the last core ends with the recording, shorter than a whole core.
    const SortformerConfig base = SortformerConfig::default_();
    // The zero is the right context; the other values repeat the default preset.
    const SortformerConfig config = SortformerConfig::make(
        base.modelVariant, base.precision, base.chunkLen, base.chunkLeftContext, 0, base.fifoLen, base.spkcacheLen,
        base.spkcacheUpdatePeriod, base.silenceThreshold, base.spkcacheSilFramesPerSpk, base.predScoreThreshold,
        base.scoresBoostLatest, base.strongBoostRate, base.weakBoostRate, base.minPosScoresRate, false);
    auto diarizer = toyDiarizer(config);
    WholeProgress progress;

    // Three whole cores would be 23040 samples, more than the 16000 given, so the third report
    // shows the cap at the total.
    diarizer->processComplete(sortformertest::voice(0, kWholeRate), std::nullopt, std::nullopt, false,
                              [&](std::int64_t done, std::int64_t total, std::int64_t chunks) {
                                  progress.emplace_back(done, total, chunks);
                              });

    // 101 mel frames: cores 0-48, 48-96 and 96-101.
    EXPECT_EQ(progress, (WholeProgress{{7680, 16000, 1}, {15360, 16000, 2}, {16000, 16000, 3}}));
}

TEST(SortformerCompleteProcessingTest, RecordingsWithoutAChunkRebuildAnEmptyTimeline) {
    // One second is 101 mel frames, fewer than the 104 that a first chunk needs, so it yields as
    // little as an empty recording.
    for (const std::int64_t samples : {std::int64_t{0}, kWholeRate}) {
        SCOPED_TRACE(samples);
        auto diarizer = toyDiarizer();
        // Two seconds are 201 mel frames, enough for a chunk. Running them first gives the session
        // frames that the later call has to clear.
        ASSERT_TRUE(diarizer->process(sortformertest::voice(1, 2 * kWholeRate), std::nullopt).has_value());
        std::int64_t calls = 0;

        const auto timeline =
            diarizer->processComplete(sortformertest::voice(0, samples), std::nullopt, std::nullopt, true,
                                      [&](std::int64_t, std::int64_t, std::int64_t) { ++calls; });

        EXPECT_EQ(calls, 0);
        EXPECT_EQ(diarizer->numFramesProcessed(), 0);
        EXPECT_EQ(timeline->numFrames(), 0);
        EXPECT_FALSE(timeline->hasSegments());
        EXPECT_TRUE(timeline->speakers().empty());
    }
}

// Alice enrolls with voice 0 and the recording holds only voice 2, so whatever shows up in slot 0
// afterwards comes from her enrollment.
TEST(SortformerCompleteProcessingTest, EnrolledSpeakersStayOnlyWhenAskedOrWhenNothingRanSinceTheEnrollment) {
    struct Case {
        const char* what;
        std::optional<bool> keeping;
        bool streamFirst;
        bool aliceKept;
    };
    // The first two rows leave the choice to the diarizer, the last two override it in the
    // direction it would not take by itself.
    const Case cases[] = {
        {"absent right after the enrollment", std::nullopt, false, true},
        {"absent after streaming", std::nullopt, true, false},
        {"true after streaming", true, true, true},
        {"false right after the enrollment", false, false, false},
    };
    const std::vector<float> recording = sortformertest::voice(2, 4 * kWholeRate);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto diarizer = toyDiarizer();
        ASSERT_NE(diarizer->enrollSpeaker(sortformertest::voice(0, 2 * kWholeRate), std::nullopt, "Alice", false),
                  nullptr);
        // Audio is only added here, with no process call after it. Having received samples is
        // enough to make the default drop the enrollment.
        if (c.streamFirst) diarizer->addAudio(sortformertest::voice(3, kWholeRate / 2), std::nullopt);

        const auto timeline = diarizer->processComplete(recording, std::nullopt, c.keeping, false, nullptr);

        const auto names = speakerNames(*timeline);
        EXPECT_EQ(names.contains(0), c.aliceKept);
        if (c.aliceKept) {
            EXPECT_EQ(names.at(0), std::optional<std::string>("Alice"));
        }
        // The lookup throws for a missing slot, so this line checks both that voice 2 was given
        // slot 2 and that the slot has no name.
        EXPECT_EQ(names.at(2), std::nullopt);
        // Alice's voice is in the cache only when her enrollment was kept.
        const auto voices = voicesInState(diarizer->state(), diarizer->config().preEncoderDims);
        EXPECT_EQ(voices.contains(0), c.aliceKept);
        EXPECT_TRUE(voices.contains(2));
    }
}

// Finalizing on completion closes the timeline's tentative frames but leaves the session usable,
// and the first recording counts as something that ran since the enrollment.
TEST(SortformerCompleteProcessingTest, ALaterWholeRecordingStartsAfreshEvenAfterFinalizingTheTimeline) {
    auto diarizer = toyDiarizer();
    ASSERT_NE(diarizer->enrollSpeaker(sortformertest::voice(0, 2 * kWholeRate), std::nullopt, "Alice", false),
              nullptr);
    const std::vector<float> recording = sortformertest::voice(1, 3 * kWholeRate);

    const auto first = diarizer->processComplete(recording, std::nullopt, std::nullopt, true, nullptr);
    EXPECT_EQ(speakerNames(*first).at(0), std::optional<std::string>("Alice"));
    // With finalizing asked for, the 7 tentative frames are turned into finalized ones, so the
    // finalized count equals all frames processed.
    EXPECT_EQ(first->numTentativeFrames(), 0);
    EXPECT_EQ(first->numFinalizedFrames(), diarizer->numFramesProcessed());
    // The session itself is not finalized: streaming goes on where the recording ended.
    diarizer->addAudio(sortformertest::voice(1, 2 * kWholeRate), std::nullopt);
    EXPECT_TRUE(diarizer->process().has_value());

    const auto second = diarizer->processComplete(recording, std::nullopt, std::nullopt, true, nullptr);
    // The choice was left open again, but chunks have run by now, so Alice is dropped.
    EXPECT_FALSE(speakerNames(*second).contains(0));
}

// Both paths must agree exactly, in predictions as well as in the speaker cache and FIFO, so a
// change to either the chunk loop or the streaming path shows up here.
TEST(SortformerCompleteProcessingTest, AWholeRecordingEqualsTheSameAudioStreamedAndFinalized) {
    const std::vector<float> audio = wholeConversation(6, 1.3);
    auto whole = toyDiarizer();
    auto streamed = toyDiarizer();

    const auto wholeTimeline = whole->processComplete(audio, std::nullopt, std::nullopt, true, nullptr);
    // The 124800 samples go in as ten pieces of 12000 and one of 4800. Since 12000 is no multiple
    // of the 7680 samples in a core, the cuts fall inside cores.
    for (std::size_t start = 0; start < audio.size(); start += 12000) {
        const std::size_t count = std::min<std::size_t>(12000, audio.size() - start);
        streamed->process(std::span<const float>(audio.data() + start, count), std::nullopt);
    }
    // The streamed session has to be finalized to turn its tentative frames into finalized ones,
    // as the true argument does for the whole recording.
    streamed->finalizeSession();

    EXPECT_EQ(wholeTimeline->finalizedPredictions(), streamed->timeline()->finalizedPredictions());
    EXPECT_EQ(whole->numFramesProcessed(), streamed->numFramesProcessed());
    EXPECT_EQ(whole->state(), streamed->state());
}

TEST(SortformerCompleteProcessingTest, AFileIsReadAtTheModelRate) {
    testsupport::TempDir dir;
    // Eight kilohertz on disk: the file is resampled to the model's rate while it is read.
    const std::vector<float> audio = sortformertest::voice(0, 3 * 8000, 0.4f);
    const std::vector<std::uint8_t> bytes = AudioWAV::data(audio, 8000.0, false);
    const std::filesystem::path file = dir.path() / "three-seconds.wav";
    testsupport::writeFile(file, std::string(bytes.begin(), bytes.end()));
    auto diarizer = toyDiarizer();
    WholeProgress progress;

    const auto timeline = diarizer->processComplete(file, std::nullopt, false,
                                                    [&](std::int64_t done, std::int64_t total, std::int64_t chunks) {
                                                        progress.emplace_back(done, total, chunks);
                                                    });

    ASSERT_FALSE(progress.empty());
    const std::int64_t total = std::get<1>(progress.front());
    // 24000 samples at 8 kHz become about 48000 at 16 kHz. The tolerance of 16 samples, one
    // millisecond, leaves room for the resampler's edges.
    EXPECT_NEAR(static_cast<double>(total), 48000.0, 16.0);
    EXPECT_EQ(timeline, diarizer->timeline());
    // The chunk count is taken from the progress reports, so the check holds whatever the exact
    // resampled length is.
    EXPECT_EQ(diarizer->numFramesProcessed(), static_cast<std::int64_t>(progress.size()) * 6 + 7);

    // Only the failure is pinned down, not the type of the error for a file that cannot be read.
    EXPECT_ANY_THROW(diarizer->processComplete(dir.path() / "missing.wav", std::nullopt, false, nullptr));
}

TEST(SortformerCompleteProcessingTest, DebugModePrintsOnePhaseLinePerCall) {
    SortformerConfig config = SortformerConfig::default_();
    // default_() returns a copy, so switching on debug mode here does not touch the shared preset.
    config.debugMode = true;
    auto diarizer = toyDiarizer(config);

    ::testing::internal::CaptureStdout();
    diarizer->processComplete(wholeConversation(5, 2.0), std::nullopt, std::nullopt, false, nullptr);
    const std::string printed = ::testing::internal::GetCapturedStdout();

    // Other output may be captured as well, so only lines with the phase prefix are kept before
    // the comparison.
    std::istringstream lines(printed);
    std::vector<std::string> phaseLines;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("[DEBUG] Phase 2 complete", 0) == 0) phaseLines.push_back(line);
    // 121 frames with four speakers make the 484 probabilities.
    EXPECT_EQ(phaseLines,
              std::vector<std::string>{"[DEBUG] Phase 2 complete: diarizerChunks=19, totalProbs=484, totalFrames=121"});
}

TEST(SortformerCompleteProcessingTest, AProgressCallbackThatCallsBackIsRefusedInsteadOfDeadlocking) {
    auto diarizer = toyDiarizer();
    const std::vector<float> audio = wholeConversation(2, 2.0);
    std::vector<SortformerError> refusals;

    // Caught inside the callback: the call goes on to the end.
    diarizer->processComplete(audio, std::nullopt, std::nullopt, false, [&](std::int64_t, std::int64_t, std::int64_t) {
        // Each call has its own try block; in a shared one the first refusal would skip the second
        // call.
        try {
            (void)diarizer->numFramesProcessed();
        } catch (const SortformerError& error) {
            refusals.push_back(error);
        }
        try {
            (void)diarizer->process();
        } catch (const SortformerError& error) {
            refusals.push_back(error);
        }
    });
    // 401 mel frames: seven chunks.
    ASSERT_EQ(refusals.size(), 2u * 7u);
    for (const SortformerError& error : refusals) EXPECT_EQ(error, SortformerError::invalidState(kReentryDetail));
    // The refusals were caught, so the run is complete: 7 * 6 confirmed frames and 7 tentative, 49
    // in all.
    EXPECT_EQ(diarizer->numFramesProcessed(), 7 * 6 + 7);

    // Let through: the whole call fails with it and releases the lock.
    const auto error = testsupport::thrownBy<SortformerError>([&] {
        diarizer->processComplete(audio, std::nullopt, std::nullopt, false,
                                  [&](std::int64_t, std::int64_t, std::int64_t) {
                                      (void)diarizer->process(sortformertest::voice(0, 100), std::nullopt);
                                  });
    });
    EXPECT_EQ(error, SortformerError::invalidState(kReentryDetail));
    // The frame count was reset before the loop and is set again only after it, so a run that
    // fails midway reports zero. That this call is answered at all shows that the lock was
    // released.
    EXPECT_EQ(diarizer->numFramesProcessed(), 0);
    const auto timeline = diarizer->processComplete(audio, std::nullopt, std::nullopt, false, nullptr);
    EXPECT_EQ(diarizer->numFramesProcessed(), 7 * 6 + 7);
    EXPECT_EQ(timeline->numFinalizedFrames(), 42);
}

// Two seconds are long enough for a chunk, so the call reaches the cancellation check inside the
// loop, which comes after the reset and before the model runs.
TEST(SortformerCompleteProcessingTest, ACancelledCallStopsBeforeTheFirstRunWithTheSessionAlreadyReset) {
    auto diarizer = toyDiarizer();
    ASSERT_TRUE(diarizer->process(sortformertest::voice(1, 3 * kWholeRate), std::nullopt).has_value());
    std::stop_source stop;
    diarizer->setStopToken(stop.get_token());
    // The stop is requested before the call, so the first chunk already finds it.
    stop.request_stop();
    std::int64_t calls = 0;

    EXPECT_THROW(diarizer->processComplete(sortformertest::voice(0, 2 * kWholeRate), std::nullopt, std::nullopt, false,
                                           [&](std::int64_t, std::int64_t, std::int64_t) { ++calls; }),
                 platform::CancellationError);

    EXPECT_EQ(calls, 0);
    EXPECT_EQ(diarizer->numFramesProcessed(), 0);
    EXPECT_FALSE(diarizer->timeline()->hasSegments());
    EXPECT_TRUE(diarizer->timeline()->speakers().empty());
    // Streaming ran earlier, so the open choice means not keeping speakers and the state is
    // replaced by a fresh one.
    EXPECT_EQ(diarizer->state(), SortformerStreamingState(diarizer->config()));

    // The check comes with each chunk: a recording too short for one is answered as usual.
    const auto timeline =
        diarizer->processComplete(sortformertest::voice(0, kWholeRate), std::nullopt, std::nullopt, false, nullptr);
    EXPECT_EQ(timeline->numFrames(), 0);
}

// One diarizer is driven through the base class with spans, the other directly with arrays; names,
// predictions and state have to match.
TEST(SortformerCompleteProcessingTest, TheDiarizerInterfaceReachesTheSameEnrollmentAndRecording) {
    const std::vector<float> sample = sortformertest::voice(0, 2 * kWholeRate);
    const std::vector<float> recording = wholeConversation(4, 1.5);
    auto direct = toyDiarizer();
    auto throughInterface = toyDiarizer();
    Diarizer& diarizer = *throughInterface;

    const auto alice = diarizer.enrollSpeaker(std::span<const float>(sample), std::nullopt, "Alice", false);
    ASSERT_NE(alice, nullptr);
    ASSERT_NE(direct->enrollSpeaker(sample, std::nullopt, "Alice", false), nullptr);
    const auto viaInterface =
        diarizer.processComplete(std::span<const float>(recording), std::nullopt, std::nullopt, true, nullptr);
    const auto viaArray = direct->processComplete(recording, std::nullopt, std::nullopt, true, nullptr);

    EXPECT_EQ(speakerNames(*viaInterface), speakerNames(*viaArray));
    EXPECT_EQ(speakerNames(*viaInterface).at(0), std::optional<std::string>("Alice"));
    EXPECT_EQ(viaInterface->finalizedPredictions(), viaArray->finalizedPredictions());
    EXPECT_EQ(throughInterface->state(), direct->state());
}

TEST(SortformerCompleteProcessingTest, WithoutAModelTheCallFails) {
    const SortformerConfig config = SortformerConfig::default_();
    // Built directly instead of through toyDiarizer, so no model is set when the call arrives.
    SortformerDiarizer diarizer(config, DiarizerTimelineConfig::defaults(4, config.frameDurationSeconds()));
    const auto error = testsupport::thrownBy<SortformerError>([&] {
        diarizer.processComplete(sortformertest::voice(0, 2 * kWholeRate), std::nullopt, std::nullopt, false, nullptr);
    });
    // The model is checked before anything is reset or any chunk is loaded.
    EXPECT_EQ(error.kind(), SortformerError::Kind::notInitialized);
}

}  // namespace
}  // namespace coravox
