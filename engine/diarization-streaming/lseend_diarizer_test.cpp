/*
 * Drives LSEENDDiarizer with synthetic audio and a toy model, and compares the resulting timelines
 * with values worked out by hand or with a second diarizer fed another way. Each test gets its
 * model from the fixture, which registers a factory under a fresh path and loads it through the
 * registry. The toy answers in one of two modes: marked probabilities spell out step, frame and
 * speaker, which exposes lost or shifted frames, while feature probabilities follow the mel bands,
 * which exposes changed audio. Helpers generate repeatable signals and flatten speakers into
 * comparable values. The enrolment tests also need the model's running normalisation settled
 * before a tone can be tied to one slot.
 */
#include "engine/diarization-streaming/lseend_diarizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "engine/diarization-streaming/lseend_error.h"
#include "engine/diarization-streaming/testing/toy_lseend_model.h"
#include "engine/foundation/audio/audio_converter.h"
#include "engine/foundation/audio/audio_mel_spectrogram.h"
#include "engine/foundation/audio/audio_wav.h"
#include "engine/foundation/system/app_logger.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using lseendtest::ToyLSEENDOptions;
using Probs = ToyLSEENDOptions::Probs;

// One chunk at this rate is one second and ten output frames of 0.1 s, 1600 samples each. The 96
// samples of context are needed again behind each later chunk, so chunk n can run once 16000n + 96
// samples are in: 16096, 32096, 48096. The frame counts expected below follow from this.
constexpr std::int64_t kLseendRate = 16000;
// hop 160 × subsampling 10 × chunkSize 10 of the toy record.
constexpr std::int64_t kLseendSamplesPerChunk = 16000;
// One audio chunk plus its right context (nFFT / 2 − hop) fills the first mel window.
constexpr std::int64_t kLseendFirstChunkSamples = kLseendSamplesPerChunk + 96;

// A tone that moves between the bands over time, so every slot sees activity somewhere.
std::vector<float> lseendSweep(std::int64_t count, std::uint32_t seed = 1) {
    std::vector<float> samples(static_cast<std::size_t>(count));
    std::uint32_t state = seed;
    for (std::int64_t i = 0; i < count; ++i) {
        // The tone changes every half second and takes eight steps from 300 to 5200 Hz, then
        // repeats after four seconds. At 1.2 s the product is 2.4, its floor is 2 and the tone is
        // 1700 Hz.
        const double seconds = static_cast<double>(i) / kLseendRate;
        const double frequency = 300.0 + 700.0 * std::floor(std::fmod(seconds * 2.0, 8.0));
        // A linear congruential generator whose unsigned arithmetic wraps modulo 2^32 by
        // definition. The same seed therefore gives the same samples on each run, and a shorter
        // sweep is a prefix of a longer one with that seed. The upper 24 bits become a number in
        // [0, 1), which the next statement shifts and scales to noise within ±0.005.
        state = state * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.01;
        samples[static_cast<std::size_t>(i)] =
            static_cast<float>(0.5 * std::sin(2.0 * M_PI * frequency * seconds) + noise);
    }
    return samples;
}

// A plain copy of what a timeline says about one speaker. Speakers are held through pointers, so
// comparing them directly across two diarizers would compare identity; this type compares slot,
// name and segments by value. The bool in a segment is true for finalized and false for tentative,
// so two timelines that agree on the frames but not on their status still differ.
struct LseendSpeakerView {
    std::int64_t index;
    std::optional<std::string> name;
    std::vector<std::tuple<std::int64_t, std::int64_t, bool>> segments;
    friend bool operator==(const LseendSpeakerView&, const LseendSpeakerView&) = default;
};

// Finalized segments go in before tentative ones for each speaker, and the segments keep the order
// the timeline gives them. Equality of two results therefore also demands the same segment order.
std::vector<LseendSpeakerView> lseendSpeakersOf(const DiarizerTimeline& timeline) {
    std::vector<LseendSpeakerView> views;
    for (const auto& [index, speaker] : timeline.speakers()) {
        LseendSpeakerView view{index, speaker->name(), {}};
        for (const auto& s : speaker->finalizedSegments()) view.segments.emplace_back(s.startFrame, s.endFrame, true);
        for (const auto& s : speaker->tentativeSegments()) view.segments.emplace_back(s.startFrame, s.endFrame, false);
        views.push_back(std::move(view));
    }
    return views;
}

class LSEENDDiarizerTest : public ::testing::Test {
protected:
    // Loads a new toy model on each call. The counter keeps the paths apart (toy0.mlmodelc,
    // toy1.mlmodelc and so on), so two diarizers in one test get separate registrations, even when
    // their options differ. The factory captures metadata and options by value because the
    // registry keeps it after these locals are gone.
    std::shared_ptr<LSEENDModel> model(Probs probs = Probs::marked,
                                       LSEENDMetadata metadata = lseendtest::toyMetadata()) {
        const std::filesystem::path location =
            temp_.path() / ("toy" + std::to_string(next_++) + ".mlmodelc");
        ToyLSEENDOptions options;
        options.probs = probs;
        registry_.add(location, [metadata, options](const platform::ml::ModelConfiguration&) {
            return lseendtest::makeToyLSEENDModel(metadata, options);
        });
        return std::make_shared<LSEENDModel>(location, platform::ml::ComputeUnits::cpuOnly);
    }

    // Changes just the shortest run of frames that counts as speech, in the default configuration.
    // A frame lasts 0.1 s with the toy model, so a value of 3 asks for 0.3 s.
    static DiarizerTimelineConfig configWithMinFramesOn(std::int64_t frames) {
        DiarizerTimelineConfig config = LSEENDDiarizer::defaultTimelineConfig();
        config.minFramesOn = frames;
        return config;
    }

    // Feature mode, with the running normalisation settled on 30 s of noise (a fresh stream's
    // mean sits at the silence floor, against which any sound lights every band) and the timeline
    // emptied again; only a tone in a slot's own band reaches the thresholds.
    std::unique_ptr<LSEENDDiarizer> settledDiarizer();

    testsupport::TempDir temp_;
    testsupport::SyntheticModelRegistry registry_;
    int next_ = 0;
};

// Without a model the optional getters are empty, and the timeline already exists with one speaker
// and 0.1 s frames, so callers may touch it before initialization. Every entry point that needs
// the model must report notInitialized.
TEST_F(LSEENDDiarizerTest, UnavailableDiarizerHasDefaultsAndRefusesWork) {
    LSEENDDiarizer diarizer;
    EXPECT_FALSE(diarizer.isAvailable());
    EXPECT_FALSE(diarizer.targetSampleRate());
    EXPECT_FALSE(diarizer.modelFrameHz());
    EXPECT_FALSE(diarizer.numSpeakers());
    EXPECT_EQ(diarizer.framesFedToModel(), 0);
    EXPECT_FALSE(diarizer.finalized());
    EXPECT_EQ(diarizer.logger().category(), "LSEENDDiarizer");
    EXPECT_EQ(diarizer.timelineConfig(), DiarizerTimelineConfig::defaults(1, 0.1f));
    EXPECT_EQ(diarizer.timeline()->config(), DiarizerTimelineConfig::defaults(1, 0.1f));

    diarizer.addAudio({}, std::nullopt);  // empty: no check at all
    const std::vector<float> audio(100, 0.1f);
    // Wrapping the calls in lambdas lets one loop run them all and name the one that fails. The
    // file none.wav is never created, so expecting notInitialized there also fixes an order: the
    // missing model is reported ahead of the missing file.
    const std::vector<std::pair<const char*, std::function<void()>>> calls{
        {"addAudio", [&] { diarizer.addAudio(audio, std::nullopt); }},
        {"process", [&] { diarizer.process(); }},
        {"process(samples)", [&] { diarizer.process(audio, 8000.0); }},
        {"finalizeSession", [&] { diarizer.finalizeSession(); }},
        {"processComplete", [&] { diarizer.processComplete(audio, std::nullopt, std::nullopt, true, nullptr); }},
        {"processComplete(file)",
         [&] { diarizer.processComplete(temp_.path() / "none.wav", std::nullopt, true, nullptr); }},
        {"enrollSpeaker", [&] { diarizer.enrollSpeaker(audio, std::nullopt, "A", false); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(testsupport::thrownBy<LSEENDError>(call).kind(), LSEENDError::Kind::notInitialized);
    }
}

// The model dictates the speaker count and frame duration, overriding whatever the configuration
// passed in had for them. Thresholds and minimum lengths belong to the caller and must come
// through unchanged, which is why two of them are set to values the test can recognise.
TEST_F(LSEENDDiarizerTest, InstallingAModelTakesItsGeometryAndKeepsTheRestOfTheConfiguration) {
    DiarizerTimelineConfig config = LSEENDDiarizer::defaultTimelineConfig();
    config.onsetThreshold = 0.7f;
    config.minFramesOff = 3;
    LSEENDDiarizer diarizer(model(), config);
    EXPECT_TRUE(diarizer.isAvailable());
    EXPECT_EQ(diarizer.targetSampleRate(), kLseendRate);
    EXPECT_EQ(diarizer.numSpeakers(), 4);
    ASSERT_TRUE(diarizer.modelFrameHz());
    // The float 0.1f widened to double is slightly more than 0.1, so its reciprocal is slightly
    // less than 10. EXPECT_DOUBLE_EQ tolerates a few units in the last place and would reject a
    // literal 10.0, hence the expected value repeats the same conversion.
    EXPECT_DOUBLE_EQ(*diarizer.modelFrameHz(), 1.0 / static_cast<double>(0.1f));
    EXPECT_EQ(diarizer.timelineConfig().numSpeakers, 4);
    EXPECT_EQ(diarizer.timelineConfig().frameDurationSeconds, 0.1f);
    EXPECT_EQ(diarizer.timelineConfig().onsetThreshold, 0.7f);
    EXPECT_EQ(diarizer.timelineConfig().minFramesOff, 3);
    EXPECT_EQ(diarizer.timeline()->config(), diarizer.timelineConfig());
    EXPECT_EQ(diarizer.numFramesProcessed(), 0);
}

TEST_F(LSEENDDiarizerTest, FirstChunkWaitsForItsContextAndLosesTheWarmupFrames) {
    LSEENDDiarizer diarizer(model());
    const std::vector<float> audio = lseendSweep(kLseendFirstChunkSamples);
    // One sample short of 16096, so the chunk must stay queued. The single sample that follows
    // completes it, which pins the threshold to the exact sample.
    EXPECT_FALSE(diarizer.process(std::span(audio).first(kLseendFirstChunkSamples - 1), std::nullopt));
    EXPECT_EQ(diarizer.numFramesProcessed(), 0);
    EXPECT_EQ(diarizer.framesFedToModel(), 0);

    const auto update = diarizer.process(std::span(audio).last(1), std::nullopt);
    ASSERT_TRUE(update);
    EXPECT_EQ(diarizer.framesFedToModel(), 10);
    // convDelay 2: frames 2…9 of step 0, frame-major, speaker s at +s.
    EXPECT_EQ(diarizer.numFramesProcessed(), 8);
    const std::vector<float> predictions = diarizer.timeline()->finalizedPredictions();
    ASSERT_EQ(predictions.size(), 32u);
    for (std::int64_t frame = 0; frame < 8; ++frame) {
        for (std::int64_t s = 0; s < 4; ++s) {
            // Marked probabilities are 1000 · step + 10 · frame + speaker. The timeline's frame 0
            // is the model's frame 2, so speaker 3 there reads 23, and the last value, frame 9 and
            // speaker 3, reads 93. Any slip in the frame offset or in the row layout changes these
            // numbers.
            EXPECT_EQ(predictions[frame * 4 + s], static_cast<float>((frame + 2) * 10 + s));
        }
    }
    EXPECT_TRUE(diarizer.timeline()->tentativePredictions().empty());
}

TEST_F(LSEENDDiarizerTest, AudioAtAnotherRateIsResampledToTheModelRate) {
    // At 8 kHz half as many samples fill the first chunk.
    const std::vector<float> audio = lseendSweep(8200);
    LSEENDDiarizer shortOfAChunk(model());
    // 7900 samples at 8 kHz become about 15800 at 16 kHz, below the 16096 the first chunk needs.
    // The 8200 used next become about 16400, which is enough for one chunk but far from two.
    EXPECT_FALSE(shortOfAChunk.process(std::span(audio).first(7900), 8000.0));
    LSEENDDiarizer oneChunk(model());
    EXPECT_TRUE(oneChunk.process(audio, 8000.0));
    EXPECT_EQ(oneChunk.numFramesProcessed(), 8);
}

// Uses the diarizer through a base class pointer and goes the streaming way: queue, process,
// finalize. The result must equal processComplete on the same samples, so the streaming calls and
// the one-shot call may not drift apart. Feature mode makes the comparison depend on the audio
// itself.
TEST_F(LSEENDDiarizerTest, ServesThroughTheDiarizerInterface) {
    static_assert(std::is_abstract_v<Diarizer>);
    const std::vector<float> audio = lseendSweep(3 * kLseendSamplesPerChunk);
    LSEENDDiarizer direct(model(Probs::features));
    direct.processComplete(audio, std::nullopt, std::nullopt, true, nullptr);

    std::unique_ptr<Diarizer> diarizer = std::make_unique<LSEENDDiarizer>(model(Probs::features));
    EXPECT_TRUE(diarizer->isAvailable());
    EXPECT_EQ(diarizer->numSpeakers(), 4);
    diarizer->addAudio(audio, std::nullopt);
    diarizer->process();
    diarizer->finalizeSession();
    EXPECT_EQ(diarizer->numFramesProcessed(), direct.numFramesProcessed());
    EXPECT_EQ(diarizer->timeline()->finalizedPredictions(), direct.timeline()->finalizedPredictions());
}

TEST_F(LSEENDDiarizerTest, ADelayOfAWholeChunkYieldsNothingForTheFirstChunk) {
    LSEENDMetadata metadata = lseendtest::toyMetadata();
    // A delay longer than one chunk: all ten frames of the first chunk are warm-up, and five more
    // come off the second. The model has still consumed both chunks, so framesFedToModel reads 10
    // and then 20 while the timeline holds 0 and then 5 frames.
    metadata.convDelay = 15;
    LSEENDDiarizer diarizer(model(Probs::marked, metadata));
    EXPECT_FALSE(diarizer.process(lseendSweep(kLseendFirstChunkSamples), std::nullopt));
    EXPECT_EQ(diarizer.framesFedToModel(), 10);
    EXPECT_EQ(diarizer.numFramesProcessed(), 0);
    // These 16000 samples suffice without the extra 96, because the context read for the first
    // chunk is still queued and counts towards the second: 16096 + 16000 = 32096.
    ASSERT_TRUE(diarizer.process(lseendSweep(kLseendSamplesPerChunk), std::nullopt));
    EXPECT_EQ(diarizer.framesFedToModel(), 20);
    EXPECT_EQ(diarizer.numFramesProcessed(), 5);
    // Step 1, frames 5…9.
    EXPECT_EQ(diarizer.timeline()->finalizedPredictions().front(), 1000.0f + 50.0f);
}

// How the audio is cut into calls must not matter. Marked mode catches frames dropped or repeated
// at a call boundary; feature mode catches mel windows computed from different samples.
TEST_F(LSEENDDiarizerTest, OneCallAndManySmallCallsGiveIdenticalTimelines) {
    const std::vector<float> audio = lseendSweep(5 * kLseendSamplesPerChunk + 3217);
    for (const Probs probs : {Probs::marked, Probs::features}) {
        SCOPED_TRACE(probs == Probs::marked ? "marked" : "features");
        LSEENDDiarizer whole(model(probs));
        whole.process(audio, std::nullopt);
        whole.finalizeSession();

        LSEENDDiarizer pieces(model(probs));
        // 373 is prime, so the pieces line up with neither the hop of 160 nor the chunk of 16000.
        // The 83217 samples take 224 calls, and the last one carries 38 samples, which is what
        // std::min is for.
        for (std::size_t at = 0; at < audio.size(); at += 373) {
            pieces.process(std::span(audio).subspan(at, std::min<std::size_t>(373, audio.size() - at)), std::nullopt);
        }
        pieces.finalizeSession();

        // The five whole chunks give 48 frames once the warm-up is gone, so a count above 50
        // proves that finalizeSession brought out the tail as well.
        EXPECT_GT(whole.numFramesProcessed(), 5 * 10);
        EXPECT_EQ(pieces.numFramesProcessed(), whole.numFramesProcessed());
        EXPECT_EQ(pieces.framesFedToModel(), whole.framesFedToModel());
        EXPECT_EQ(pieces.timeline()->finalizedPredictions(), whole.timeline()->finalizedPredictions());
        EXPECT_EQ(lseendSpeakersOf(*pieces.timeline()), lseendSpeakersOf(*whole.timeline()));
        if (probs == Probs::features) {
            EXPECT_TRUE(whole.timeline()->hasSegments());
        }
    }
}

// Fails the given prediction (counted from 1) before the model runs.
class LseendFailingModel : public LSEENDModel {
public:
    LseendFailingModel(const std::filesystem::path& location, int failAt)
        : LSEENDModel(location, platform::ml::ComputeUnits::cpuOnly), failAt_(failAt) {}
    std::vector<float> predict(LSEENDInput& from) override {
        // Throwing ahead of the base class leaves the toy and its caches untouched by the failed
        // call. The test for equality makes this a single failure: with failAt_ at 2, the third
        // and later predictions go through.
        if (++calls_ == failAt_) throw std::runtime_error("prediction failed");
        return LSEENDModel::predict(from);
    }

private:
    int failAt_;
    // Counts attempts, including the one that throws.
    int calls_ = 0;
};

TEST_F(LSEENDDiarizerTest, AFailedPredictionDropsTheCallsFramesButNotItsProgress) {
    const std::filesystem::path location = temp_.path() / "failing.mlmodelc";
    registry_.add(location, [](const platform::ml::ModelConfiguration&) {
        return lseendtest::makeToyLSEENDModel(lseendtest::toyMetadata(), {});
    });
    LSEENDDiarizer diarizer(std::make_shared<LseendFailingModel>(location, 2));
    // The input holds exactly three chunks with their context, 48096 samples. The exception leaves
    // process() during the second, so the third is still queued for the next call.
    EXPECT_THROW(diarizer.process(lseendSweep(3 * kLseendSamplesPerChunk + 96), std::nullopt), std::runtime_error);
    // Chunk 1 ran and chunk 2 was taken: neither reaches the timeline.
    EXPECT_EQ(diarizer.numFramesProcessed(), 0);
    EXPECT_EQ(diarizer.framesFedToModel(), 20);
    // Chunk 3 follows, on the caches chunk 1 left (step 1), past the warm-up.
    ASSERT_TRUE(diarizer.process());
    EXPECT_EQ(diarizer.numFramesProcessed(), 10);
    EXPECT_EQ(diarizer.timeline()->finalizedPredictions().front(), 1000.0f);
}

TEST_F(LSEENDDiarizerTest, FinalizeSessionPadsTheTailOnceOnly) {
    LSEENDDiarizer diarizer(model());
    // The first chunk takes 16000 of the 20000 samples and leaves 4000 queued, a quarter of a
    // second or two and a half frames, too few to run without padding.
    diarizer.process(lseendSweep(kLseendSamplesPerChunk + 4000), std::nullopt);
    EXPECT_EQ(diarizer.numFramesProcessed(), 8);
    ASSERT_TRUE(diarizer.finalizeSession());
    EXPECT_TRUE(diarizer.finalized());
    const std::int64_t frames = diarizer.numFramesProcessed();
    // The tail of 4000 samples plus the model's delay comes out.
    EXPECT_GE(frames, 8 + 10);
    // A repeated call must not pad again, or each one would append frames of silence to the
    // timeline. It returns nothing, and the frame count stays where it was.
    EXPECT_FALSE(diarizer.finalizeSession());
    EXPECT_EQ(diarizer.numFramesProcessed(), frames);
    // Still open for more audio after finalizing.
    EXPECT_TRUE(diarizer.process(lseendSweep(2 * kLseendSamplesPerChunk), std::nullopt));
    EXPECT_GT(diarizer.numFramesProcessed(), frames);
}

// The callback receives samples done, total samples and chunks done. The total counts the padded
// length: 56000 samples are reported against 64000, so the last call reads (64000, 64000, 4) and
// done reaches total exactly. Two of the 40 frames are warm-up.
TEST_F(LSEENDDiarizerTest, ProcessCompleteReportsProgressPerChunk) {
    LSEENDDiarizer diarizer(model());
    std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> calls;
    const auto timeline = diarizer.processComplete(
        lseendSweep(3 * kLseendSamplesPerChunk + kLseendSamplesPerChunk / 2), std::nullopt, std::nullopt, true,
        [&](std::int64_t done, std::int64_t total, std::int64_t chunks) { calls.emplace_back(done, total, chunks); });
    EXPECT_EQ(timeline, diarizer.timeline());
    EXPECT_TRUE(diarizer.finalized());
    // 3.5 s plus the flush silence rounds up to four chunks.
    ASSERT_EQ(calls.size(), 4u);
    for (std::int64_t k = 1; k <= 4; ++k) {
        EXPECT_EQ(calls[k - 1], std::make_tuple(k * kLseendSamplesPerChunk, 4 * kLseendSamplesPerChunk, k));
    }
    EXPECT_EQ(diarizer.numFramesProcessed(), 4 * 10 - 2);
}

// The 56000 samples hold three chunks with context (48096) but not four (64096). With finalizing
// off, 28 frames come out and the rest stays queued. A later finalizeSession must then end in the
// same predictions and segments as finalizing in one go.
TEST_F(LSEENDDiarizerTest, ProcessCompleteWithoutFinalizingLeavesTheTailForFinalizeSession) {
    const std::vector<float> audio = lseendSweep(3 * kLseendSamplesPerChunk + kLseendSamplesPerChunk / 2);
    LSEENDDiarizer finalizing(model(Probs::features));
    finalizing.processComplete(audio, std::nullopt, std::nullopt, true, nullptr);

    LSEENDDiarizer open(model(Probs::features));
    open.processComplete(audio, std::nullopt, std::nullopt, false, nullptr);
    EXPECT_FALSE(open.finalized());
    EXPECT_EQ(open.numFramesProcessed(), 3 * 10 - 2);
    ASSERT_TRUE(open.finalizeSession());
    EXPECT_EQ(open.timeline()->finalizedPredictions(), finalizing.timeline()->finalizedPredictions());
    EXPECT_EQ(lseendSpeakersOf(*open.timeline()), lseendSpeakersOf(*finalizing.timeline()));
}

TEST_F(LSEENDDiarizerTest, ProcessCompleteStartsAFreshStreamEachTime) {
    const std::vector<float> audio = lseendSweep(2 * kLseendSamplesPerChunk);
    LSEENDDiarizer diarizer(model());
    diarizer.processComplete(audio, std::nullopt, std::nullopt, true, nullptr);
    const std::vector<float> first = diarizer.timeline()->finalizedPredictions();
    // The first run left the model's step above zero. Had its caches carried over, the second run
    // would start with a marked value in the thousands instead of 20, which stands for step 0,
    // frame 2, speaker 0.
    diarizer.processComplete(audio, std::nullopt, std::nullopt, true, nullptr);
    EXPECT_EQ(diarizer.timeline()->finalizedPredictions(), first);
    EXPECT_EQ(first.front(), 20.0f);  // the model caches were zeroed: step 0 again
}

TEST_F(LSEENDDiarizerTest, ProcessCompleteFromAFileMatchesTheSamples) {
    const std::vector<float> audio = lseendSweep(2 * kLseendSamplesPerChunk + 777);
    const auto bytes = AudioWAV::data(audio, kLseendRate, false);
    const std::filesystem::path file = temp_.path() / "sweep.wav";
    testsupport::writeFile(file, std::string(bytes.begin(), bytes.end()));
    // The reference samples are decoded from the file instead of taken from the sweep, so whatever
    // rounding the WAV encoding brings affects both sides and the predictions can be compared
    // exactly.
    const std::vector<float> decoded = AudioConverter(static_cast<double>(kLseendRate)).resampleAudioFile(file);

    LSEENDDiarizer fromFile(model(Probs::features));
    fromFile.processComplete(file, std::nullopt, true, nullptr);
    LSEENDDiarizer fromSamples(model(Probs::features));
    fromSamples.processComplete(decoded, std::nullopt, std::nullopt, true, nullptr);
    // Two whole chunks give 18 frames after the warm-up; more than 20 shows that the file path
    // also finalizes.
    EXPECT_GT(fromFile.numFramesProcessed(), 20);
    EXPECT_EQ(fromFile.timeline()->finalizedPredictions(), fromSamples.timeline()->finalizedPredictions());
}

// An absent keep flag lets the timeline decide: speakers enrolled before any speech survive, while
// speakers on a timeline with segments are taken for leftovers of an earlier recording and
// dropped. An explicit true or false overrides that in either direction.
TEST_F(LSEENDDiarizerTest, ProcessCompleteKeepsEnrolledSpeakersOnlyWhileThereAreNoSegments) {
    const std::vector<float> audio = lseendSweep(2 * kLseendSamplesPerChunk);
    struct Case {
        const char* name;
        std::optional<bool> keep;
        bool withSegments;
        bool aliceSurvives;
    };
    const std::vector<Case> cases{
        {"absent, enrolled only", std::nullopt, false, true},
        {"absent, after segments", std::nullopt, true, false},
        {"true, after segments", true, true, true},
        {"false, enrolled only", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LSEENDDiarizer diarizer(model());
        // Runs before Alice is added, so the timeline already has segments when the second
        // processComplete has to choose. Marked values lie far above 1, so they cross the speech
        // thresholds.
        if (c.withSegments) diarizer.processComplete(audio, std::nullopt, std::nullopt, true, nullptr);
        const auto alice = diarizer.timeline()->upsertSpeaker("Alice", 0);
        ASSERT_TRUE(alice);
        diarizer.processComplete(audio, std::nullopt, c.keep, true, nullptr);
        const auto speakers = diarizer.timeline()->speakers();
        // The same object must still sit in slot 0. A new unnamed speaker created there by the
        // second run would satisfy contains(0) but not the pointer comparison. The order matters
        // too, since at(0) throws when the slot is empty.
        const bool survived = speakers.contains(0) && speakers.at(0) == alice && alice->name() == "Alice";
        EXPECT_EQ(survived, c.aliceSurvives);
        EXPECT_TRUE(diarizer.timeline()->hasSegments());
    }
}

// Compares against a diarizer that saw the audio once. The one under test is first dirtied with
// audio, a finalized tail and a named speaker, so anything that reset() or a cleanup followed by
// initialize() leaves behind would show in the predictions.
TEST_F(LSEENDDiarizerTest, ResetStartsOverAndCleanupReleasesTheModel) {
    const std::vector<float> audio = lseendSweep(2 * kLseendSamplesPerChunk + 500);
    LSEENDDiarizer fresh(model());
    fresh.process(audio, std::nullopt);

    LSEENDDiarizer diarizer(model());
    diarizer.process(audio, std::nullopt);
    diarizer.finalizeSession();
    diarizer.timeline()->upsertSpeaker("Alice", 1);
    diarizer.reset();
    EXPECT_EQ(diarizer.numFramesProcessed(), 0);
    EXPECT_TRUE(diarizer.timeline()->speakers().empty());
    EXPECT_EQ(diarizer.framesFedToModel(), 0);
    EXPECT_FALSE(diarizer.finalized());
    diarizer.process(audio, std::nullopt);
    EXPECT_EQ(diarizer.timeline()->finalizedPredictions(), fresh.timeline()->finalizedPredictions());

    // Holding the old timeline keeps its object alive, so the later check that initialize() made a
    // new one cannot be upset by a reused address. Bob is added to show that cleanup() keeps the
    // timeline, while initialize() starts with one that has no speakers.
    const auto timeline = diarizer.timeline();
    const std::int64_t frames = diarizer.numFramesProcessed();
    diarizer.timeline()->upsertSpeaker("Bob", 2);
    diarizer.cleanup();
    EXPECT_FALSE(diarizer.isAvailable());
    EXPECT_FALSE(diarizer.model());
    EXPECT_FALSE(diarizer.session());
    EXPECT_FALSE(diarizer.targetSampleRate());
    EXPECT_FALSE(diarizer.modelFrameHz());
    EXPECT_FALSE(diarizer.numSpeakers());
    EXPECT_EQ(diarizer.framesFedToModel(), 0);
    EXPECT_EQ(diarizer.timeline(), timeline);  // left as it was
    EXPECT_EQ(diarizer.numFramesProcessed(), frames);
    EXPECT_EQ(testsupport::thrownBy<LSEENDError>([&] { diarizer.process(); }).kind(),
              LSEENDError::Kind::notInitialized);

    diarizer.initialize(model());
    EXPECT_TRUE(diarizer.isAvailable());
    EXPECT_NE(diarizer.timeline(), timeline);
    EXPECT_TRUE(diarizer.timeline()->speakers().empty());
    EXPECT_EQ(diarizer.timeline()->config(), diarizer.timelineConfig());
    diarizer.process(audio, std::nullopt);
    EXPECT_EQ(diarizer.timeline()->finalizedPredictions(), fresh.timeline()->finalizedPredictions());
}

// The folder below the cache root must match the layout the loader expects for this variant and
// step size; otherwise the registered bundle is not the one that gets opened. The load count of 1
// confirms that initialization opened this bundle, and did so once.
TEST_F(LSEENDDiarizerTest, InitializeFromTheCacheInstallsAndAFailedLoadChangesNothing) {
    // A model already in the cache layout opens without any download.
    const std::filesystem::path cache = temp_.path() / "cache";
    const std::filesystem::path folder = cache / "ls-eend/ami/optimized/ami/200ms";
    const std::filesystem::path bundle =
        testsupport::SyntheticModelRegistry::writeBundle(folder, "ls_eend_ami_200ms.mlmodelc");
    ToyLSEENDOptions options;
    registry_.add(bundle, [options](const platform::ml::ModelConfiguration&) {
        return lseendtest::makeToyLSEENDModel(lseendtest::toyMetadata(), options);
    });

    LSEENDDiarizer diarizer;
    // Put on the timeline the diarizer has before any model, so that the empty speaker list after
    // initialize() shows the timeline was replaced and not merely reconfigured.
    diarizer.timeline()->upsertSpeaker(std::nullopt, 0);
    diarizer.initialize(ModelNames::LSEEND::Variant::ami, ModelNames::LSEEND::StepSize::step200ms, cache,
                        platform::ml::ComputeUnits::cpuOnly, {});
    ASSERT_TRUE(diarizer.isAvailable());
    EXPECT_EQ(diarizer.numSpeakers(), 4);
    EXPECT_TRUE(diarizer.timeline()->speakers().empty());
    EXPECT_EQ(registry_.loadCount(bundle), 1u);
    diarizer.process(lseendSweep(2 * kLseendSamplesPerChunk), std::nullopt);
    const std::int64_t frames = diarizer.numFramesProcessed();
    // Two seconds are 32000 samples, 96 short of what the second chunk needs, so one chunk has run
    // and 8 frames remain after the warm-up. Part of the audio is still queued when the failing
    // load is tried.
    EXPECT_EQ(frames, 8);

    // A cache folder that cannot be made: the loader's error, and the diarizer stays as it was.
    testsupport::writeFile(temp_.path() / "blocker", "x");
    // From here on this local hides the fixture's model() function. The path tried below runs
    // through blocker, which is a regular file, so no directory can be created under it.
    const auto model = diarizer.model();
    const auto timeline = diarizer.timeline();
    EXPECT_ANY_THROW(diarizer.initialize(ModelNames::LSEEND::Variant::ami, ModelNames::LSEEND::StepSize::step200ms,
                                         temp_.path() / "blocker" / "models", platform::ml::ComputeUnits::cpuOnly, {}));
    EXPECT_TRUE(diarizer.isAvailable());
    EXPECT_EQ(diarizer.model(), model);
    EXPECT_EQ(diarizer.timeline(), timeline);
    EXPECT_EQ(diarizer.numFramesProcessed(), frames);
    EXPECT_EQ(diarizer.framesFedToModel(), 10);
}

// With zero speakers no timeline could be laid out, so both the constructor and initialize() must
// refuse. On a diarizer already in use the check has to come before anything is replaced: model,
// timeline and configuration must all be the previous ones after the exception.
TEST_F(LSEENDDiarizerTest, AModelWithoutSpeakersIsRefusedAndChangesNothing) {
    LSEENDMetadata metadata = lseendtest::toyMetadata();
    metadata.maxSpeakers = 0;
    const auto speakerless = model(Probs::marked, metadata);
    EXPECT_THROW(LSEENDDiarizer(speakerless, std::nullopt), std::invalid_argument);

    LSEENDDiarizer diarizer(model());
    const auto installed = diarizer.model();
    const auto timeline = diarizer.timeline();
    const DiarizerTimelineConfig config = diarizer.timelineConfig();
    EXPECT_THROW(diarizer.initialize(speakerless), std::invalid_argument);
    EXPECT_EQ(diarizer.model(), installed);
    EXPECT_EQ(diarizer.timeline(), timeline);
    EXPECT_EQ(diarizer.timelineConfig(), config);
    EXPECT_EQ(diarizer.numSpeakers(), 4);
}

TEST_F(LSEENDDiarizerTest, SetTimelineReplacesTheTimeline) {
    LSEENDDiarizer diarizer(model());
    // Built from the diarizer's current configuration, so the speaker count and frame duration
    // agree with the model's output. The test then reads the frames through its own pointer, which
    // proves that process() writes to this object and not to a copy.
    auto replacement = std::make_shared<DiarizerTimeline>(diarizer.timelineConfig());
    diarizer.setTimeline(replacement);
    diarizer.process(lseendSweep(kLseendFirstChunkSamples), std::nullopt);
    EXPECT_EQ(replacement->numFinalizedFrames(), 8);
    EXPECT_THROW(diarizer.setTimeline(nullptr), std::invalid_argument);
}

// ---- enrolment ----------------------------------------------------------------------------
// The toy's feature mode makes slot s follow mel band s, so a tone at a band's centre over a
// bed of noise makes that slot speak: slot 3 for 1.5 s, slot 2 for 1 s and slot 1 for 0.5 s,
// each run closed by noise alone, so the scores are known to rank 3 > 2 > 1 (slot 0 silent).

double lseendBandCentre(const LSEENDDiarizer& diarizer, std::size_t band) {
    const AudioMelSpectrogram& mel = diarizer.session()->melSpectrogram();
    const std::vector<float>& row = mel.getFilterbank().at(band);
    const auto peak = std::max_element(row.begin(), row.end()) - row.begin();
    return static_cast<double>(peak) * static_cast<double>(kLseendRate) / static_cast<double>(mel.nFFT());
}

// (band, seconds) pieces over a bed of noise; band −1 is noise alone. The tone is a few times
// louder than the noise in its own band but not in the neighbouring ones (the triangular filters
// overlap), and fades in and out so that its edges do not click across every band.
std::vector<float> lseendBandAudio(const LSEENDDiarizer& diarizer, const std::vector<std::pair<int, double>>& pieces,
                                   std::uint32_t seed = 3) {
    constexpr double kNoise = 0.2;  // peak to peak
    constexpr double kTone = 0.06;
    constexpr double kFadeSeconds = 0.02;
    std::vector<float> samples;
    // The generator runs on across the pieces instead of restarting, so the noise does not repeat
    // from one piece to the next.
    std::uint32_t state = seed;
    for (const auto& [band, seconds] : pieces) {
        // The sign is tested before the cast: −1 turned into std::size_t would be a huge index,
        // and at() would throw.
        const double frequency = band < 0 ? 0.0 : lseendBandCentre(diarizer, static_cast<std::size_t>(band));
        const auto count = static_cast<std::int64_t>(seconds * kLseendRate);
        for (std::int64_t i = 0; i < count; ++i) {
            state = state * 1664525u + 1013904223u;
            const double noise = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * kNoise;
            const double t = static_cast<double>(i) / kLseendRate;
            // Distance to the nearer end of the piece, in units of the fade time. At 10 ms from
            // either end it is 0.5, and the raised cosine gives 0.5 − 0.5 · cos(π/2) = 0.5, half
            // the tone's amplitude; from 20 ms inwards the tone is at full level. Clamping at zero
            // guards against a tiny negative distance from rounding.
            const double edge = std::min(t, seconds - t) / kFadeSeconds;
            const double fade = edge >= 1.0 ? 1.0 : 0.5 - 0.5 * std::cos(M_PI * std::max(0.0, edge));
            const double signal = band < 0 ? 0.0 : kTone * fade * std::sin(2.0 * M_PI * frequency * t);
            samples.push_back(static_cast<float>(noise + signal));
        }
    }
    return samples;
}

// Six seconds in all. The noise at the start and end and between the tones lets each run of speech
// close before the next begins, so no slot gains length from its neighbour and the ranking depends
// on tone length.
std::vector<float> lseendRankedEnrolment(const LSEENDDiarizer& diarizer) {
    return lseendBandAudio(diarizer, {{-1, 1.0}, {3, 1.5}, {-1, 0.6}, {2, 1.0}, {-1, 0.6}, {1, 0.5}, {-1, 0.8}});
}

std::unique_ptr<LSEENDDiarizer> LSEENDDiarizerTest::settledDiarizer() {
    DiarizerTimelineConfig config = configWithMinFramesOn(3);
    config.onsetThreshold = 0.85f;
    config.offsetThreshold = 0.85f;
    auto diarizer = std::make_unique<LSEENDDiarizer>(model(Probs::features), config);
    diarizer->process(lseendBandAudio(*diarizer, {{-1, 30.0}}, 11), std::nullopt);
    // Empties the timeline alone. The diarizer's own reset() would start the whole stream over,
    // and the 30 s of settling would be lost with it.
    diarizer->timeline()->reset(false);
    return diarizer;
}

TEST_F(LSEENDDiarizerTest, EnrolmentPrefersAFreeOrUnnamedSlotOverAHigherScoringNamedOne) {
    // The map lists the slots taken beforehand, with std::nullopt for a speaker that exists but
    // has no name. That differs from a slot missing from the map, which is free. A name given for
    // the enrolment may claim an unnamed speaker; an enrolment without a name may not, so in the
    // fourth case slot 3 is passed over and slot 2 wins.
    struct Case {
        const char* name;
        std::map<std::int64_t, std::optional<std::string>> before;
        std::optional<std::string> named;
        std::int64_t expectedSlot;
    };
    const std::vector<Case> cases{
        {"best slot named, free ones below", {{3, "Alice"}}, "Bob", 2},
        {"unnamed speaker counts as free", {{3, "Alice"}, {2, std::nullopt}}, "Bob", 2},
        {"two best named", {{3, "Alice"}, {2, "Carol"}}, "Bob", 1},
        {"without a name every speaker is protected", {{3, std::nullopt}}, std::nullopt, 2},
        {"nothing taken: best slot", {}, "Bob", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto settled = settledDiarizer();
        LSEENDDiarizer& diarizer = *settled;
        std::map<std::int64_t, std::shared_ptr<DiarizerSpeaker>> existing;
        // The pointers are kept to check identity later: enrolment must leave the other speakers
        // as the same objects, and must rename an unnamed one instead of replacing it, so that
        // references held by callers stay valid.
        for (const auto& [slot, name] : c.before) existing[slot] = diarizer.timeline()->upsertSpeaker(name, slot);

        const auto speaker = diarizer.enrollSpeaker(lseendRankedEnrolment(diarizer), std::nullopt, c.named, false);
        ASSERT_TRUE(speaker);
        EXPECT_EQ(speaker->index(), c.expectedSlot);
        EXPECT_EQ(speaker->name(), c.named);
        if (existing.contains(c.expectedSlot)) {
            EXPECT_EQ(speaker, existing[c.expectedSlot]);  // renamed in place
        }

        // Every speaker kept, no predictions or segments, warm-up schedule restarted.
        // (the slots the enrolment audio made speak stay as unnamed speakers).
        const auto speakers = diarizer.timeline()->speakers();
        // Checks presence first, because the loop below visits just the slots that still exist and
        // would pass over a speaker that had vanished.
        for (const auto& [slot, name] : c.before) EXPECT_TRUE(speakers.contains(slot));
        for (const auto& [slot, present] : speakers) {
            SCOPED_TRACE(slot);
            if (slot == c.expectedSlot) {
                EXPECT_EQ(present, speaker);
            } else if (c.before.contains(slot)) {
                EXPECT_EQ(present, existing[slot]);
                EXPECT_EQ(present->name(), c.before.at(slot));
            } else {
                EXPECT_EQ(present->name(), std::nullopt);
            }
        }
        EXPECT_FALSE(diarizer.timeline()->hasSegments());
        EXPECT_TRUE(diarizer.timeline()->finalizedPredictions().empty());
        EXPECT_EQ(diarizer.numFramesProcessed(), 0);
        EXPECT_EQ(diarizer.framesFedToModel(), 0);
    }
}

TEST_F(LSEENDDiarizerTest, LiveAudioAfterEnrolmentLosesTheWarmupFramesAgain) {
    LSEENDDiarizer diarizer(model(Probs::features));
    // The normalisation is not settled here, so sound may light several bands and the winning slot
    // is not known in advance. The test reads it from speaker->index() instead of expecting slot
    // 3.
    const auto speaker = diarizer.enrollSpeaker(lseendRankedEnrolment(diarizer), std::nullopt, "Bob", false);
    ASSERT_TRUE(speaker);
    // The enrolment drained the provider to whole chunks, so one chunk of live audio makes one
    // chunk, of which convDelay frames are warm-up again.
    ASSERT_TRUE(diarizer.process(lseendSweep(kLseendSamplesPerChunk), std::nullopt));
    EXPECT_EQ(diarizer.numFramesProcessed(), 8);
    EXPECT_EQ(diarizer.framesFedToModel(), 10);
    EXPECT_EQ(diarizer.timeline()->speakers().at(speaker->index())->name(), "Bob");
}

// With all four slots named and overwriting off, there is no slot to give and the enrolment
// returns nothing. With overwriting on, the best slot, 3, is renamed, and the count stays at four
// because no speaker is added.
TEST_F(LSEENDDiarizerTest, EnrolmentOntoANamedSlotNeedsOverwriting) {
    const auto settled = settledDiarizer();
    LSEENDDiarizer& diarizer = *settled;
    const std::vector<float> enrolment = lseendRankedEnrolment(diarizer);
    for (std::int64_t slot = 0; slot < 4; ++slot) diarizer.timeline()->upsertSpeaker("S" + std::to_string(slot), slot);
    EXPECT_FALSE(diarizer.enrollSpeaker(enrolment, std::nullopt, "Eve", false));
    EXPECT_EQ(diarizer.timeline()->speakers().at(3)->name(), "S3");

    // Reuses the diarizer that has just refused the same audio. Slot 3 must still win, so the
    // refusal may not leave traces that shift the scores.
    const auto speaker = diarizer.enrollSpeaker(enrolment, std::nullopt, "Eve", true);
    ASSERT_TRUE(speaker);
    EXPECT_EQ(speaker->index(), 3);
    EXPECT_EQ(speaker->name(), "Eve");
    EXPECT_EQ(diarizer.timeline()->speakers().size(), 4u);
}

// A refused enrolment leaves the stream exactly as it was: continuing it gives what a diarizer
// that never saw the enrolment gives, model caches, queued audio, names and frame counts alike.
TEST_F(LSEENDDiarizerTest, RefusedEnrolmentRollsBackFully) {
    enum class Enrolment { tooShort, silence, ranked };
    struct Case {
        const char* name;
        Enrolment enrolment;
        bool nameEverySlot;
    };
    const std::vector<Case> cases{
        {"too short for a segment", Enrolment::tooShort, false},
        {"silence", Enrolment::silence, false},
        {"every slot named", Enrolment::ranked, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Plays the same stream with or without a refused enrolment in the middle. Everything
        // else, including the names and noise seeds, is identical in both runs, so a difference at
        // the end can come from the enrolment alone. The enrolment kinds cover two causes of
        // refusal: no usable speech, and no slot to give.
        auto run = [&](bool enrol) {
            auto diarizer = std::make_unique<LSEENDDiarizer>(model(Probs::features), configWithMinFramesOn(3));
            if (c.nameEverySlot) {
                for (std::int64_t slot = 0; slot < 4; ++slot) {
                    diarizer->timeline()->upsertSpeaker("S" + std::to_string(slot), slot);
                }
            }
            // Ends inside a chunk, so the provider holds audio the enrolment flushes.
            diarizer->process(lseendBandAudio(*diarizer, {{-1, 0.5}, {2, 1.2}, {-1, 0.7}}, 7), std::nullopt);
            if (enrol) {
                std::vector<float> enrolment;
                switch (c.enrolment) {
                    // 0.15 s is one and a half frames, below the minimum run of three set for this
                    // diarizer.
                    case Enrolment::tooShort: enrolment = lseendBandAudio(*diarizer, {{3, 0.15}}); break;
                    case Enrolment::silence: enrolment.assign(3 * kLseendSamplesPerChunk, 0.0f); break;
                    case Enrolment::ranked: enrolment = lseendRankedEnrolment(*diarizer); break;
                }
                // Copies taken before the call, since the timeline is about to be changed and
                // rolled back. The checks that follow cover what can be read at once; caches and
                // queued audio show up later, in the audio processed after the refusal.
                const auto predictions = diarizer->timeline()->finalizedPredictions();
                const auto speakers = lseendSpeakersOf(*diarizer->timeline());
                const std::int64_t fed = diarizer->framesFedToModel();
                EXPECT_FALSE(diarizer->enrollSpeaker(enrolment, std::nullopt, "Zoe", false));
                EXPECT_EQ(diarizer->timeline()->finalizedPredictions(), predictions);
                EXPECT_EQ(lseendSpeakersOf(*diarizer->timeline()), speakers);
                EXPECT_EQ(diarizer->framesFedToModel(), fed);
            }
            // Speech in slots 1 and 3 follows the refusal. Slot 3 is also the slot two of the
            // enrolments aim at, so leftover state from them would have a chance to alter these
            // segments.
            diarizer->process(lseendBandAudio(*diarizer, {{1, 1.3}, {-1, 0.9}, {3, 0.8}, {-1, 0.6}}, 9), std::nullopt);
            diarizer->finalizeSession();
            return diarizer;
        };
        const auto untouched = run(false);
        const auto rolledBack = run(true);
        // Makes sure there is something to compare: two empty timelines would also be equal.
        EXPECT_GT(untouched->numFramesProcessed(), 40);
        EXPECT_TRUE(untouched->timeline()->hasSegments());
        EXPECT_EQ(rolledBack->timeline()->finalizedPredictions(), untouched->timeline()->finalizedPredictions());
        EXPECT_EQ(lseendSpeakersOf(*rolledBack->timeline()), lseendSpeakersOf(*untouched->timeline()));
        EXPECT_EQ(rolledBack->framesFedToModel(), untouched->framesFedToModel());
    }
}

// The log is part of the behaviour here, because a successful enrolment wipes the timeline and a
// caller with a running stream should learn of it. Before any audio there is nothing to lose, so
// no warning may appear.
TEST_F(LSEENDDiarizerTest, EnrolmentWarnsOnlyMidSession) {
    for (const bool midSession : {false, true}) {
        SCOPED_TRACE(midSession ? "mid session" : "before the stream");
        LSEENDDiarizer diarizer(model(Probs::features));
        if (midSession) {
            diarizer.process(lseendBandAudio(diarizer, {{-1, 0.5}, {0, 1.0}, {-1, 1.0}}), std::nullopt);
            // Without segments the second round would not be a running session in the sense
            // tested, and a missing warning would prove nothing.
            ASSERT_TRUE(diarizer.timeline()->hasSegments());
        }
        const auto before = diarizer.timeline()->speakers();
        // Listens to the category the diarizer logs under. It is created after the first audio has
        // been processed, so it collects what enrolment logs and not what came earlier.
        ScopedAppLogTap tap("LSEENDDiarizer");
        const auto speaker = diarizer.enrollSpeaker(lseendRankedEnrolment(diarizer), std::nullopt, "Bob", false);
        ASSERT_TRUE(speaker);
        const std::vector<std::string> expected =
            midSession ? std::vector<std::string>{"Enrolling speaker mid session. The timeline will be reset if "
                                                  "successful."}
                       : std::vector<std::string>{};
        EXPECT_EQ(tap.messages(AppLogger::Level::warning), expected);
        EXPECT_FALSE(diarizer.timeline()->hasSegments());
        EXPECT_EQ(diarizer.numFramesProcessed(), 0);
        // The speakers the stream had made stay beside the enrolled one.
        const auto after = diarizer.timeline()->speakers();
        // The reset that comes with a successful enrolment clears segments and frame counts but
        // not speakers. The enrolled one may share a slot with an unnamed speaker from the stream,
        // so the test asks for the slots to be present and not for a larger count.
        for (const auto& [slot, existing] : before) EXPECT_TRUE(after.contains(slot));
        EXPECT_EQ(after.at(speaker->index()), speaker);
    }
}

}  // namespace
}  // namespace coravox
