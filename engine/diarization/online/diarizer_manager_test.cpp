/*
 * Drives DiarizerManager through its public interface with synthetic models whose answers follow
 * from the audio level, so that expected speakers, times and masks can be worked out by hand.
 * Recording writes levels into frames, the fixture's classByTenths maps a level to a segmentation
 * class, and the synthetic embedding maps the same level to a voice. The fixture owns both models,
 * and ready() hands them to a new manager, so a test that needs other models must replace the
 * members before it calls ready(). The last test needs no models, because it calls the static
 * frame check directly.
 */
#include "engine/diarization/online/diarizer_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/diarization/online/testing/synthetic_embedding_model.h"
#include "engine/diarization/online/testing/synthetic_segmentation_model.h"
#include "engine/foundation/core/diarizer_error.h"
#include "engine/foundation/system/app_logger.h"
#include "platform/ml/ml_error.h"
#include "platform/ml/model_description.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/thrown_by.h"

namespace coravox::diarizer_manager_test {
namespace {

using diarizationtest::SyntheticEmbeddingModel;
using diarizationtest::SyntheticEmbeddingOptions;
using diarizationtest::SyntheticSegmentationModel;
using diarizationtest::SyntheticSegmentationOptions;

// One full segmentation window: 10 s at 16000 Hz.
constexpr std::size_t kChunk = 160000;
// 0.016875 s × 16000 Hz = 270 samples, so this constant and kFrameSeconds describe the same step
// and must change together.
constexpr std::size_t kFrameSamples = 270;
constexpr double kFrameSeconds = 0.016875;

// Audio in which a speaker talks by holding a level: the synthetic segmentation picks each
// frame's speakers from the level at the frame's middle, and the synthetic embedding turns the
// level under a mask into a voice (0.2 → voice 20).
struct Recording {
    std::vector<float> samples;

    // Starts silent. Level 0 has no entry in the fixture's map, so unpainted frames fall to class
    // 0, in which nobody speaks.
    explicit Recording(std::size_t count) : samples(count, 0.0f) {}
    // Holds `level` over frames [begin, end) of the chunk that starts at `chunkStart`.
    Recording& speak(std::size_t chunkStart, std::size_t begin, std::size_t end, float level) {
        // Overwrites what was there and does not check bounds, so the recording must reach past
        // the last frame painted. speak(160000, 100, 200, …) fills samples 187000 up to, but not
        // including, 214000.
        std::fill(samples.begin() + static_cast<std::ptrdiff_t>(chunkStart + begin * kFrameSamples),
                  samples.begin() + static_cast<std::ptrdiff_t>(chunkStart + end * kFrameSamples), level);
        // Returning a reference allows chained calls on a temporary. Reading `.samples` at the end
        // of such a chain copies the vector when it initialises a variable, so the data outlives
        // the temporary.
        return *this;
    }
};

// The members are initialised in declaration order and afresh for each test, so call counts and
// map changes do not leak from one test to the next.
class DiarizerManagerTest : public ::testing::Test {
protected:
    // Level in tenths → best class: 0.2 speaker 0, 0.4 speaker 1, 0.3 speakers 0 and 1, 0.5 speaker 2.
    std::map<long, int> classByTenths{{2, 1}, {4, 2}, {3, 4}, {5, 3}};
    std::shared_ptr<SyntheticSegmentationModel> segmentation = makeSegmentation({});
    std::unique_ptr<SyntheticEmbeddingModel> embedding = std::make_unique<SyntheticEmbeddingModel>();

    // The scoring function captures the fixture and looks the map up at prediction time. A test
    // can therefore change classByTenths after the manager is built and the next prediction
    // follows the new map.
    std::shared_ptr<SyntheticSegmentationModel> makeSegmentation(SyntheticSegmentationOptions options) {
        return SyntheticSegmentationModel::scoringBest(
            [this](std::int64_t frame, std::span<const float> audio) {
                // Sampling the middle of a frame keeps clear of its edges, where the level
                // changes: frame 0 reads sample 135 and frame 100 reads sample 27135.
                const std::size_t middle = static_cast<std::size_t>(frame) * kFrameSamples + kFrameSamples / 2;
                const float level = middle < audio.size() ? audio[middle] : 0.0f;
                // Rounding to tenths absorbs small disturbances: a level of 0.206 still rounds to
                // 2 and finds the class for 0.2.
                const auto found = classByTenths.find(std::lround(level * 10.0f));
                // A level without an entry means class 0, no active speaker.
                return found == classByTenths.end() ? 0 : found->second;
            },
            std::move(options));
    }

    // The 1.5 is the compilation duration, an arbitrary value that the debug-mode test looks for
    // in the timings.
    DiarizerModels models() const { return {segmentation->model(), embedding->model(), 1.5}; }

    // Handed out by pointer because the manager deletes its copy operations and has no move, so an
    // initialised local could not be returned by value.
    std::unique_ptr<DiarizerManager> ready(DiarizerConfig config = DiarizerConfig::defaults()) {
        auto manager = std::make_unique<DiarizerManager>(config);
        manager->initialize(models());
        return manager;
    }
};

// Keeps the segments' order and any repeats, so a comparison also checks how many segments there
// were.
std::vector<std::string> speakerIdsOf(const DiarizationResult& result) {
    std::vector<std::string> ids;
    for (const auto& segment : result.segments) ids.push_back(segment.speakerId);
    return ids;
}

// A threshold of 0.5 must reach the database as 1.2 × 0.5 = 0.6 and 0.8 × 0.5 = 0.4. The two
// durations differ from their defaults, so swapping or ignoring them would show.
TEST_F(DiarizerManagerTest, StartsWithAnEmptySpeakerDatabaseBuiltFromTheConfiguration) {
    DiarizerConfig config;
    config.clusteringThreshold = 0.5f;
    config.minSpeechDuration = 1.5f;
    config.minEmbeddingUpdateDuration = 3.0f;
    const DiarizerManager manager(config);
    EXPECT_EQ(manager.config(), config);
    EXPECT_FLOAT_EQ(manager.speakerManager.speakerThreshold, 0.6f);
    EXPECT_FLOAT_EQ(manager.speakerManager.embeddingThreshold, 0.4f);
    EXPECT_FLOAT_EQ(manager.speakerManager.minSpeechDuration, 1.5f);
    EXPECT_FLOAT_EQ(manager.speakerManager.minEmbeddingUpdateDuration, 3.0f);
    EXPECT_EQ(manager.speakerManager.speakerCount(), 0);
    EXPECT_EQ(manager.speakerManager.nextSpeakerId(), 1);
    EXPECT_EQ(manager.speakerManager.highestSpeakerId(), 0);
    EXPECT_FALSE(manager.isAvailable());
    EXPECT_EQ(manager.segmentationModel(), nullptr);
    EXPECT_EQ(manager.embeddingExtractor, nullptr);
    EXPECT_EQ(manager.logger().category(), "Diarizer");
    EXPECT_EQ(manager.segmentationProcessor().logger.category(), "Segmentation");
}

// Follows one manager through its whole life: refused before initialisation, working, refused
// after cleanup, and working again with the old speaker database.
TEST_F(DiarizerManagerTest, InitializeCleanupAndInitializeAgain) {
    // The taps are set up before the manager is initialised so that they catch the messages
    // compared below.
    ScopedAppLogTap diarizerLog("Diarizer");
    ScopedAppLogTap extractorLog("EmbeddingExtractor");
    DiarizerManager manager;
    // 100 frames last 1.6875 s, above the default minimum of 1 s, so a working manager returns
    // exactly one segment for this audio.
    const std::vector<float> audio = Recording(kChunk).speak(0, 0, 100, 0.2f).samples;
    for (const auto& call : std::vector<std::function<void()>>{[&] { manager.performCompleteDiarization(audio); },
                                                               [&] { manager.extractSpeakerEmbedding(audio); }}) {
        EXPECT_EQ(testsupport::thrownBy<DiarizerError>(call).kind(), DiarizerError::Kind::notInitialized);
    }

    manager.initialize(models());
    EXPECT_EQ(diarizerLog.messages(AppLogger::Level::info),
              (std::vector<std::string>{"Initializing diarization system",
                                        "EmbeddingExtractor initialized with embedding model"}));
    EXPECT_EQ(extractorLog.messages(AppLogger::Level::info),
              std::vector<std::string>{"EmbeddingExtractor ready with ANE memory optimizer"});
    EXPECT_TRUE(manager.isAvailable());
    EXPECT_EQ(manager.segmentationModel(), segmentation->model());
    ASSERT_NE(manager.embeddingExtractor, nullptr);
    EXPECT_EQ(manager.embeddingExtractor->wespeakerModel(), embedding->model());
    EXPECT_EQ(manager.performCompleteDiarization(audio).segments.size(), 1u);

    // Emptied here so that the next comparison sees nothing but what cleanup() logs.
    diarizerLog.clear();
    // Holding this copy keeps the old extractor alive. The new one then cannot be given the same
    // address, which makes the inequality check after the second initialize() meaningful.
    const auto extractor = manager.embeddingExtractor;
    manager.cleanup();
    EXPECT_EQ(diarizerLog.messages(AppLogger::Level::info),
              std::vector<std::string>{"Diarization resources cleaned up"});
    EXPECT_FALSE(manager.isAvailable());
    EXPECT_EQ(manager.segmentationModel(), nullptr);
    EXPECT_EQ(manager.embeddingExtractor, extractor);
    EXPECT_EQ(manager.speakerManager.speakerCount(), 1);
    for (const auto& call : std::vector<std::function<void()>>{[&] { manager.performCompleteDiarization(audio); },
                                                               [&] { manager.extractSpeakerEmbedding(audio); }}) {
        EXPECT_EQ(testsupport::thrownBy<DiarizerError>(call).kind(), DiarizerError::Kind::notInitialized);
    }

    // The new extractor shows that initialize() rebuilds it, while the id "1" shows that the
    // speaker found before cleanup() was recognised and not added again.
    manager.initialize(models());
    EXPECT_NE(manager.embeddingExtractor, extractor);
    EXPECT_EQ(speakerIdsOf(manager.performCompleteDiarization(audio)), std::vector<std::string>{"1"});
}

// Models alone are not enough. The count of one prediction pins the order inside a chunk:
// segmentation runs first and the missing extractor is noticed after it.
TEST_F(DiarizerManagerTest, AChunkWithoutAnEmbeddingExtractorIsNotInitialized) {
    auto manager = ready();
    manager->embeddingExtractor.reset();
    const auto error = testsupport::thrownBy<DiarizerError>(
        [&] { manager->performCompleteDiarization(Recording(kChunk).speak(0, 0, 100, 0.2f).samples); });
    EXPECT_EQ(error.kind(), DiarizerError::Kind::notInitialized);
    EXPECT_EQ(segmentation->predictionCount(), 1u);
    EXPECT_EQ(testsupport::thrownBy<DiarizerError>([&] { manager->extractSpeakerEmbedding(std::vector<float>(kChunk)); })
                  .kind(),
              DiarizerError::Kind::notInitialized);
}

// The norm must exceed 0.1. {0.08, 0.07} has a norm of about 0.106 and passes although both values
// are below 0.1, {0.05, 0.05} has about 0.071 and fails, and a lone -0.2 passes because the sign
// does not matter.
TEST_F(DiarizerManagerTest, ValidateEmbedding) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::vector<float> embedding;
        bool valid;
    };
    const DiarizerManager manager;
    for (const auto& c : {Case{std::vector<float>(256, 0.0f), false}, Case{{0.2f}, true}, Case{{0.2f, nan}, false},
                          Case{{}, false}, Case{{inf, 0.5f}, false}, Case{{-0.2f}, true}, Case{{0.1f}, false},
                          Case{{0.08f, 0.07f}, true}, Case{{0.05f, 0.05f}, false},
                          Case{SyntheticEmbeddingModel::voiceEmbedding(3), true}}) {
        EXPECT_EQ(manager.validateEmbedding(c.embedding), c.valid) << ::testing::PrintToString(c.embedding);
    }
}

// Empty audio reports all three issues at once and in this order. 16000 samples are exactly 1 s,
// which shows that the minimum itself is long enough.
TEST_F(DiarizerManagerTest, ValidateAudioReportsTheAudioCheck) {
    const DiarizerManager manager;
    EXPECT_EQ(manager.validateAudio({}).issues,
              (std::vector<std::string>{"Audio too short (minimum 1 second)", "No audio data", "Audio too quiet or silent"}));
    const auto loud = manager.validateAudio(std::vector<float>(16000, 0.5f));
    EXPECT_TRUE(loud.isValid);
    EXPECT_FLOAT_EQ(loud.durationSeconds, 1.0f);
}

// Checks the slicing, padding, time offsets and progress of a recording whose length is not a
// multiple of the chunk: 400000 samples make two full chunks and one of 80000.
TEST_F(DiarizerManagerTest, TwentyFiveSecondsRunThreeChunksWithTheirOffsetsAndProgress) {
    Recording recording(400000);
    for (std::size_t chunk : {0u, 1u, 2u}) recording.speak(chunk * kChunk, 100, 200, 0.2f);
    // The added texture makes a shifted or wrongly copied chunk visible in the exact comparison
    // below. It reaches at most 0.006, too little to move a level to another tenth.
    for (std::size_t i = 0; i < recording.samples.size(); i += 3) recording.samples[i] += 0.001f * static_cast<float>(i % 7);
    auto manager = ready();
    std::vector<double> progress;
    const auto result =
        manager->performCompleteDiarization(recording.samples, 16000, 5.0, [&](double p) { progress.push_back(p); });

    // The chunks end at 160000, 320000 and 400000 of 400000 samples, which gives 0.4, 0.8 and 1.0;
    // the second 1.0 is the report made after the loop.
    EXPECT_EQ(progress, (std::vector<double>{0.4, 0.8, 1.0, 1.0}));
    const auto received = segmentation->receivedAudio();
    ASSERT_EQ(received.size(), 3u);
    for (std::size_t chunk = 0; chunk < 3; ++chunk) {
        std::vector<float> expected(kChunk, 0.0f);
        const std::size_t begin = chunk * kChunk;
        // For the third chunk this stops at 400000, half way through the window, and the rest of
        // `expected` stays zero like the padding.
        const std::size_t end = std::min(begin + kChunk, recording.samples.size());
        std::copy(recording.samples.begin() + static_cast<std::ptrdiff_t>(begin),
                  recording.samples.begin() + static_cast<std::ptrdiff_t>(end), expected.begin());
        EXPECT_EQ(received[chunk], expected) << "chunk " << chunk;
    }
    // The embedding model sees the same zero-padded buffer.
    EXPECT_EQ(embedding->calls().at(2).waveformRow(0)[kChunk - 1], 0.0f);

    ASSERT_EQ(result.segments.size(), 3u);
    for (std::size_t chunk = 0; chunk < 3; ++chunk) {
        const auto& segment = result.segments[chunk];
        // The start time passed in plus 10 s per chunk, so the segment in chunk 1 starts at 15 +
        // 1.6875 = 16.6875 s.
        const double offset = 5.0 + 10.0 * static_cast<double>(chunk);
        // The same id in the three chunks shows that the speaker database carries over from one
        // chunk to the next.
        EXPECT_EQ(segment.speakerId, "1");
        EXPECT_FLOAT_EQ(segment.startTimeSeconds, static_cast<float>(offset + 100 * kFrameSeconds));
        EXPECT_FLOAT_EQ(segment.endTimeSeconds, static_cast<float>(offset + 200 * kFrameSeconds));
        EXPECT_EQ(segment.embedding, SyntheticEmbeddingModel::voiceEmbedding(20));
        EXPECT_FLOAT_EQ(segment.qualityScore, 1.0f);
    }
}

// Without samples there is no chunk to report, so the single 1.0 comes from the call after the
// loop, and neither model is run.
TEST_F(DiarizerManagerTest, EmptyAudioRunsNoChunkAndReportsDoneOnce) {
    auto manager = ready();
    std::vector<double> progress;
    const auto result = manager->performCompleteDiarization({}, 16000, 0.0, [&](double p) { progress.push_back(p); });
    EXPECT_TRUE(result.segments.empty());
    EXPECT_EQ(progress, std::vector<double>{1.0});
    EXPECT_EQ(segmentation->predictionCount(), 0u);
    EXPECT_EQ(embedding->predictionCount(), 0u);
}

// Local slots are arbitrary for each chunk, so ids must follow the voice. The test swaps the slots
// between two calls on the same manager and expects the ids to move with the voices.
TEST_F(DiarizerManagerTest, SpeakersKeepTheirIdsAcrossCallsWhateverSlotTheyComeIn) {
    const auto audio = Recording(kChunk).speak(0, 0, 200, 0.2f).speak(0, 300, 500, 0.4f).samples;
    auto manager = ready();
    const auto first = manager->performCompleteDiarization(audio);
    ASSERT_EQ(first.segments.size(), 2u);
    // Segments follow the slot order within a chunk, so index 0 is slot 0, which the fixture's map
    // gives to level 0.2.
    const std::string voice20 = first.segments[0].speakerId;
    const std::string voice40 = first.segments[1].speakerId;
    EXPECT_NE(voice20, voice40);
    EXPECT_EQ(first.segments[1].embedding, SyntheticEmbeddingModel::voiceEmbedding(40));

    // The same voices now come in the other local slots, and in the other order.
    classByTenths = {{2, 2}, {4, 1}};
    // Starting at 10 s makes the second call a continuation of the first, as when one recording is
    // fed in stretches.
    const auto second = manager->performCompleteDiarization(audio, 16000, 10.0);
    // Voice 40 now sits in slot 0 and comes first although it speaks later, from frame 300: within
    // a chunk the slot decides the order, not the time.
    ASSERT_EQ(second.segments.size(), 2u);
    EXPECT_EQ(second.segments[0].speakerId, voice40);
    EXPECT_EQ(second.segments[0].embedding, SyntheticEmbeddingModel::voiceEmbedding(40));
    EXPECT_EQ(second.segments[1].speakerId, voice20);
    EXPECT_FLOAT_EQ(second.segments[1].startTimeSeconds, 10.0f);
    // Still two speakers: the second call matched both voices and added none.
    EXPECT_EQ(manager->speakerManager.speakerCount(), 2);
}

// A speaker loaded beforehand is matched by embedding and lends its own id to the segment. The
// count of 1 shows that no second entry was made for the same voice.
TEST_F(DiarizerManagerTest, KnownSpeakersAreMatchedByTheirEmbedding) {
    auto manager = ready();
    manager->initializeKnownSpeakers({Speaker("alice", "Alice", SyntheticEmbeddingModel::voiceEmbedding(40), 5.0f)});
    const auto result = manager->performCompleteDiarization(Recording(kChunk).speak(0, 0, 200, 0.4f).samples);
    EXPECT_EQ(speakerIdsOf(result), std::vector<std::string>{"alice"});
    EXPECT_EQ(manager->speakerManager.speakerCount(), 1);
}

// Exactly 10 active frames give no speaker and no segment, while 11 give one of each.
TEST_F(DiarizerManagerTest, ActivityMustExceedTheMinimumForAnAssignment) {
    struct Case {
        std::size_t activeFrames;
        std::size_t segments;
    };
    for (const Case c : {Case{10, 0}, Case{11, 1}}) {
        SCOPED_TRACE(c.activeFrames);
        DiarizerConfig config;
        config.minSpeechDuration = 0.1f;  // lets the segment scan accept ten frames
        // A new model for each case makes the prediction count below start at zero. It has to be
        // in place before ready(), which passes the model on.
        embedding = std::make_unique<SyntheticEmbeddingModel>();
        auto manager = ready(config);
        const auto result = manager->performCompleteDiarization(Recording(kChunk).speak(0, 50, 50 + c.activeFrames, 0.2f).samples);
        EXPECT_EQ(result.segments.size(), c.segments);
        EXPECT_EQ(manager->speakerManager.speakerCount(), static_cast<std::int64_t>(c.segments));
        // A mask summing exactly to the threshold is still embedded.
        EXPECT_EQ(embedding->predictionCount(), 1u);
    }
}

// Both runs belong to one slot, so the speaker is assigned on 119 active frames together, and the
// length check then judges each run by itself.
TEST_F(DiarizerManagerTest, RunsShorterThanTheMinimumSpeechDurationAreDropped) {
    // One speaker: a run of 59 frames (0.995625 s), then one of 60 (1.0125 s).
    const auto audio = Recording(kChunk).speak(0, 0, 59, 0.2f).speak(0, 100, 160, 0.2f).samples;
    auto manager = ready();
    const auto result = manager->performCompleteDiarization(audio, 16000, 2.0);
    ASSERT_EQ(result.segments.size(), 1u);
    const auto& segment = result.segments[0];
    // The start time of 2 s is added to the frame time: frame 100 lies at 1.6875 s, so the segment
    // starts at 3.6875 s.
    EXPECT_FLOAT_EQ(segment.startTimeSeconds, static_cast<float>(2.0 + 100 * kFrameSeconds));
    EXPECT_FLOAT_EQ(segment.endTimeSeconds, static_cast<float>(2.0 + 160 * kFrameSeconds));
    // The whole chunk's activity over the run's length, times the embedding quality.
    EXPECT_FLOAT_EQ(segment.qualityScore, 119.0f / 60.0f);
}

// A norm of 4 divided by 10 gives a quality of 0.4. All 100 active frames lie in one run, so the
// activity ratio is 1 and the segment's score equals the quality.
TEST_F(DiarizerManagerTest, QualityFollowsTheEmbeddingNorm) {
    SyntheticEmbeddingOptions options;
    options.norm = 4.0f;
    embedding = std::make_unique<SyntheticEmbeddingModel>(options);
    auto manager = ready();
    const auto result = manager->performCompleteDiarization(Recording(kChunk).speak(0, 0, 100, 0.2f).samples);
    ASSERT_EQ(result.segments.size(), 1u);
    EXPECT_FLOAT_EQ(result.segments[0].qualityScore, 0.4f);
    // The database is credited with the speech time itself, 100 × 0.016875 = 1.6875 s, not scaled
    // by the quality.
    EXPECT_FLOAT_EQ(manager->speakerManager.getSpeaker(result.segments[0].speakerId)->duration,
                    static_cast<float>(100 * kFrameSeconds));
}

// Shared frames are treated in two ways, and the test covers both: they are left out of the audio
// used for an embedding but still belong to each speaker's segment and speech time.
TEST_F(DiarizerManagerTest, OverlappedFramesStayOutOfTheMasksButCountForBothSpeakers) {
    // Speaker 0 over frames 0-99, speaker 1 over 50-149, both at once over 50-99.
    const auto audio = Recording(kChunk).speak(0, 0, 50, 0.2f).speak(0, 50, 100, 0.3f).speak(0, 100, 150, 0.4f).samples;
    auto manager = ready();
    const auto result = manager->performCompleteDiarization(audio);

    const auto calls = embedding->calls();
    // One call per mask, in slot order, which is why the calls can be checked by index below.
    ASSERT_EQ(calls.size(), 2u);
    // The assertion returns from this lambda, not from the test, so a wrong mask reports its first
    // bad frame and the remaining checks still run.
    const auto expectMaskOver = [](std::span<const float> mask, std::size_t begin, std::size_t end) {
        for (std::size_t f = 0; f < mask.size(); ++f) {
            ASSERT_EQ(mask[f], f >= begin && f < end ? 1.0f : 0.0f) << "frame " << f;
        }
    };
    // Slot 0 keeps frames 0 to 49 and slot 1 keeps 100 to 149. The shared frames 50 to 99 are zero
    // in both masks.
    expectMaskOver(calls[0].maskRow(0), 0, 50);
    expectMaskOver(calls[1].maskRow(0), 100, 150);

    // The segments overlap in time: speaker 0 runs from frame 0 to 100 and speaker 1 from 50 to
    // 150, although each mask covered just 50 frames.
    ASSERT_EQ(result.segments.size(), 2u);
    EXPECT_EQ(result.segments[0].embedding, SyntheticEmbeddingModel::voiceEmbedding(20));
    EXPECT_FLOAT_EQ(result.segments[0].startTimeSeconds, 0.0f);
    EXPECT_FLOAT_EQ(result.segments[0].endTimeSeconds, static_cast<float>(100 * kFrameSeconds));
    EXPECT_EQ(result.segments[1].embedding, SyntheticEmbeddingModel::voiceEmbedding(40));
    EXPECT_FLOAT_EQ(result.segments[1].startTimeSeconds, static_cast<float>(50 * kFrameSeconds));
    EXPECT_FLOAT_EQ(result.segments[1].endTimeSeconds, static_cast<float>(150 * kFrameSeconds));
    // Each slot has 100 active frames in a run of 100, so the ratio is 1. Counting activity from
    // the masks would have given 0.5.
    for (const auto& segment : result.segments) EXPECT_FLOAT_EQ(segment.qualityScore, 1.0f);
    EXPECT_FLOAT_EQ(manager->speakerManager.getSpeaker(result.segments[0].speakerId)->duration,
                    static_cast<float>(100 * kFrameSeconds));
}

// Runs the same two-voice audio with and without debug mode, since the extra fields must be absent
// in one case and filled in the other.
TEST_F(DiarizerManagerTest, DebugModeAddsTheSpeakerDatabaseAndTheTimings) {
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        DiarizerConfig config;
        config.debugMode = debug;
        auto manager = ready(config);
        const auto result = manager->performCompleteDiarization(
            Recording(2 * kChunk).speak(0, 0, 100, 0.2f).speak(kChunk, 0, 100, 0.4f).samples);
        // Empty in both modes, so it is checked before the cases part.
        EXPECT_FALSE(result.chunkEmbeddings.has_value());
        if (!debug) {
            EXPECT_FALSE(result.speakerDatabase.has_value());
            EXPECT_FALSE(result.timings.has_value());
            continue;
        }
        ASSERT_TRUE(result.speakerDatabase.has_value());
        std::map<std::string, std::vector<float>> expected;
        // The expected map is built from the manager's own database after the run, which ties the
        // reported copy to its state at the end of the call.
        for (const auto& speaker : manager->speakerManager.getSpeakerList()) expected[speaker.id] = speaker.currentEmbedding;
        EXPECT_EQ(*result.speakerDatabase, expected);
        EXPECT_EQ(result.speakerDatabase->size(), 2u);
        ASSERT_TRUE(result.timings.has_value());
        const auto& timings = *result.timings;
        // Comes from the models() helper, which shows that the compilation time is passed through
        // from the model pair.
        EXPECT_EQ(timings.modelCompilationSeconds, 1.5);
        EXPECT_EQ(timings.audioLoadingSeconds, 0.0);
        EXPECT_GT(timings.segmentationSeconds, 0.0);
        EXPECT_GT(timings.embeddingExtractionSeconds, 0.0);
        // Clustering and the final step can be too quick for the clock to show, so zero is
        // accepted here, unlike for the two model stages above.
        EXPECT_GE(timings.speakerClusteringSeconds, 0.0);
        EXPECT_GE(timings.postProcessingSeconds, 0.0);
        // Rebuilding the timings from their six stage values and comparing whole objects catches
        // stages passed in the wrong order.
        EXPECT_EQ(timings, PipelineTimings(1.5, 0.0, timings.segmentationSeconds, timings.embeddingExtractionSeconds,
                                           timings.speakerClusteringSeconds, timings.postProcessingSeconds));
    }
}

// A failure in the second chunk ends the call without a result, yet the speaker assigned in the
// first chunk stays in the database, because assignments are made as the chunks go and are not
// rolled back.
TEST_F(DiarizerManagerTest, AChunkErrorEndsTheCallButKeepsEarlierAssignments) {
    SyntheticEmbeddingOptions options;
    // Calls are counted from zero: the first chunk's embedding succeeds and the second chunk's
    // fails.
    options.failingCall = 1;
    embedding = std::make_unique<SyntheticEmbeddingModel>(options);
    auto manager = ready();
    std::vector<double> progress;
    const auto audio = Recording(2 * kChunk).speak(0, 0, 100, 0.2f).speak(kChunk, 0, 100, 0.4f).samples;
    // The model's own error type arrives here, so the manager lets it through without wrapping it
    // in a DiarizerError.
    const auto error = testsupport::thrownBy<platform::ml::MLError>(
        [&] { manager->performCompleteDiarization(audio, 16000, 0.0, [&](double p) { progress.push_back(p); }); });
    EXPECT_EQ(error.kind(), platform::ml::MLError::Kind::predictionFailed);
    // 160000 of 320000 samples. The failed chunk reports nothing, and the final 1.0 after the loop
    // is not reached.
    EXPECT_EQ(progress, std::vector<double>{0.5});
    EXPECT_EQ(manager->speakerManager.speakerCount(), 1);
}

// Uses 300 frames, unlike the 589 found elsewhere in these tests, so a fixed mask length would
// fail. Both models are given the same count, as the mask must fit the embedding model.
TEST_F(DiarizerManagerTest, ExtractSpeakerEmbeddingTakesTheWholeWindowWithTheDeclaredFrameCount) {
    SyntheticSegmentationOptions segmentationOptions;
    segmentationOptions.frames = 300;
    // Replaced before ready() is called, since the manager keeps the models it is given at that
    // moment.
    segmentation = makeSegmentation(segmentationOptions);
    SyntheticEmbeddingOptions embeddingOptions;
    embeddingOptions.frames = 300;
    embeddingOptions.norm = 30.0f;
    embedding = std::make_unique<SyntheticEmbeddingModel>(embeddingOptions);
    auto manager = ready();

    const auto result = manager->extractSpeakerEmbedding(std::vector<float>(kChunk, 0.3f));
    EXPECT_EQ(result, SyntheticEmbeddingModel::voiceEmbedding(30, 30.0f));  // not normalised
    ASSERT_EQ(embedding->predictionCount(), 1u);
    const auto calls = embedding->calls();
    const auto mask = calls[0].maskRow(0);
    EXPECT_EQ(mask.size(), 300u);
    // A mask of ones shows that the whole window was selected and no frame was judged by its
    // content.
    EXPECT_TRUE(std::ranges::all_of(mask, [](float v) { return v == 1.0f; }));
    // The frame count came from the model's description, without a prediction.
    EXPECT_EQ(segmentation->predictionCount(), 0u);
}

// Each case breaks a different part of the check: the output's name, its number of dimensions, an
// empty shape, a frame count of 0, and its type.
TEST_F(DiarizerManagerTest, ExtractSpeakerEmbeddingNeedsAFrameCountInTheSegmentsShape) {
    using platform::ml::MultiArrayDataType;
    struct Case {
        std::string label;
        platform::ml::FeatureDescription output;
    };
    const std::vector<Case> cases{
        {"another name", platform::ml::multiArrayFeature("scores", {1, 589, 7}, MultiArrayDataType::float32)},
        {"one dimension", platform::ml::multiArrayFeature("segments", {589}, MultiArrayDataType::float32)},
        {"no shape", platform::ml::multiArrayFeature("segments", {}, MultiArrayDataType::float32)},
        {"no frame count", platform::ml::multiArrayFeature("segments", {1, 0, 7}, MultiArrayDataType::float32)},
        {"a scalar", platform::ml::scalarFeature("segments", platform::ml::FeatureType::float64)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        platform::ml::ModelDescription description;
        description.inputDescriptionsByName =
            platform::ml::describe({platform::ml::multiArrayFeature("audio", {1, 1, 160000}, MultiArrayDataType::float32)});
        description.outputDescriptionsByName = platform::ml::describe({c.output});
        // The prediction body is empty because the description is the part of this model that
        // matters here.
        auto broken = std::make_shared<testsupport::SyntheticModel>(
            description, [](const platform::ml::FeatureProvider&, platform::ml::ModelState*, platform::ml::PredictionContext&) {});
        // Built by hand and not through ready(), which would supply the fixture's well-formed
        // segmentation model.
        DiarizerManager manager;
        manager.initialize({broken, embedding->model(), 0.0});
        const auto error =
            testsupport::thrownBy<DiarizerError>([&] { manager.extractSpeakerEmbedding(std::vector<float>(kChunk, 0.3f)); });
        EXPECT_EQ(error.kind(), DiarizerError::Kind::processingFailed);
        EXPECT_EQ(std::string(error.what()),
                  "Processing failed: Cannot determine segmentation frame count from model output shape");
    }
    // Checked after the loop, as the cases share one embedding model: none of them got as far as
    // an embedding.
    EXPECT_EQ(embedding->predictionCount(), 0u);
}

// Goes through the ways settings can be refused and matches the full message, so each case must
// fail at its own check and not at a neighbouring one.
TEST_F(DiarizerManagerTest, SettingsTheSegmentationWindowCannotServeAreRefusedBeforeAnyChunk) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float duration;
        float overlap;
        std::int64_t sampleRate;
        std::string message;
    };
    // Shared endings of the messages. The cases put the configured value in front, not the rounded
    // one, so an overlap of 9.5 is reported as 9.5 although it is treated as 10.
    const std::string hopless = " s leaves no step between chunks of 10 s; it must round to less than 10 s";
    const std::string wrongLength = " s is not supported; it must round to 1 s to 10 s, the segmentation window";
    for (const auto& c : std::vector<Case>{
             {10, 10, 16000, "Chunk overlap of 10" + hopless},
             {10, 9.5f, 16000, "Chunk overlap of 9.5" + hopless},
             {10, 12, 16000, "Chunk overlap of 12" + hopless},
             {10, 1e30f, 16000, "Chunk overlap of 1e+30 s is out of range"},
             {10, -1e30f, 16000, "Chunk overlap of -1e+30 s is out of range"},
             {10, nan, 16000, "Chunk overlap must be a finite number of seconds"},
             {10, -inf, 16000, "Chunk overlap must be a finite number of seconds"},
             {nan, 0, 16000, "Chunk duration must be a finite number of seconds"},
             {inf, 0, 16000, "Chunk duration must be a finite number of seconds"},
             {10.5f, 0, 16000, "Chunk duration of 10.5" + wrongLength},
             {0.4f, 0, 16000, "Chunk duration of 0.4" + wrongLength},
             {-3, 0, 16000, "Chunk duration of -3" + wrongLength},
             {5, 5.4f, 16000, "Chunk overlap of 5.4 s leaves no step between chunks of 5 s; it must round to less than 5 s"},
             {1e30f, 0, 16000, "Chunk duration of 1e+30" + wrongLength},
             {10, 0, 8000, "Audio at 8000 Hz is not supported; the diarizer needs 16000 Hz audio"},
             {10, 0, 44100, "Audio at 44100 Hz is not supported; the diarizer needs 16000 Hz audio"},
             {10, 0, 0, "Audio at 0 Hz is not supported; the diarizer needs 16000 Hz audio"},
             {10, 0, -16000, "Audio at -16000 Hz is not supported; the diarizer needs 16000 Hz audio"},
         }) {
        SCOPED_TRACE(c.message);
        DiarizerConfig config;
        config.chunkDuration = c.duration;
        config.chunkOverlap = c.overlap;
        auto manager = ready(config);
        // Together with the prediction count this proves that the refusal comes before the first
        // chunk: no progress was reported and no model was run.
        bool progressed = false;
        const auto error = testsupport::thrownBy<DiarizerError>([&] {
            manager->performCompleteDiarization(Recording(kChunk).speak(0, 0, 100, 0.2f).samples, c.sampleRate, 0.0,
                                                [&](double) { progressed = true; });
        });
        EXPECT_EQ(error.kind(), DiarizerError::Kind::processingFailed);
        EXPECT_EQ(std::string(error.what()), "Processing failed: " + c.message);
        EXPECT_FALSE(progressed);
        EXPECT_EQ(segmentation->predictionCount(), 0u);
    }
}

// Chunks of half a window must keep correct times, because the silence added behind them does not
// move the frames in front.
TEST_F(DiarizerManagerTest, AChunkShorterThanTheWindowIsPaddedAndKeepsItsTimes) {
    // 12 s in 5 s chunks: voice 20 in the first and the last (a 2 s tail), voice 40 in the second.
    DiarizerConfig config;
    // Rounds to 5 s, so the chunks are 80000 samples long and start at 0, 5 and 10 s.
    config.chunkDuration = 5.2f;
    auto manager = ready(config);
    // 5 s at 16000 Hz, half of what the model takes in.
    const std::size_t chunk = 80000;
    // The last chunk has 32000 samples left. Its speech ends at frame 100, sample 27000 of the
    // chunk, and so fits into the tail.
    const std::vector<float> audio = Recording(192000)
                                         .speak(0, 60, 180, 0.2f)
                                         .speak(chunk, 40, 200, 0.4f)
                                         .speak(2 * chunk, 20, 100, 0.2f)
                                         .samples;
    const auto result = manager->performCompleteDiarization(audio);
    EXPECT_EQ(segmentation->predictionCount(), 3u);
    // Times are the chunk's start plus the frame time: the second segment runs from 5 + 0.675 to 5
    // + 3.375 s. Ids are given in order of appearance, and the third chunk brings the first voice
    // back as "1".
    const struct {
        const char* speaker;
        double start;
        double end;
    } expected[] = {{"1", 60 * kFrameSeconds, 180 * kFrameSeconds},
                    {"2", 5 + 40 * kFrameSeconds, 5 + 200 * kFrameSeconds},
                    {"1", 10 + 20 * kFrameSeconds, 10 + 100 * kFrameSeconds}};
    ASSERT_EQ(result.segments.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(result.segments[i].speakerId, expected[i].speaker);
        // The segments hold float times, so they are compared with a small tolerance against
        // values computed in double.
        EXPECT_NEAR(result.segments[i].startTimeSeconds, expected[i].start, 1e-4);
        EXPECT_NEAR(result.segments[i].endTimeSeconds, expected[i].end, 1e-4);
    }
    // Every chunk reaches the model as the whole window, silent past the chunk's own audio.
    for (const std::vector<float>& window : segmentation->receivedAudio()) {
        ASSERT_EQ(window.size(), kChunk);
        EXPECT_TRUE(std::all_of(window.begin() + static_cast<std::ptrdiff_t>(chunk), window.end(),
                                [](float v) { return v == 0.0f; }));
    }
}

TEST_F(DiarizerManagerTest, SettingsThatRoundToATenSecondWindowAndAPositiveHopRun) {
    struct Case {
        float duration;
        float overlap;
        std::size_t chunks;
    };
    // 25 s of audio: a 1 s hop gives 25 chunks, a -5 s overlap a 15 s hop (two chunks, 5 s unheard).
    for (const Case c : {Case{10.4f, 0, 3}, Case{9.5f, 0, 3}, Case{10, 9.4f, 25}, Case{10, 0.4f, 3}, Case{10, -5, 2}}) {
        SCOPED_TRACE(::testing::Message() << c.duration << " s, overlap " << c.overlap << " s");
        // A new segmentation model for each case, so that the prediction count equals that case's
        // number of chunks.
        segmentation = makeSegmentation({});
        DiarizerConfig config;
        config.chunkDuration = c.duration;
        config.chunkOverlap = c.overlap;
        auto manager = ready(config);
        std::vector<double> progress;
        // Silence is enough here, since the number of chunks depends on the length of the audio
        // and the hop, not on speech.
        manager->performCompleteDiarization(std::vector<float>(400000, 0.0f), 16000, 0.0,
                                            [&](double p) { progress.push_back(p); });
        EXPECT_EQ(segmentation->predictionCount(), c.chunks);
        // One report per chunk plus the one after the loop.
        ASSERT_EQ(progress.size(), c.chunks + 1);
        EXPECT_EQ(progress.back(), 1.0);
        // The last chunk's own report is also exactly 1.0, even when its hop would reach past the
        // end of the audio, because the position is capped at the total.
        EXPECT_EQ(progress[progress.size() - 2], 1.0);
    }
}

// The batch entry exists but holds no frames. The refusal must come before the frame width is read
// from the first frame, and before the embedding model is called.
TEST_F(DiarizerManagerTest, ASegmentationWithoutFramesIsRefused) {
    SyntheticSegmentationOptions options;
    options.frames = 0;
    segmentation = makeSegmentation(options);
    auto manager = ready();
    const auto error =
        testsupport::thrownBy<DiarizerError>([&] { manager->performCompleteDiarization(std::vector<float>(kChunk, 0.2f)); });
    EXPECT_EQ(std::string(error.what()), "Processing failed: Segmentation returned no frames");
    EXPECT_EQ(embedding->predictionCount(), 0u);
}

// The check is static and takes plain vectors, so shapes that the synthetic model would not easily
// give can be passed in directly. A later frame that is narrower and one that is wider than the
// first are both refused.
TEST(DiarizerManagerChunkFrames, RefusesWhatItCannotIndex) {
    using Segments = std::vector<std::vector<std::vector<float>>>;
    struct Case {
        Segments segments;
        std::string message;
    };
    for (const auto& c : std::vector<Case>{
             {Segments{}, "Segmentation returned no batch entry"},
             {Segments{{}}, "Segmentation returned no frames"},
             {Segments{{{1, 0, 0}, {0, 1}}}, "Segmentation returned frames with differing speaker counts"},
             {Segments{{{1, 0}, {0, 1, 0}}}, "Segmentation returned frames with differing speaker counts"},
         }) {
        const auto error = testsupport::thrownBy<DiarizerError>([&] { DiarizerManager::checkedChunkFrames(c.segments); });
        EXPECT_EQ(error.kind(), DiarizerError::Kind::processingFailed);
        EXPECT_EQ(std::string(error.what()), "Processing failed: " + c.message);
    }
    // Only the first batch entry is read.
    const Segments two{{{1, 0, 0}, {0, 0, 1}}, {{1}}};
    // Comparing addresses shows that the result refers to the argument's first entry and is not a
    // copy. The second entry has another frame count and width, and neither matters.
    EXPECT_EQ(&DiarizerManager::checkedChunkFrames(two), &two[0]);
}

}  // namespace
}  // namespace coravox::diarizer_manager_test
