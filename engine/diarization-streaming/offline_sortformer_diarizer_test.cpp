/*
 * Runs the offline diarizer over a toy model that answers from the mel input it receives and
 * records its runs, so tests can check both how a recording was cut and what became of the
 * predictions. Audio goes in through processComplete; the record then shows the windows, the log
 * tap their count, and the timeline the stitched track. Options make the toy halve, reverse or
 * spoil its output, which makes averaging, speaker matching and errors visible. Mel frames lie 160
 * samples apart and 8 of them make one output frame, so a window has 384; the default overlap of
 * 100 gives a stride of 284, or 2272 mel frames. The search for the best speaker order is tested
 * last, without a model.
 */
#include "engine/diarization-streaming/offline_sortformer_diarizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/diarization-streaming/sortformer_error.h"
#include "engine/diarization-streaming/testing/sortformer_diarizer_fixtures.h"
#include "engine/diarization-streaming/testing/sortformer_toy_voices.h"
#include "engine/diarization-streaming/testing/toy_offline_sortformer_model.h"
#include "engine/foundation/audio/audio_wav.h"
#include "engine/foundation/system/app_logger.h"
#include "platform/ml/ml_error.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using offlinesortformertest::makeToyOfflineSortformerModel;
using offlinesortformertest::toyOfflinePredictions;
using offlinesortformertest::ToyOfflineSortformerOptions;
using offlinesortformertest::ToyOfflineSortformerRecord;

// Both sizes index the recorded mel, which is feature-major: band f at mel frame t lies at f *
// 3072 + t.
constexpr std::int64_t kOfflineDiarWindow = 3072;
constexpr std::int64_t kOfflineDiarBands = 128;

// Samples whose centred spectrogram has exactly `melFrames` frames.
std::int64_t offlineSamplesForMelFrames(std::int64_t melFrames) { return (melFrames - 1) * 160 - 112; }

// The four toy voices in turn, `turnSamples` each, for `sampleCount` samples.
std::vector<float> offlineVoicesTakingTurns(std::int64_t sampleCount, std::int64_t turnSamples = 24000) {
    std::vector<float> audio;
    audio.reserve(static_cast<std::size_t>(sampleCount));
    // The slot wraps after 3, so long audio keeps cycling through the voices. At the default turn,
    // 491248 samples take 20 whole turns and 11248 samples of another one in slot 0.
    for (std::int64_t slot = 0; static_cast<std::int64_t>(audio.size()) < sampleCount; slot = (slot + 1) % 4) {
        const std::vector<float> turn = sortformertest::voice(slot, turnSamples);
        // Cutting the last turn keeps the exact sample count, on which the expected number of mel
        // frames depends.
        const auto take = std::min<std::size_t>(turn.size(), static_cast<std::size_t>(sampleCount) - audio.size());
        audio.insert(audio.end(), turn.begin(), turn.begin() + static_cast<std::ptrdiff_t>(take));
    }
    return audio;
}

OfflineSortformerConfig offlineWithOverlap(std::int64_t frames) {
    // The overlap is counted in output frames, not mel frames: 100 of them are 800 mel frames.
    return OfflineSortformerConfig(ModelNames::Sortformer::ModelPrecision::fp16, frames);
}

// A diarizer over the toy; the toy's record and the model come back through the pointers.
struct OfflineSortformerToyRig {
    explicit OfflineSortformerToyRig(OfflineSortformerConfig config = OfflineSortformerConfig::offlineV2_1(),
                    ToyOfflineSortformerOptions options = {})
        : record(std::make_shared<ToyOfflineSortformerRecord>()),
          model(makeToyOfflineSortformerModel(options, record)),
          diarizer(config) {
        // Going through the overload that takes ready models avoids any file or download; the
        // duration of 0 is just a placeholder for load time.
        diarizer.initialize(OfflineSortformerModels(config, model, 0));
    }

    // One entry per model run, in running order, holding the unpadded length passed as
    // "mel_length". Comparing the whole list therefore checks the number of windows and their
    // sizes together.
    std::vector<std::int32_t> melLengths() const {
        std::vector<std::int32_t> lengths;
        for (const auto& run : record->runs()) lengths.push_back(run.melLength);
        return lengths;
    }

    // Members are initialised in the order they are declared, and the model is built with the
    // record, so the record has to stay ahead of it.
    std::shared_ptr<ToyOfflineSortformerRecord> record;
    std::shared_ptr<testsupport::SyntheticModel> model;
    OfflineSortformerDiarizer diarizer;
};

TEST(OfflineSortformerDiarizer, StartsWithoutModelsAndRefusesEvenNoAudio) {
    OfflineSortformerDiarizer diarizer;
    EXPECT_FALSE(diarizer.isAvailable());
    EXPECT_EQ(diarizer.config(), OfflineSortformerConfig::offlineV2_1());
    EXPECT_EQ(diarizer.timelineConfig(), DiarizerTimelineConfig::defaults(4, 0.08f));
    // The empty recording is tried as well because the check for models has to come before the
    // shortcut that answers an empty timeline.
    for (const std::vector<float>& audio : {std::vector<float>{}, sortformertest::voice(0, 16000)}) {
        const SortformerError error = testsupport::thrownBy<SortformerError>([&] { diarizer.processComplete(audio); });
        EXPECT_EQ(error.kind(), SortformerError::Kind::notInitialized);
    }
}

TEST(OfflineSortformerDiarizer, NoAudioGivesAnEmptyTimelineWithoutRunningTheModel) {
    DiarizerTimelineConfig timelineConfig = DiarizerTimelineConfig::defaults(4, 0.08f);
    timelineConfig.minFramesOn = 3;
    OfflineSortformerToyRig rig;
    // Both diarizers share the rig's model, so the single prediction count at the end covers the
    // four calls made in the loop.
    OfflineSortformerDiarizer custom(OfflineSortformerConfig::offlineV2_1(), timelineConfig);
    custom.initialize(OfflineSortformerModels(OfflineSortformerConfig::offlineV2_1(), rig.model, 0));
    for (OfflineSortformerDiarizer* diarizer : {&rig.diarizer, &custom}) {
        // A foreign sample rate must not change the outcome when there is nothing to resample.
        for (const std::optional<double> rate : {std::optional<double>(), std::optional<double>(44100.0)}) {
            const auto timeline = diarizer->processComplete({}, rate);
            ASSERT_NE(timeline, nullptr);
            EXPECT_EQ(timeline->numFrames(), 0);
            EXPECT_FALSE(timeline->hasSegments());
            EXPECT_EQ(timeline->config(), diarizer->timelineConfig());
        }
    }
    EXPECT_EQ(rig.model->predictionCount(), 0u);
}

TEST(OfflineSortformerDiarizer, AGivenTimelineKeepsItsThresholdsButTakesTheModelsShape) {
    OfflineSortformerToyRig rig;
    // Four turns of 48000 samples make 12 s at 16 kHz, with voices 0 and 1 speaking twice each.
    // That is where the two slots, the counts of 2 and the duration come from.
    const std::vector<float> audio = sortformertest::voicesInTurn({0, 1, 0, 1}, 48000);
    const auto reference = rig.diarizer.processComplete(audio);
    const auto expected = sortformertest::speechBySlot(*reference);
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(expected.at(0).first, 2);
    EXPECT_EQ(expected.at(1).first, 2);
    EXPECT_NEAR(reference->duration(), 12.0f, 0.08f);

    // One slot and 20 ms frames both disagree with the model. If they were kept, slot 1 would have
    // no place in the timeline and times would be a quarter of the real ones.
    DiarizerTimelineConfig gapped = DiarizerTimelineConfig::defaults(1, 0.02f);
    gapped.offsetThreshold = 0.4f;
    gapped.minFramesOn = 2;
    for (const DiarizerTimelineConfig& given : {DiarizerTimelineConfig{}, DiarizerTimelineConfig::defaults(2, 0.08f),
                                                DiarizerTimelineConfig::defaults(3, 0.08f), gapped}) {
        OfflineSortformerDiarizer diarizer(OfflineSortformerConfig::offlineV2_1(), given);
        diarizer.initialize(OfflineSortformerModels(OfflineSortformerConfig::offlineV2_1(), rig.model, 0));
        // The expected configuration keeps the given thresholds and takes only the shape, 4 slots
        // and 0.08 s, from the model.
        EXPECT_EQ(diarizer.timelineConfig(), timelineConfigShapedBy(given, 4, 0.08f));
        const auto timeline = diarizer.processComplete(audio);
        EXPECT_EQ(timeline->config(), diarizer.timelineConfig());
        EXPECT_EQ(timeline->numFinalizedFrames(), reference->numFinalizedFrames());
        // The toy's speech is clear enough that the differing thresholds still give the same
        // segments, so the reference serves for each configuration.
        EXPECT_EQ(sortformertest::speechBySlot(*timeline), expected);
    }
}

TEST(OfflineSortformerDiarizer, ASecondOfAudioRunsOnePaddedWindow) {
    OfflineSortformerToyRig rig;
    // The tap has to exist before the recording is processed, since it is what collects the log
    // lines compared below.
    ScopedAppLogTap tap("OfflineSortformerDiarizer");
    const auto timeline = rig.diarizer.processComplete(sortformertest::voice(2, 16000));

    const auto runs = rig.record->runs();
    ASSERT_EQ(runs.size(), 1u);
    // 16000 samples give (16000 + 112) / 160 = 100 whole steps, plus the frame at the start: 101.
    EXPECT_EQ(runs[0].melLength, 101);
    // The model takes a fixed window, so columns 101 to 3071 of each band must be zero rather than
    // left unset.
    for (std::int64_t f = 0; f < kOfflineDiarBands; ++f)
        for (std::int64_t t = 101; t < kOfflineDiarWindow; ++t) ASSERT_EQ(runs[0].mel[f * kOfflineDiarWindow + t], 0.0f) << f << " " << t;
    EXPECT_EQ(timeline->numFinalizedFrames(), 13);  // ceil(101 / 8)
    EXPECT_EQ(timeline->numTentativeFrames(), 0);
    // The toy's rule is applied again to the mel it actually received. The track must equal that
    // for 13 frames, with nothing from the padded rest of the window.
    const std::vector<float> expected = toyOfflinePredictions(runs[0].mel, 101, 13);
    EXPECT_EQ(timeline->finalizedPredictions(), expected);
    EXPECT_EQ(expected[5 * 4 + 2], sortformertest::kToyActiveProbability);  // the voice is heard in its slot
    EXPECT_EQ(tap.messages(AppLogger::Level::info), std::vector<std::string>{"Offline diarization: 1 window(s), 13 frames"});
    ASSERT_EQ(timeline->speakers().size(), 1u);
    EXPECT_EQ(timeline->speakers().begin()->first, 2);
}

TEST(OfflineSortformerDiarizer, ExactlyOneWindowRepeatsItsLast800MelFramesAndAveragesThem) {
    // Halving makes the second run differ from the first on the same audio. With equal answers,
    // averaging and overwriting would give the same track. Scaling a whole run leaves the best
    // speaker order unchanged.
    OfflineSortformerToyRig rig(OfflineSortformerConfig::offlineV2_1(), {.halveEachRun = true});
    ScopedAppLogTap tap("OfflineSortformerDiarizer");
    const auto timeline = rig.diarizer.processComplete(offlineVoicesTakingTurns(offlineSamplesForMelFrames(kOfflineDiarWindow)));

    const auto runs = rig.record->runs();
    ASSERT_EQ(runs.size(), 2u);
    // A window that is exactly full does not end the recording: another starts at 2272 and holds
    // the remaining 3072 - 2272 = 800 mel frames. The run ends with the first window that is not
    // full.
    EXPECT_EQ(rig.melLengths(), (std::vector<std::int32_t>{3072, 800}));
    // Steps of 9 sample 15 of the 128 bands, which is enough to show that the second window starts
    // at mel frame 2272.
    for (std::int64_t f = 0; f < kOfflineDiarBands; f += 9)
        for (std::int64_t t = 0; t < 800; ++t)
            ASSERT_EQ(runs[1].mel[f * kOfflineDiarWindow + t], runs[0].mel[f * kOfflineDiarWindow + 2272 + t]) << f << " " << t;

    // Computed without the halving, this is what the first run reported; the second run's values
    // are derived from it.
    const std::vector<float> first = toyOfflinePredictions(runs[0].mel, 3072);
    const std::vector<float> track = timeline->finalizedPredictions();
    ASSERT_EQ(track.size(), 384u * 4u);
    // The first 284 frames belong to the first window alone. In the other 100, a value a meets a /
    // 2 and becomes 0.75 a. Exact comparison works because the sum is formed in the same order as
    // in the track.
    for (std::size_t i = 0; i < track.size(); ++i) {
        // The second run reports half of what the first did for the same frames.
        const float expected = i < 284 * 4 ? first[i] : (first[i] + first[i] * 0.5f) * 0.5f;
        ASSERT_EQ(track[i], expected) << i;
    }
    EXPECT_EQ(tap.messages(AppLogger::Level::info),
              std::vector<std::string>{"Offline diarization: 2 window(s), 384 frames"});
}

TEST(OfflineSortformerDiarizer, AnOverlapOfAWholeWindowOrMoreStridesOneOutputFrame) {
    // 3080 mel frames: windows start at mel frames 0, 8 and 16; the third is not full.
    const std::vector<float> audio = offlineVoicesTakingTurns(offlineSamplesForMelFrames(3080));
    // Holds the track of the first overlap tried; the later ones must reproduce it value for
    // value.
    std::optional<std::vector<float>> reference;
    // A stride of 384 minus the overlap would be 1, 0 and -616. The last two would never advance,
    // so the stride is held at one output frame, or 8 mel frames.
    for (const std::int64_t overlap : {383, 384, 1000}) {
        OfflineSortformerToyRig rig(offlineWithOverlap(overlap), {.halveEachRun = true});
        ScopedAppLogTap tap("OfflineSortformerDiarizer");
        const std::vector<float> track = rig.diarizer.processComplete(audio)->finalizedPredictions();
        // The remaining mel frames at the three starts are 3080, 3072 and 3064, and a window takes
        // 3072 at most.
        EXPECT_EQ(rig.melLengths(), (std::vector<std::int32_t>{3072, 3072, 3064})) << overlap;
        EXPECT_EQ(tap.messages(AppLogger::Level::info),
                  std::vector<std::string>{"Offline diarization: 3 window(s), 385 frames"});
        if (!reference) {
            reference = track;
            // Frame 2 is covered by all three windows, with 1, 1/2 and 1/4 of its value.
            const std::vector<float> first = toyOfflinePredictions(rig.record->runs()[0].mel, 3072);
            for (std::size_t k = 0; k < 4; ++k) {
                const float a = first[8 + k];
                // Windows are folded in one after another, so a later one weighs more than in an
                // even mean: (1 + 0.5) / 2 = 0.75, then (0.75 + 0.25) / 2 = 0.5. The mean of all
                // three would be about 0.58.
                EXPECT_EQ(track[8 + k], ((a + a * 0.5f) * 0.5f + a * 0.25f) * 0.5f);
            }
        }
        EXPECT_EQ(track, *reference) << overlap;
    }
}

TEST(OfflineSortformerDiarizer, SwappedSpeakersAreMappedBackOnTheOverlap) {
    // 45 s: two windows, the second starting at 22.72 s with the four voices in its overlap.
    const std::vector<float> audio = offlineVoicesTakingTurns(720000);
    OfflineSortformerToyRig plain;
    // The second window comes back with its slots reversed, as if the model had numbered the
    // speakers anew.
    OfflineSortformerToyRig swapped(OfflineSortformerConfig::offlineV2_1(), {.swapEverySecondRun = true});
    const std::vector<float> expected = plain.diarizer.processComplete(audio)->finalizedPredictions();
    // A turn lasts 1.5 s and the overlap 8 s, so the four voices are each heard in it. A voice
    // missing there would leave its slot without evidence, and the order could not be told for
    // certain.
    EXPECT_EQ(swapped.diarizer.processComplete(audio)->finalizedPredictions(), expected);
    EXPECT_EQ(swapped.melLengths().size(), 2u);
}

TEST(OfflineSortformerDiarizer, WithoutOverlapWindowsSitSideBySideUnmatched) {
    const std::vector<float> audio = offlineVoicesTakingTurns(720000);
    // With no overlap the stride is a full window, and there are no shared frames to match
    // speakers on or to average.
    OfflineSortformerToyRig plain(offlineWithOverlap(0));
    OfflineSortformerToyRig swapped(offlineWithOverlap(0), {.swapEverySecondRun = true});
    const std::vector<float> straight = plain.diarizer.processComplete(audio)->finalizedPredictions();
    const std::vector<float> crossed = swapped.diarizer.processComplete(audio)->finalizedPredictions();
    const auto lengths = plain.melLengths();
    ASSERT_EQ(lengths.size(), 2u);
    EXPECT_EQ(lengths[0], 3072);
    ASSERT_EQ(straight.size(), crossed.size());
    const std::size_t frames = straight.size() / 4;
    // The 4501 mel frames split into 3072 and 1429, and adding 7 before the division rounds up:
    // 4508 / 8 = 563.
    EXPECT_EQ(frames, static_cast<std::size_t>((3072 + lengths[1] + 7) / 8));
    bool reversedSomewhere = false;
    for (std::size_t g = 0; g < frames; ++g) {
        for (std::size_t k = 0; k < 4; ++k) {
            // Output frame 384 is the first of the second window. From there the reversal has to
            // remain in the track, slot k showing what slot 3 - k shows in the plain run.
            const float other = g < 384 ? straight[g * 4 + k] : straight[g * 4 + 3 - k];
            ASSERT_EQ(crossed[g * 4 + k], other) << g << " " << k;
            // Guards against an empty proof: if the second window were silent or symmetric, the
            // comparison above would hold even with the slots matched.
            if (g >= 384 && crossed[g * 4 + k] != straight[g * 4 + k]) reversedSomewhere = true;
        }
    }
    EXPECT_TRUE(reversedSomewhere);
}

TEST(OfflineSortformerDiarizer, TwelveThousandMelFramesRunSixWindows) {
    OfflineSortformerToyRig rig;
    ScopedAppLogTap tap("OfflineSortformerDiarizer");
    const auto timeline = rig.diarizer.processComplete(sortformertest::silence(offlineSamplesForMelFrames(12288)));
    // The starts are 0, 2272, 4544, 6816, 9088 and 11360. The fifth window ends at 12160, short of
    // 12288, so a sixth takes the last 928 mel frames.
    EXPECT_EQ(rig.melLengths(), (std::vector<std::int32_t>{3072, 3072, 3072, 3072, 3072, 928}));
    EXPECT_EQ(tap.messages(AppLogger::Level::info),
              std::vector<std::string>{"Offline diarization: 6 window(s), 1536 frames"});
    EXPECT_EQ(timeline->numFinalizedFrames(), 1536);
    EXPECT_FALSE(timeline->hasSegments());
}

TEST(OfflineSortformerDiarizer, OnlyAnotherSourceRateIsResampled) {
    const std::vector<float> audio = sortformertest::voice(1, 44100);
    struct Case {
        std::optional<double> rate;
        std::int32_t melLength;
    };
    // Taken as 16 kHz, 44100 samples give (44100 + 112) / 160 = 276 whole steps plus one.
    // Resampled from 44.1 kHz they shrink to 16000 samples, hence 101. Stating 16000 must equal
    // stating nothing.
    for (const Case& c : {Case{std::nullopt, 276 + 1}, Case{16000.0, 276 + 1}, Case{44100.0, 101}}) {
        OfflineSortformerToyRig rig;
        const auto timeline = rig.diarizer.processComplete(audio, c.rate);
        EXPECT_EQ(rig.melLengths(), std::vector<std::int32_t>{c.melLength}) << c.rate.value_or(0);
        EXPECT_EQ(timeline->numFinalizedFrames(), (c.melLength + 7) / 8);
    }
}

TEST(OfflineSortformerDiarizer, AFileIsReadAtSixteenKilohertz) {
    testsupport::TempDir temp;
    struct Case {
        double rate;
        std::int64_t samples;
    };
    for (const Case& c : {Case{16000.0, 16000}, Case{44100.0, 44100}}) {
        // The 44.1 kHz file holds a constant level because just its length after resampling is
        // checked; the voice is looked for in the 16 kHz file alone.
        const std::vector<float> tone = c.rate == 16000.0 ? sortformertest::voice(3, c.samples)
                                                          : std::vector<float>(static_cast<std::size_t>(c.samples), 0.25f);
        const std::vector<std::uint8_t> bytes = AudioWAV::data(tone, c.rate, false);
        const auto file = temp.path() / ("at-" + std::to_string(static_cast<int>(c.rate)) + ".wav");
        testsupport::writeFile(file, std::string(bytes.begin(), bytes.end()));

        OfflineSortformerToyRig rig;
        const auto timeline = rig.diarizer.processComplete(file);
        EXPECT_EQ(rig.melLengths(), std::vector<std::int32_t>{101}) << c.rate;
        EXPECT_EQ(timeline->numFinalizedFrames(), 13) << c.rate;
        if (c.rate == 16000.0) {
            EXPECT_EQ(timeline->finalizedPredictions()[5 * 4 + 3], sortformertest::kToyActiveProbability);
        }
    }
    OfflineSortformerToyRig rig;
    // Reading the file fails before any window is run, so the prediction count stays at zero.
    EXPECT_ANY_THROW(rig.diarizer.processComplete(temp.path() / "missing.wav"));
    EXPECT_EQ(rig.model->predictionCount(), 0u);
}

TEST(OfflineSortformerDiarizer, AFailingWindowEndsTheRecordingAndLeavesTheDiarizerUsable) {
    struct Case {
        ToyOfflineSortformerOptions options;
        std::string description;
    };
    // The first case hides the output under another name, the second returns 100 * 4 = 400 values
    // where a window needs 384 * 4 = 1536.
    const std::vector<Case> cases{
        {{.predsName = "speaker_logits"}, "Inference failed: Missing speaker_preds"},
        {{.predsFrames = 100}, "Inference failed: speaker_preds holds 400 values, fewer than 384 frames of 4 speakers"},
    };
    for (const Case& c : cases) {
        OfflineSortformerToyRig rig(OfflineSortformerConfig::offlineV2_1(), c.options);
        // The second attempt shows that the exception released the lock and kept the models: it
        // must reach the model again and fail in the same way, not hang or report notInitialized.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const SortformerError error = testsupport::thrownBy<SortformerError>(
                [&] { rig.diarizer.processComplete(sortformertest::voice(0, 16000)); });
            EXPECT_EQ(error.errorDescription(), c.description);
            EXPECT_TRUE(rig.diarizer.isAvailable());
        }
    }
}

TEST(OfflineSortformerDiarizer, AFailedLoadKeepsTheModelsHeldBefore) {
    OfflineSortformerToyRig rig;
    // The path already ends in ".mlmodelc", so no compilation is tried, and the loader's own error
    // reaches the caller unchanged.
    EXPECT_THROW(rig.diarizer.initialize("/nonexistent/SortformerOffline_v2.1.mlmodelc", platform::ml::ComputeUnits::all),
                 platform::ml::MLError);
    EXPECT_TRUE(rig.diarizer.isAvailable());
    rig.diarizer.processComplete(sortformertest::voice(0, 16000));
    EXPECT_EQ(rig.model->predictionCount(), 1u);

    // A new set replaces the old one.
    auto replacement = makeToyOfflineSortformerModel();
    rig.diarizer.initialize(OfflineSortformerModels(OfflineSortformerConfig::offlineV2_1(), replacement, 0));
    rig.diarizer.processComplete(sortformertest::voice(0, 16000));
    // Still 1 on the old model: the second recording went to the replacement alone.
    EXPECT_EQ(rig.model->predictionCount(), 1u);
    EXPECT_EQ(replacement->predictionCount(), 1u);
}

TEST(OfflineSortformerDiarizerPermutation, FindsTheBestOrderAndAnswersItsInverse) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::string name;
        // Frame-major, with `speakers` values per frame: the value of speaker k in frame f is at f
        // * speakers + k.
        std::vector<float> previous, current;
        std::int64_t frames, speakers;
        std::vector<std::int64_t> expected;
    };
    // The answers fit a score that sums previous times current over the frames. In "reversed
    // slots", two quiet slots on each side make [3, 2, 1, 0] and [3, 0, 1, 2] score the same. The
    // expected answer needs the former to be tried first, so a search in plain lexicographic order
    // would break this case.
    const std::vector<Case> cases{
        {"equal everywhere keeps the identity", {0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}, 1, 4, {0, 1, 2, 3}},
        {"silence keeps the identity", {0, 0, 0, 0}, {0.9f, 0.1f, 0.2f, 0.3f}, 1, 4, {0, 1, 2, 3}},
        {"reversed slots", {0.9f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.9f, 0.1f},
         {0.1f, 0.1f, 0.1f, 0.9f, 0.1f, 0.9f, 0.1f, 0.1f}, 2, 4, {3, 2, 1, 0}},
        // Previous i goes to current i + 1: the answer is where each current speaker came from.
        {"a cycle answers its inverse", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 1, 0, 0, 0, 1, 1, 0, 0}, 3, 3, {2, 0, 1}},
        // Only 0 → 1 counts; [1, 0, 2] is visited before the equally good [1, 2, 0].
        {"ties go to the earliest order", {1, 0, 0}, {0, 1, 0}, 1, 3, {1, 0, 2}},
        // 0 × inf would poison every score; skipped, the swap wins.
        {"zero terms are skipped", {0, 0, 0, 1, 1, 0}, {inf, inf, 1, 0, 0, 1}, 3, 2, {1, 0}},
        {"too few previous values", {1, 0}, {0, 1, 1, 0}, 2, 2, {0, 1}},
        {"too few current values", {0, 1, 1, 0}, {1, 0}, 2, 2, {0, 1}},
        {"no frames", {0, 1}, {1, 0}, 0, 2, {0, 1}},
        {"no speakers", {}, {}, 1, 0, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OfflineSortformerDiarizer::bestPermutation(c.previous, c.current, c.frames, c.speakers), c.expected)
            << c.name;
    }
}

}  // namespace
}  // namespace coravox
