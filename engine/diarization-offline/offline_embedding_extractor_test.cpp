/*
 * Runs the offline embedding extractor against synthetic FBANK, embedding and PLDA models and
 * checks the records, log lines and model calls that come out. A test builds per-frame speaker
 * masks, wraps them in chunks, sends them through a chunk stream and compares the resulting
 * records with values worked out from the probes. The probes count their calls, and call 0 of a
 * run is the extractor's warm-up, so expected call counts are one above the number of real inputs.
 * The resampling, cosine and mean normalisation helpers are also tested directly, without a model.
 * Log level and console mirroring are shared by the whole process, so the fixture saves and
 * restores them.
 */
#include "engine/diarization-offline/offline_embedding_extractor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <regex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "engine/diarization-offline/testing/offline_embedding_probes.h"
#include "engine/diarization-offline/testing/synthetic_offline_models.h"
#include "engine/diarization/offline_diarization_error.h"
#include "engine/foundation/system/app_logger.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/ml/ml_error.h"
#include "platform/ml/model_description.h"
#include "tests/support/thrown_by.h"

// Helpers in a namespace of their own: unity batches join this file with its neighbours'.
namespace coravox::embedding_extractor_test {

using offlinetest::EmbeddingProbe;
using offlinetest::EmbeddingProbeOptions;
using offlinetest::FbankProbeOptions;
using offlinetest::SyntheticOfflineModel;
using offlinetest::SyntheticOfflineOptions;
using platform::ml::DimensionRange;
using platform::ml::FeatureDescription;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// Frames in a default mask. It equals the weight length that the extractor falls back to, so such
// a mask reaches the default embedding probe without resampling.
constexpr std::int64_t kFrames = 589;
// 270 samples at 16 kHz, or 0.016875 s. 589 of these make about 9.94 s, slightly less than the 10
// s window, which is why a replaced frame duration of 10 ÷ 589 can be told apart from this one.
constexpr double kFrameSeconds = 270.0 / 16000.0;

// Several tests read debug messages through a log tap, so the minimum level has to be debug while
// they run. The previous settings are kept in the fixture and put back afterwards.
class OfflineEmbeddingExtractorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The old values must be read before the setters below overwrite them.
        saved_ = AppLogger::minimumLevel();
        savedMirror_ = AppLogger::mirrorsToConsole();
        AppLogger::setMinimumLevel(AppLogger::Level::debug);
        AppLogger::setMirrorsToConsole(false);
    }
    // GoogleTest also calls this after a failed ASSERT in the test body, so one failing test does
    // not leave the debug level set for the next.
    void TearDown() override {
        AppLogger::setMinimumLevel(saved_);
        AppLogger::setMirrorsToConsole(savedMirror_);
    }

    AppLogger::Level saved_{};
    bool savedMirror_ = false;
};

// Builds default options, lets the callable alter them in place and returns the result, so a probe
// can be configured inside a single expression. Options appears only in the return type and has to
// be named by the caller; Change is deduced.
template <class Options, class Change>
Options changed(Change change) {
    Options options;
    change(options);
    return options;
}

// Sets just the batch size and the skip strategy; the other settings keep the defaults of
// OfflineDiarizerConfig, on which several expected values below depend.
OfflineDiarizerConfig embeddingConfig(std::int64_t batchSize = 32,
                                      EmbeddingSkipStrategy skip = EmbeddingSkipStrategy::none()) {
    OfflineDiarizerConfig config;
    config.embedding.batchSize = batchSize;
    config.embedding.skipStrategy = skip;
    return config;
}

// The three models of one test. The test keeps shared ownership of them, so it can still read call
// counts and captured inputs after the extractor is gone. To use another probe, replace the member
// before calling extractor().
struct Models {
    std::shared_ptr<SyntheticOfflineModel> fbank = SyntheticOfflineModel::fbank();
    std::shared_ptr<EmbeddingProbe> embedding = EmbeddingProbe::make();
    std::shared_ptr<SyntheticOfflineModel> rho = SyntheticOfflineModel::pldaRho();

    // Builds a new extractor and a new PLDA transform on each call, over the same models, so call
    // counts add up when it is used more than once.
    OfflineEmbeddingExtractor extractor(OfflineDiarizerConfig config = embeddingConfig()) const {
        return OfflineEmbeddingExtractor(fbank->model(), embedding->model(), PLDATransform(rho->model(), {}),
                                         std::move(config));
    }
};

// R frames × S speakers, speaker s active (1) in frames [from[s], to[s]] (inclusive), none when from > to.
std::vector<std::vector<float>> masks(std::vector<std::pair<std::int64_t, std::int64_t>> spans,
                                      std::int64_t frames = kFrames) {
    // One row per frame and one column per speaker, all silent at first. The spans {0, 299} and
    // {200, 499} leave both columns at 1 in rows 200 to 299, which is how the tests make overlap.
    std::vector<std::vector<float>> rows(static_cast<std::size_t>(frames), std::vector<float>(spans.size(), 0.0f));
    for (std::size_t s = 0; s < spans.size(); ++s) {
        // The second condition cuts a span off at the last row. The span {1, 0} never enters the
        // loop and is the usual way here to write a silent speaker.
        for (std::int64_t r = spans[s].first; r <= spans[s].second && r < frames; ++r) {
            rows[static_cast<std::size_t>(r)][s] = 1.0f;
        }
    }
    return rows;
}

// Offset and frame duration go in unchecked, so a test can pass NaN, infinity or 0 and watch the
// extractor replace them.
SegmentationChunk chunkOf(std::int64_t index, std::vector<std::vector<float>> weights, double offset,
                          double frameDuration = kFrameSeconds) {
    SegmentationChunk chunk;
    chunk.chunkIndex = index;
    chunk.chunkOffsetSeconds = offset;
    chunk.frameDuration = frameDuration;
    chunk.speakerWeights = std::move(weights);
    return chunk;
}

// Sends the whole input and finishes the stream before extraction starts. Everything therefore
// runs on the calling thread, and the extractor finds the end of the stream without waiting for a
// producer.
std::vector<TimedEmbedding> runChunks(const OfflineEmbeddingExtractor& extractor, const std::vector<float>& audio,
                                      std::vector<SegmentationChunk> chunks, std::stop_token stop = {}) {
    OfflineEmbeddingExtractor::ChunkStream stream;
    for (auto& chunk : chunks) stream.send(std::move(chunk));
    // Without this the extraction would wait for further chunks after the last one.
    stream.finish();
    const ArrayAudioSampleSource source(audio);
    return extractor.extractEmbeddings(source, stream, stop);
}

std::vector<float> level(std::int64_t samples, float value) {
    return std::vector<float>(static_cast<std::size_t>(samples), value);
}

// The "[Profiling] " lines among what went to standard error (the platform log writes there too).
std::string profilingOf(const std::string& captured) {
    std::string lines;
    std::size_t at = 0;
    while (at < captured.size()) {
        const std::size_t end = captured.find('\n', at);
        // The newline stays part of the line, so callers can check that the text was terminated.
        // When no newline follows, the rest of the text is taken.
        const std::string line = captured.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
        // A search limited to position 0 tests for a prefix, so a line that has the marker further
        // in is left out.
        if (line.rfind("[Profiling] ", 0) == 0) lines += line;
        // An unterminated last line ends the loop here; going on would set the position from npos
        // + 1, which wraps to 0 and starts over.
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

// Returns the first match, or an empty string when there is none, so a missing line shows up as a
// failed comparison in the caller.
std::string debugLineStartingWith(const ScopedAppLogTap& tap, const std::string& prefix) {
    for (const std::string& line : tap.messages(AppLogger::Level::debug)) {
        if (line.rfind(prefix, 0) == 0) return line;
    }
    return {};
}

// Describes a float32 array feature with an optional shape constraint. Enumerated shapes take
// precedence when ranges are passed as well, and with neither the constraint stays as
// multiArrayFeature made it.
FeatureDescription withShape(std::string name, MultiArray::Shape shape, std::vector<MultiArray::Shape> enumerated = {},
                             std::vector<DimensionRange> ranges = {}) {
    FeatureDescription description = platform::ml::multiArrayFeature(std::move(name), std::move(shape),
                                                                     MultiArrayDataType::float32);
    auto& constraint = description.multiArrayConstraint->shapeConstraint;
    if (!enumerated.empty()) {
        constraint.type = platform::ml::ShapeConstraintType::enumerated;
        constraint.enumeratedShapes = std::move(enumerated);
    } else if (!ranges.empty()) {
        constraint.type = platform::ml::ShapeConstraintType::range;
        constraint.sizeRangeForDimension = std::move(ranges);
    }
    return description;
}

// Each case gives the declared audio and weight features and the shapes, counts and batch limit
// that the extractor must derive from them.
TEST_F(OfflineEmbeddingExtractorTest, ShapesAreResolvedFromTheModelsConstraints) {
    struct Case {
        const char* name;
        FeatureDescription audio;
        FeatureDescription weights;
        std::int64_t batchSize;
        MultiArray::Shape fbankShape;
        // Checked apart from fbankShape because the two can differ: a model input of 240000
        // samples still takes 160000 samples of audio per window.
        std::int64_t audioSamples;
        MultiArray::Shape weightShape;
        // Likewise separate from weightShape. With the enumerated shape {1, 1, 300} the input has
        // 300 values, while the frame count stays at 589.
        std::int64_t weightFrames;
        std::int64_t batchLimit;
    };
    // Unknown dimensions (0) are filled from a template, so {0, 0, 0} becomes {1, 1, 160000}. When
    // only the last one is unknown it takes the value before it, so {1, 80000, 0} becomes {1,
    // 80000, 80000}. For ranges the first number is used but at least 1: {1, 32}, {0, 1} and
    // {80000, 160000} give {1, 1, 80000}, while the sample count stays at 160000.
    const std::vector<Case> cases = {
        {"fixed", withShape("audio", {1, 1, 160000}), withShape("weights", {1, 589}), 32, {1, 1, 160000}, 160000,
         {1, 589}, 589, 32},
        {"longer than a window, 294 weights", withShape("audio", {1, 240000}), withShape("weights", {1, 294}), 64,
         {1, 240000}, 160000, {1, 294}, 294, 32},
        {"unknown dimensions take the template", withShape("audio", {0, 0, 0}), withShape("weights", {1, 0, 0}), 0,
         {1, 1, 160000}, 160000, {1, 1, 589}, 589, 1},
        {"second-to-last dimension", withShape("audio", {1, 80000, 0}), withShape("weights", {294, 0}), 7,
         {1, 80000, 80000}, 80000, {294, 294}, 294, 7},
        {"enumerated shape wins", withShape("audio", {0, 0, 0}, {{1, 1, 100000}}),
         withShape("weights", {}, {{1, 1, 300}}), 5, {1, 1, 100000}, 160000, {1, 1, 300}, 589, 5},
        {"ranges stand in for a missing shape", withShape("audio", {}, {}, {{1, 32}, {0, 1}, {80000, 160000}}),
         withShape("weights", {}, {}, {{1, 1}, {294, 589}}), 32, {1, 1, 80000}, 160000, {1, 294}, 589, 32},
        {"nothing declared", withShape("audio", {}), withShape("weights", {}), 32, {1, 1, 160000}, 160000, {1, 589},
         589, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fbank = offlinetest::fbankProbe(changed<FbankProbeOptions>([&](auto& o) { o.audioInput = c.audio; }));
        const auto embedding = EmbeddingProbe::make(changed<EmbeddingProbeOptions>([&](auto& o) { o.weightsInput = c.weights; }));
        const auto rho = SyntheticOfflineModel::pldaRho();
        const OfflineEmbeddingExtractor extractor(fbank, embedding->model(), PLDATransform(rho->model(), {}),
                                                  embeddingConfig(c.batchSize));
        EXPECT_EQ(extractor.fbankInputShape(), c.fbankShape);
        EXPECT_EQ(extractor.audioSampleCount(), c.audioSamples);
        EXPECT_EQ(extractor.weightInputShape(), c.weightShape);
        EXPECT_EQ(extractor.weightFrameCount(), c.weightFrames);
        // The configured batch size is held between 1 and 32: 0 becomes 1, 64 becomes 32, and 5
        // and 7 stay as they are.
        EXPECT_EQ(extractor.modelBatchLimit(), c.batchLimit);
    }
}

TEST_F(OfflineEmbeddingExtractorTest, ConstructionNamesTheFeaturesAndLogsTheConfiguration) {
    // The message is logged by the constructor, so the tap has to be in place before the extractor
    // is built.
    ScopedAppLogTap tap("OfflineEmbedding");
    const Models models;
    const OfflineEmbeddingExtractor extractor = models.extractor();
    EXPECT_EQ(extractor.fbankInputName(), "audio");
    EXPECT_EQ(extractor.fbankOutputName(), "fbank_features");
    EXPECT_EQ(extractor.fbankFeatureName(), "fbank_features");
    EXPECT_EQ(extractor.weightInputName(), "weights");
    EXPECT_EQ(extractor.embeddingOutputName(), "embedding");
    EXPECT_EQ(extractor.logger().category(), "OfflineEmbedding");
    ASSERT_NE(extractor.memoryOptimizer(), nullptr);
    // Comparing the full list also proves that construction writes just this one debug message to
    // the tap.
    EXPECT_EQ(tap.messages(AppLogger::Level::debug),
              std::vector<std::string>{"Offline embedding configured with FBANK input audio[1×1×160000] → "
                                       "fbank_features; embedding consumes fbank_features + weights[1×589] "
                                       "(frames=589), maxBatch=32, output=embedding"});
}

TEST_F(OfflineEmbeddingExtractorTest, AModelWithoutARequiredFeatureFailsConstructionWithTheLoggedReason) {
    // Makes a model with exactly the given inputs and output, and is used for the embedding model
    // too. Its prediction does nothing, which is enough because construction only looks at the
    // description.
    const auto fbankWithout = [](std::vector<FeatureDescription> inputs, FeatureDescription output) {
        platform::ml::ModelDescription description;
        description.inputDescriptionsByName = platform::ml::describe(std::move(inputs));
        description.outputDescriptionsByName = platform::ml::describe({std::move(output)});
        return std::make_shared<testsupport::SyntheticModel>(
            std::move(description),
            [](const platform::ml::FeatureProvider&, platform::ml::ModelState*, platform::ml::PredictionContext&) {});
    };
    const auto features = withShape("fbank_features", {1, 1, 80, 998});
    const auto audio = withShape("audio", {1, 1, 160000});
    const auto weights = withShape("weights", {1, 589});
    const auto embedding = withShape("embedding", {1, 256});
    // Has the right name but the wrong type, which shows that a feature is matched on being a
    // multiarray and not on its name alone.
    const auto scalar = [](const char* name) {
        return platform::ml::scalarFeature(name, platform::ml::FeatureType::float64);
    };
    struct Case {
        std::shared_ptr<platform::ml::Model> fbank;
        std::shared_ptr<platform::ml::Model> embedding;
        std::string message;
    };
    const auto goodFbank = fbankWithout({audio}, features);
    const auto goodEmbedding = fbankWithout({features, weights}, embedding);
    // Each case has one defect, so the expected message does not depend on the order in which the
    // extractor makes its checks. An absent feature and one of the wrong type give the same
    // message.
    const std::vector<Case> cases = {
        {fbankWithout({withShape("samples", {1, 160000})}, features), goodEmbedding,
         "FBANK model is missing `audio` multiarray input; required for offline pipeline"},
        {fbankWithout({scalar("audio")}, features), goodEmbedding,
         "FBANK model is missing `audio` multiarray input; required for offline pipeline"},
        {fbankWithout({audio}, scalar("fbank_features")), goodEmbedding,
         "FBANK model missing `fbank_features` multiarray output"},
        {goodFbank, fbankWithout({weights}, embedding), "Embedding model missing `fbank_features` multiarray input"},
        {goodFbank, fbankWithout({features, scalar("weights")}, embedding),
         "Embedding model missing `weights` multiarray input"},
        {goodFbank, fbankWithout({features, weights}, withShape("vector", {1, 256})),
         "Embedding model missing `embedding` multiarray output"},
    };
    const auto rho = SyntheticOfflineModel::pldaRho();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A fresh tap for each case keeps the errors of earlier cases out of the list compared
        // below.
        ScopedAppLogTap tap("OfflineEmbedding");
        const auto error = testsupport::thrownBy<OfflineDiarizationError>(
            [&] { OfflineEmbeddingExtractor(c.fbank, c.embedding, PLDATransform(rho->model(), {}), embeddingConfig()); });
        EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::modelNotLoaded);
        EXPECT_EQ(error.message(), c.message);
        // The reason is logged once, with the same text that the exception carries.
        EXPECT_EQ(tap.messages(AppLogger::Level::error), std::vector<std::string>{c.message});
    }
    // The embedding output's type is not examined.
    EXPECT_NO_THROW(OfflineEmbeddingExtractor(goodFbank, fbankWithout({features, weights}, scalar("embedding")),
                                              PLDATransform(rho->model(), {}), embeddingConfig()));
}

TEST_F(OfflineEmbeddingExtractorTest, RecordsCarryWindowSpeakerFramesTimesWeightsAndRho) {
    const Models models;
    const OfflineEmbeddingExtractor extractor = models.extractor();
    // Speaker 0 in frames 100..300 of window 0; speaker 1 in 0..588 of window 1 (offset 5 s).
    const std::vector<TimedEmbedding> records =
        runChunks(extractor, level(16000 * 20, 0.2f),
                  {chunkOf(0, masks({{100, 300}, {1, 0}}), 0.0), chunkOf(1, masks({{1, 0}, {0, 588}}), 5.0)});
    // Two windows with two speakers give four masks; the two silent ones leave no record. The
    // others come back in window order.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].chunkIndex, 0);
    EXPECT_EQ(records[0].speakerIndex, 0);
    EXPECT_EQ(records[0].startFrame, 100);
    EXPECT_EQ(records[0].endFrame, 300);
    // Times are the window offset plus frames times the frame duration: 100 × 0.016875 = 1.6875 s.
    EXPECT_DOUBLE_EQ(records[0].startTime, 100 * kFrameSeconds);
    // The end frame is inclusive, so the end time is that of the frame after it: 301 × 0.016875 =
    // 5.079375 s.
    EXPECT_DOUBLE_EQ(records[0].endTime, 301 * kFrameSeconds);
    std::vector<float> speaker0(kFrames, 0.0f);
    // The end iterator is exclusive, hence 301 for a last active frame of 300.
    std::fill(speaker0.begin() + 100, speaker0.begin() + 301, 1.0f);
    EXPECT_EQ(records[0].frameWeights, speaker0);
    EXPECT_EQ(records[1].chunkIndex, 1);
    EXPECT_EQ(records[1].speakerIndex, 1);
    EXPECT_EQ(records[1].startFrame, 0);
    EXPECT_EQ(records[1].endFrame, 588);
    // Frame 0 of the second window falls on that window's offset in the recording, so the times
    // are absolute and not relative to the window.
    EXPECT_DOUBLE_EQ(records[1].startTime, 5.0);
    EXPECT_DOUBLE_EQ(records[1].endTime, 5.0 + 589 * kFrameSeconds);
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Call 0 was the warm-up; the features of a uniform window are 0.2 everywhere.
        std::vector<float> expected = EmbeddingProbe::rowOfCall(i + 1);
        // The probe adds the first feature frame to the last value of its row. This ties the
        // embedding to the FBANK output that was fed in, and not only to the number of the call.
        expected.back() += 0.2f;
        EXPECT_EQ(records[i].embedding256, expected);
        // The projection is expected from the complete row, with the feature value already added,
        // so it has to run on the embedding as it is stored in the record.
        EXPECT_EQ(records[i].rho128, SyntheticOfflineModel::expectedRho(expected));
    }
}

// For each case, checks which speakers survive, what mask the first record carries and how the
// statistics count the rest. A mask needs a weight sum of at least 0.2 × 589 = 117.8 to be
// embedded.
TEST_F(OfflineEmbeddingExtractorTest, MasksAreCleanedOfOverlapWithAFallbackAndEmptyMasksAreSkipped) {
    struct Case {
        const char* name;
        std::vector<std::vector<float>> weights;
        bool excludeOverlap;
        double minSegmentSeconds;
        std::vector<std::int64_t> speakers;  // the local speakers that are embedded
        // Masks for which the cleaned version was too short for the minimum duration and the full
        // one was used.
        std::int64_t fallbacks;
        // Masks with too little speech to embed; their speakers get no record.
        std::int64_t empties;
        std::vector<float> firstWeights;  // of the first record
    };
    // Speaker 0 in 0..299, speaker 1 in 200..499: frames 200..299 overlap.
    const auto overlapping = masks({{0, 299}, {200, 499}});
    // The expected mask of one speaker, active in an inclusive range of frames.
    const auto only = [](std::int64_t from, std::int64_t to) {
        std::vector<float> w(kFrames, 0.0f);
        std::fill(w.begin() + from, w.begin() + to + 1, 1.0f);
        return w;
    };
    // Both speakers have the same 300 frames; a single NaN in the second column makes that
    // speaker's sum NaN, and the speaker is dropped while the first is unaffected.
    auto nanMask = masks({{0, 299}, {0, 299}});
    nanMask[5][1] = std::numeric_limits<float>::quiet_NaN();
    auto faint = masks({{0, 299}, {1, 0}});
    // 300 frames of 0.001 add up to about 0.3, far below 117.8, so speaker 1 itself is skipped.
    // What matters is that speaker 0 keeps all of its 300 frames.
    for (std::size_t r = 0; r < 300; ++r) faint[r][1] = 0.001f;
    // With a minimum of 1 s, or 60 frames, the cleaned masks of 200 frames are long enough and are
    // used. With 9 s they are not, and both speakers get their full 300 frames back.
    const std::vector<Case> cases = {
        {"overlap removed", overlapping, true, 1.0, {0, 1}, 0, 0, only(0, 199)},
        {"overlap kept", overlapping, false, 1.0, {0, 1}, 0, 0, only(0, 299)},
        // Speaker 1 speaks only inside speaker 0's frames: nothing clean is left of it.
        {"heard only in overlap", masks({{0, 399}, {300, 399}}), true, 1.0, {0}, 0, 1, only(0, 299)},
        // 100 frames are below 0.2 × 589.
        {"too little speech", masks({{0, 99}, {0, 400}}), false, 1.0, {1}, 0, 1, only(0, 400)},
        {"silent speaker", masks({{0, 400}, {1, 0}}), true, 1.0, {0}, 0, 1, only(0, 400)},
        // 9 s is 534 frames, above 0.2 × 589: clean sums of 200 fall back to the full masks.
        {"fallback to the full mask", overlapping, true, 9.0, {0, 1}, 2, 0, only(0, 299)},
        {"fallback counted without overlap removal", overlapping, false, 9.0, {0, 1}, 2, 0, only(0, 299)},
        {"a NaN weight holds no speech", nanMask, false, 1.0, {0}, 0, 1, only(0, 299)},
        // A weight of exactly 0.001 is not active: it makes no overlap.
        {"faint weights make no overlap", faint, true, 1.0, {0}, 0, 1, only(0, 299)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Models models;
        OfflineDiarizerConfig config = embeddingConfig();
        config.embedding.excludeOverlap = c.excludeOverlap;
        config.embedding.minSegmentDurationSeconds = c.minSegmentSeconds;
        ScopedAppLogTap tap("OfflineEmbedding");
        const auto records = runChunks(models.extractor(config), level(160000, 0.2f), {chunkOf(0, c.weights, 0.0)});
        std::vector<std::int64_t> speakers;
        for (const auto& r : records) speakers.push_back(r.speakerIndex);
        EXPECT_EQ(speakers, c.speakers);
        // Stops the test before front() is called on an empty vector.
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.front().frameWeights, c.firstWeights);
        // The counts are checked through the log line because the records do not show whether a
        // mask came from the fallback. The closing bracket in the search text keeps emptyMasks=1
        // from matching 10.
        const std::string stats = debugLineStartingWith(tap, "Embedding masks generated: ");
        EXPECT_NE(stats.find("fallbackMasks=" + std::to_string(c.fallbacks) + ", emptyMasks=" +
                             std::to_string(c.empties) + ")"),
                  std::string::npos)
            << stats;
    }
}

// Output j reads the input at (j + 0.5) × in ÷ out − 0.5. For two values stretched to four the
// positions are −0.25, 0.25, 0.75 and 1.25; the outer two are clamped to 0 and 1, which gives 1,
// 1.5, 2.5 and 3.
TEST(OfflineEmbeddingHelpersTest, LinearResamplingDrawsOnTheCentresOfTheOutputCells) {
    std::vector<float> ramp(589);
    // Each value equals its own index, so an interpolated output is the very position it was read
    // from and can be compared with the formula.
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i);
    const std::vector<float> out = offline_embedding::resampleLinear(ramp, 294);
    ASSERT_EQ(out.size(), 294u);
    for (std::size_t j = 0; j < out.size(); ++j) {
        // Uses float arithmetic and a tolerance, because the rounding of the positions may differ
        // slightly from that of the helper. For j = 100 the position is 100.5 × 589 ÷ 294 − 0.5,
        // about 200.84.
        const float p = std::min((static_cast<float>(j) + 0.5f) * 589.0f / 294.0f - 0.5f, 588.0f);
        EXPECT_NEAR(out[j], p, 1e-3f) << j;
    }
    EXPECT_NEAR(out[0], 0.5017f, 1e-3f);  // around 2 × 0 + 0.5
    EXPECT_NEAR(out[100], 200.84f, 1e-2f);
    // Upsampling clamps both ends; a single value is repeated.
    EXPECT_EQ(offline_embedding::resampleLinear({1.0f, 3.0f}, 4), (std::vector<float>{1.0f, 1.5f, 2.5f, 3.0f}));
    // There is no neighbour to interpolate with here, so the positions must all resolve to index
    // 0.
    EXPECT_EQ(offline_embedding::resampleLinear({7.0f}, 3), (std::vector<float>{7.0f, 7.0f, 7.0f}));
}

TEST(OfflineEmbeddingHelpersTest, CosineSimilarityIsZeroForMismatchedOrZeroLists) {
    EXPECT_FLOAT_EQ(offline_embedding::cosineSimilarity({1, 0}, {1, 0}), 1.0f);
    // The dot product is 1 and the norms are √2 and 1, so the result is 1 ÷ √2, the same as √0.5.
    EXPECT_FLOAT_EQ(offline_embedding::cosineSimilarity({1, 1}, {1, 0}), std::sqrt(0.5f));
    EXPECT_EQ(offline_embedding::cosineSimilarity({1, 0}, {1, 0, 0}), 0.0f);
    // Equal lengths are not enough: an empty list has a norm of zero, and the result is 0 instead
    // of the NaN that 0 ÷ 0 would give.
    EXPECT_EQ(offline_embedding::cosineSimilarity({}, {}), 0.0f);
    EXPECT_EQ(offline_embedding::cosineSimilarity({0, 0}, {1, 0}), 0.0f);
}

// The model's weight length varies while the mask keeps 589 rows, so just the 294 case needs
// resampling.
TEST_F(OfflineEmbeddingExtractorTest, AMaskOf589ValuesIsResampledTo294AndOneOfTheModelsLengthPassesUnchanged) {
    for (const std::int64_t frames : {294, 589}) {
        SCOPED_TRACE(frames);
        Models models;
        models.embedding = EmbeddingProbe::make(changed<EmbeddingProbeOptions>([&](auto& o) { o.weightsInput = withShape("weights", {1, frames}); }));
        std::vector<std::vector<float>> weights = masks({{0, 499}});
        // Gives each active frame its own weight, from 0.5 in frame 0 to 0.999 in frame 499, so a
        // shifted or reordered mask would not compare equal. The sum stays well above the speech
        // minimum.
        for (std::size_t r = 0; r < weights.size(); ++r) weights[r][0] *= 0.5f + 0.001f * static_cast<float>(r);
        const auto records = runChunks(models.extractor(), level(160000, 0.2f), {chunkOf(0, weights, 0.0)});
        ASSERT_EQ(records.size(), 1u);
        const auto calls = models.embedding->weights();
        // The warm-up and the single speaker.
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0], std::vector<float>(static_cast<std::size_t>(frames), 0.0f));  // the warm-up
        std::vector<float> chosen;
        for (const auto& row : weights) chosen.push_back(row[0]);
        // The stored mask is the one from before resampling. Its length follows the segmentation
        // frames, whatever length the model takes.
        EXPECT_EQ(records[0].frameWeights, chosen);  // the record keeps one weight per frame
        // Equal lengths must pass the values through exactly; for 294 the helper tested above
        // gives the expected input.
        EXPECT_EQ(calls[1], frames == 589 ? chosen : offline_embedding::resampleLinear(chosen, 294));
    }
}

// Two windows hold the same mask for speaker 1, so their cosine similarity is 1. The second may
// copy the first embedding only if both windows fall into the same batch.
TEST_F(OfflineEmbeddingExtractorTest, MaskSimilarityReusesAnEmbeddingOnlyWithinOneFbankBatch) {
    struct Case {
        const char* name;
        std::int64_t batchSize;
        EmbeddingSkipStrategy skip;
        // Two means that one embedding served both windows; three means that each window had its
        // own call.
        std::size_t modelCalls;  // the warm-up included
        bool shared;
        const char* skipped;
    };
    // A batch size of 1 puts the windows into separate batches, which prevents reuse in spite of
    // the equal masks. A threshold of 1.01 lies above what a cosine of equal masks can reach.
    const std::vector<Case> cases = {
        {"one batch", 32, EmbeddingSkipStrategy::maskSimilarity(0.99f), 2, true, ", skipped=1/2"},
        {"two batches", 1, EmbeddingSkipStrategy::maskSimilarity(0.99f), 3, false, nullptr},
        {"no skipping", 32, EmbeddingSkipStrategy::none(), 3, false, nullptr},
        {"threshold not reached", 32, EmbeddingSkipStrategy::maskSimilarity(1.01f), 3, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Models models;
        // Speaker 1 has the same mask in both windows.
        ::testing::internal::CaptureStderr();
        const auto records =
            runChunks(models.extractor(embeddingConfig(c.batchSize, c.skip)), level(16000 * 20, 0.2f),
                      {chunkOf(0, masks({{1, 0}, {0, 400}}), 0.0), chunkOf(1, masks({{1, 0}, {0, 400}}), 5.0)});
        // Reading the capture also ends it, so standard error is back before the checks below run.
        const std::string profiling = profilingOf(::testing::internal::GetCapturedStderr());
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].speakerIndex, 1);
        EXPECT_EQ(records[1].speakerIndex, 1);
        EXPECT_EQ(models.embedding->callCount(), c.modelCalls);
        // The probe returns a different row for each call, so equal embeddings can only come from
        // reuse.
        EXPECT_EQ(records[0].embedding256 == records[1].embedding256, c.shared);
        // A reused embedding still gets a record of its own, with the index and times of its own
        // window.
        EXPECT_EQ(records[1].chunkIndex, 1);
        EXPECT_DOUBLE_EQ(records[1].startTime, 5.0);
        if (c.skipped != nullptr) {
            // The newline pins the skip count to the end of the profiling line. Without reuse that
            // part is left out altogether, as the other branch checks.
            EXPECT_NE(profiling.find(std::string(c.skipped) + "\n"), std::string::npos) << profiling;
        } else {
            EXPECT_EQ(profiling.find("skipped="), std::string::npos) << profiling;
        }
    }
}

// Windows are grouped up to the batch limit, and each group goes through the PLDA projection as
// one batch. Five windows with a limit of 2 make the groups 2, 2 and 1.
TEST_F(OfflineEmbeddingExtractorTest, WindowsAndEmbeddingsGoInBatchesOfTheLimit) {
    struct Case {
        std::int64_t batchSize;
        std::int64_t windows;
        const char* batches;
        std::vector<std::int64_t> rhoRows;  // every projection call starts with its one-row warm-up
    };
    // For groups of 2, 2 and 1 the projection sees 1, 2, 1, 2, 1, 1 rows, the one-row warm-up
    // coming before each group. The case with 33 windows goes just past the limit of 32 and leaves
    // one window for a second batch.
    const std::vector<Case> cases = {
        {1, 3, "batches(fbank=3, plda=3)", {1, 1, 1, 1, 1, 1}},
        {2, 5, "batches(fbank=3, plda=3)", {1, 2, 1, 2, 1, 1}},
        {32, 33, "batches(fbank=2, plda=2)", {1, 32, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.batchSize);
        const Models models;
        std::vector<SegmentationChunk> chunks;
        // The offsets grow by 0.5 s, so window 32 starts at 16 s and ends at 26 s, well inside the
        // 40 s of audio, and none is skipped for lack of samples.
        for (std::int64_t i = 0; i < c.windows; ++i) chunks.push_back(chunkOf(i, masks({{0, 300}}), 0.5 * i));
        ::testing::internal::CaptureStderr();
        const auto records = runChunks(models.extractor(embeddingConfig(c.batchSize)),
                                       level(16000 * 40, 0.2f), std::move(chunks));
        const std::string profiling = profilingOf(::testing::internal::GetCapturedStderr());
        ASSERT_EQ(static_cast<std::int64_t>(records.size()), c.windows);
        for (std::int64_t i = 0; i < c.windows; ++i) EXPECT_EQ(records[static_cast<std::size_t>(i)].chunkIndex, i);
        EXPECT_NE(profiling.find(c.batches), std::string::npos) << profiling;
        EXPECT_EQ(models.rho->batchSizes(), c.rhoRows);
        // FBANK runs once per window even when the windows are batched; the extra call is its
        // warm-up.
        EXPECT_EQ(models.fbank->predictionCount(), static_cast<std::size_t>(c.windows + 1));
    }
}

TEST_F(OfflineEmbeddingExtractorTest, ChunksWithoutWeightsOrAudioAreSkippedAndBadOffsetsOrFrameDurationsReplaced) {
    const Models models;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // An offset that is not finite is replaced by the chunk index times 10 s, and a frame duration
    // of 0 by 10 s ÷ 589. The audio lasts 25 s, so a chunk that starts at 25.0 has no samples left
    // and is dropped like one that starts later.
    const auto records = runChunks(models.extractor(), level(16000 * 25, 0.2f),
                                   {chunkOf(0, {}, 0.0),                           // no weights
                                    chunkOf(1, masks({{0, 300}}), nan),            // offset 10 s
                                    chunkOf(2, masks({{0, 300}}), inf),            // offset 20 s
                                    chunkOf(3, masks({{0, 300}}), 25.0),           // at the end
                                    chunkOf(4, masks({{0, 300}}), 30.0),           // past the end
                                    chunkOf(5, masks({{100, 300}}), 1.0, 0.0)});  // 10 s ÷ 589 per frame
    // Chunk 2 has only the 5 s from 20 to 25 left and is still embedded; a partly filled window is
    // enough.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].chunkIndex, 1);
    EXPECT_DOUBLE_EQ(records[0].startTime, 10.0);
    EXPECT_DOUBLE_EQ(records[0].endTime, 10.0 + 301 * kFrameSeconds);
    EXPECT_EQ(records[1].chunkIndex, 2);
    EXPECT_DOUBLE_EQ(records[1].startTime, 20.0);
    EXPECT_EQ(records[2].chunkIndex, 5);
    // With the replaced duration, frame 100 starts at 1 + 100 × 0.016978, about 2.698 s, where the
    // default duration would give 2.6875 s.
    EXPECT_DOUBLE_EQ(records[2].startTime, 1.0 + 100 * (10.0 / 589));
    EXPECT_DOUBLE_EQ(records[2].endTime, 1.0 + 301 * (10.0 / 589));
    // The warm-up and the three kept windows.
    EXPECT_EQ(models.fbank->predictionCount(), 4u);
}

TEST_F(OfflineEmbeddingExtractorTest, AnEmptyStreamOnlyWarmsUpAndWritesNoTimings) {
    const Models models;
    ScopedAppLogTap tap("OfflineEmbedding");
    ::testing::internal::CaptureStderr();
    const auto records = runChunks(models.extractor(), level(16000, 0.2f), {});
    EXPECT_EQ(profilingOf(::testing::internal::GetCapturedStderr()), "");
    EXPECT_TRUE(records.empty());
    // Both counts of 1 are the warm-up, which runs although no chunk arrives.
    EXPECT_EQ(models.fbank->predictionCount(), 1u);
    EXPECT_EQ(models.embedding->callCount(), 1u);
    const auto debug = tap.messages(AppLogger::Level::debug);
    // Needed before back(), which has no defined result on an empty list.
    ASSERT_FALSE(debug.empty());
    EXPECT_EQ(debug.back(), "Embedding extractor produced no valid speaker masks");
}

TEST_F(OfflineEmbeddingExtractorTest, TheTimingSummaryGoesToTheLogAndToStandardError) {
    const Models models;
    ScopedAppLogTap tap("OfflineEmbedding");
    ::testing::internal::CaptureStderr();
    const auto records = runChunks(models.extractor(), level(16000 * 10, 0.2f),
                                   {chunkOf(0, masks({{0, 300}, {1, 0}, {200, 588}}), 0.0)});
    const std::string profiling = profilingOf(::testing::internal::GetCapturedStderr());
    ASSERT_EQ(records.size(), 2u);
    // The timings change from run to run, so only their format is checked: two decimals for totals
    // and three for averages.
    const std::string number2 = R"(\d+\.\d{2})";
    const std::string number3 = R"(\d+\.\d{3})";
    const std::regex summary("Embedding timings: fbankTotal=" + number2 + "ms \\(perWindow=" + number3 +
                             "ms\\), maskPrepTotal=" + number2 + "ms \\(perEval=" + number3 + "ms\\), resampleTotal=" +
                             number2 + "ms \\(perValid=" + number3 + "ms\\), embeddingTotal=" + number2 +
                             "ms \\(perValid=" + number3 + "ms\\), pldaTotal=" + number2 + "ms \\(perValid=" +
                             number3 + "ms\\), batches\\(fbank=1, plda=1\\)");
    // The prefix has 12 characters and the newline is one more. With less text the size() − 13
    // below would wrap around, as it is unsigned.
    ASSERT_GT(profiling.size(), 13u);
    EXPECT_EQ(profiling.rfind("[Profiling] ", 0), 0u) << profiling;
    EXPECT_EQ(profiling.back(), '\n');
    const std::string body = profiling.substr(12, profiling.size() - 13);
    // regex_match has to cover the whole body, so any additional text would fail, including the
    // skip count that appears when embeddings are reused.
    EXPECT_TRUE(std::regex_match(body, summary)) << body;
    // The log and standard error carry the same text apart from the prefix and the newline.
    EXPECT_EQ(debugLineStartingWith(tap, "Embedding timings: "), body);
    // Frames 200 to 300 are shared by speakers 0 and 2 and are removed from both. That leaves 200
    // and 288 frames, with a mean of 244; the silent speaker 1 is the one empty mask and does not
    // enter the mean.
    EXPECT_EQ(debugLineStartingWith(tap, "Embedding masks generated: "),
              "Embedding masks generated: 2 (meanActiveFrames=244.00, fallbackMasks=0, emptyMasks=1)");
}

// Points standard error at a descriptor open for reading only, so that writing the profiling line
// fails. The failure must end as a warning and not cost the caller the records.
TEST_F(OfflineEmbeddingExtractorTest, AFailedProfilingWriteIsLoggedAndTheRecordsStillReturned) {
    const Models models;
    const OfflineEmbeddingExtractor extractor = models.extractor();
    ScopedAppLogTap tap("OfflineEmbedding");
    // A second descriptor for the real standard error, needed to restore it after the run.
    const int saved = ::dup(STDERR_FILENO);
    // Writing to a descriptor that was opened read-only fails with EBADF, whose text is the one
    // expected in the warning.
    const int readOnly = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(saved, 0);
    ASSERT_GE(readOnly, 0);
    ::dup2(readOnly, STDERR_FILENO);
    // Runs between the two redirections, with the checks placed after the second one, so that
    // their failure messages reach the real standard error.
    const auto records = runChunks(extractor, level(160000, 0.2f), {chunkOf(0, masks({{0, 300}}), 0.0)});
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(readOnly);
    EXPECT_EQ(records.size(), 1u);
    EXPECT_EQ(tap.messages(AppLogger::Level::warning),
              std::vector<std::string>{"Failed to write profiling log: Bad file descriptor"});
}

// Failures are placed by call number: call 0 is the warm-up and call 1 the first real input. The
// same error is fatal in the second place but not in the first.
TEST_F(OfflineEmbeddingExtractorTest, ModelFailuresPassOnUnchangedAndAFailedWarmUpIsOnlyLogged) {
    struct Case {
        const char* name;
        // The number of the FBANK call that fails; with nullopt none does.
        std::optional<std::size_t> failingFbank;
        std::optional<std::size_t> failingEmbedding;
        bool throws;
    };
    const std::vector<Case> cases = {
        {"FBANK of the first window", 1, std::nullopt, true},
        {"embedding of the first speaker", std::nullopt, 1, true},
        {"FBANK warm-up", 0, std::nullopt, false},
        {"embedding warm-up", std::nullopt, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Models models;
        SyntheticOfflineOptions fbankOptions;
        fbankOptions.failingCall = c.failingFbank;
        // The options are handed over when the model is made, so the failing call has to be set
        // before this line.
        models.fbank = SyntheticOfflineModel::fbank(fbankOptions);
        EmbeddingProbeOptions embeddingOptions;
        embeddingOptions.failingCall = c.failingEmbedding;
        models.embedding = EmbeddingProbe::make(embeddingOptions);
        ScopedAppLogTap tap("OfflineEmbedding");
        const auto run = [&] {
            return runChunks(models.extractor(), level(160000, 0.2f), {chunkOf(0, masks({{0, 300}}), 0.0)});
        };
        if (c.throws) {
            // Expecting an MLError checks that the failure is not wrapped in an
            // OfflineDiarizationError.
            const auto error = testsupport::thrownBy<platform::ml::MLError>(run);
            EXPECT_EQ(error.kind(), platform::ml::MLError::Kind::predictionFailed);
        } else {
            // After a failed warm-up the real calls go on as usual and still produce the speaker's
            // record.
            EXPECT_EQ(run().size(), 1u);
            EXPECT_EQ(debugLineStartingWith(tap, "Embedding warmup skipped due to error: ").empty(), false);
        }
    }
}

// The extractor does not inspect the values it gets: a NaN runs through the projection into the
// record. An output that is not an array stops the extraction.
TEST_F(OfflineEmbeddingExtractorTest, ANaNEmbeddingIsPassedOnForTheExportToRefuseAndANonArrayOutputFails) {
    {
        Models models;
        models.embedding = EmbeddingProbe::make(changed<EmbeddingProbeOptions>([](auto& o) { o.nanOutput = true; }));
        const auto records = runChunks(models.extractor(), level(160000, 0.2f), {chunkOf(0, masks({{0, 300}}), 0.0)});
        ASSERT_EQ(records.size(), 1u);
        EXPECT_TRUE(std::isnan(records[0].embedding256[0]));
        // The projection runs on the NaN row as well, and its result is NaN too.
        EXPECT_TRUE(std::isnan(records[0].rho128[0]));
    }
    {
        Models models;
        models.embedding = EmbeddingProbe::make(changed<EmbeddingProbeOptions>([](auto& o) { o.scalarOutput = true; }));
        const auto error = testsupport::thrownBy<OfflineDiarizationError>([&] {
            runChunks(models.extractor(), level(160000, 0.2f), {chunkOf(0, masks({{0, 300}}), 0.0)});
        });
        // This kind differs from the modelNotLoaded of a missing feature, since the wrong output
        // type is noticed only when a prediction is read.
        EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::processingFailed);
        EXPECT_EQ(error.message(), "Embedding model missing embedding output");
    }
}

TEST_F(OfflineEmbeddingExtractorTest, StridedModelOutputsReadTheSameAsPackedOnes) {
    // A short last window (6 s of 10) makes the FBANK output normalised, through its strides.
    std::vector<float> audio = level(16000 * 6, 0.2f);
    // Adds a ripple of 0 to 0.06 that repeats every 7 samples. On a constant signal, subtracting
    // the mean would leave nothing to compare between the packed and the padded run.
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] += 0.01f * static_cast<float>(i % 7);
    // Switches the padding of both models together, so the FBANK output and the embedding are both
    // read through strides in the second run.
    const auto runWith = [&](bool padded) {
        Models models;
        models.embedding = EmbeddingProbe::make(changed<EmbeddingProbeOptions>([&](auto& o) { o.paddedOutput = padded; }));
        const OfflineEmbeddingExtractor extractor(offlinetest::fbankProbe(changed<FbankProbeOptions>([&](auto& o) { o.paddedOutput = padded; })),
                                                  models.embedding->model(), PLDATransform(models.rho->model(), {}),
                                                  embeddingConfig());
        return runChunks(extractor, audio, {chunkOf(0, masks({{0, 300}}), 0.0)});
    };
    const auto packed = runWith(false);
    const auto padded = runWith(true);
    ASSERT_EQ(packed.size(), 1u);
    // Compares complete records, so a padding value picked up anywhere in the embedding, the
    // projection or the weights would show.
    EXPECT_EQ(padded, packed);
    // The probe adds feature frame 0 (about 0.23 before the normalisation) to a last value of 0:
    // less the mean over the 598 frames that reach the audio, almost nothing is left.
    EXPECT_LT(std::abs(packed[0].embedding256.back()), 0.01f);
    // An exact 0 would also meet the bound above if the feature had never been added; the ripple
    // leaves a small remainder that rules this out.
    EXPECT_NE(packed[0].embedding256.back(), 0.0f);
}

// The mean of each band is taken over the frames that reach non-zero samples and is then
// subtracted from all frames of that band, including the silent ones.
TEST(OfflineEmbeddingHelpersTest, MeanNormalisationUsesOnlyFramesThatReachTheAudio) {
    // Ten feature frames for each of two bands, embedded in rows of twenty. The unused half of
    // each row holds 1000, so reading it would spoil the mean and writing to it could be seen.
    const auto stridedFeatures = [] {
        MultiArray storage({1, 1, 2, 20}, MultiArrayDataType::float32);
        std::fill_n(storage.dataAs<float>(), storage.count(), 1000.0f);
        // The strides come from the wide shape, {40, 40, 20, 1}, so a step from band 0 to band 1
        // covers 20 elements although only 10 are in view.
        MultiArray features = storage.view(0, {1, 1, 2, 10}, MultiArray::contiguousStrides({1, 1, 2, 20}));
        for (std::int64_t b = 0; b < 2; ++b) {
            // Band 0 holds 0 to 9 and band 1 holds 10 to 19, so the two have different means and
            // must be normalised separately.
            for (std::int64_t t = 0; t < 10; ++t) features.setValue({0, 0, b, t}, static_cast<double>(t + 10 * b));
        }
        return std::pair{storage, features};
    };
    // Fills the first samples with 0.5 and leaves the rest silent. 1600 samples over 10 frames
    // make 160 samples per frame.
    const auto audioOf = [](std::int64_t nonZero, MultiArrayDataType type = MultiArrayDataType::float32) {
        MultiArray audio({1, 1, 1600}, type);
        for (std::int64_t i = 0; i < nonZero; ++i) audio.setValue(static_cast<std::size_t>(i), 0.5);
        return audio;
    };
    {
        // Samples 0..399 are non-zero: frames 0, 1 and 2 (starting at 0, 160, 320) reach them.
        auto [storage, features] = stridedFeatures();
        offline_embedding::normaliseOverSpeech(features, audioOf(400));
        for (std::int64_t b = 0; b < 2; ++b) {
            for (std::int64_t t = 0; t < 10; ++t) {
                // Frames 0 to 2 average 1 in band 0 and 11 in band 1, so both bands end up as t −
                // 1. Frame 9, which is silent, goes from 9 to 8 in band 0.
                EXPECT_FLOAT_EQ(static_cast<float>(features.value({0, 0, b, t})), static_cast<float>(t - 1)) << b << t;
            }
        }
        // Code that treated the ten frames as packed would run into these padding columns, which
        // must still hold 1000.
        for (std::int64_t t = 10; t < 20; ++t) EXPECT_EQ(storage.value({0, 0, 0, t}), 1000.0);
    }
    for (const auto& audio : {audioOf(0), audioOf(1600), audioOf(400, MultiArrayDataType::float16)}) {
        auto [storage, features] = stridedFeatures();
        offline_embedding::normaliseOverSpeech(features, audio);
        // The last frame of band 1 starts as 9 + 10 = 19; the exact comparison shows that nothing
        // was subtracted.
        EXPECT_EQ(features.value({0, 0, 1, 9}), 19.0);  // all silent, none silent, or not float32: unchanged
    }
}

// Covers three moments for a stop: before the run, between two model calls and while the stream is
// idle.
TEST_F(OfflineEmbeddingExtractorTest, AStopIsSeenBeforeTheNextModelCallAndWhileWaitingForChunks) {
    {
        std::stop_source stop;
        stop.request_stop();
        const Models models;
        EXPECT_THROW(runChunks(models.extractor(), level(160000, 0.2f), {chunkOf(0, masks({{0, 300}}), 0.0)},
                               stop.get_token()),
                     platform::CancellationError);
        // Not even the warm-up has run, so the stop is checked before the first model call.
        EXPECT_EQ(models.fbank->predictionCount(), 0u);
    }
    {
        // The first speaker's embedding asks for the stop: the second speaker's is never run.
        std::stop_source stop;
        const auto probe = EmbeddingProbe::make();
        // The wrapper takes over the probe's description, so the extractor accepts it as an
        // embedding model, and it forwards each call to the probe.
        auto description = probe->model()->modelDescription();
        std::size_t calls = 0;
        const auto stopping = std::make_shared<testsupport::SyntheticModel>(
            description, [&](const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
                             platform::ml::PredictionContext& output) {
                // Call 1 is the warm-up and call 2 the first speaker. The request comes from
                // inside the prediction, so that call still finishes and delivers its output.
                if (++calls == 2) stop.request_stop();
                output.setOutput("embedding", *probe->model()->prediction(input)->multiArrayValue("embedding"));
            });
        const Models models;
        const OfflineEmbeddingExtractor extractor(models.fbank->model(), stopping,
                                                  PLDATransform(models.rho->model(), {}), embeddingConfig());
        EXPECT_THROW(runChunks(extractor, level(160000, 0.2f), {chunkOf(0, masks({{0, 300}, {200, 588}}), 0.0)},
                               stop.get_token()),
                     platform::CancellationError);
        // After overlap removal both speakers still have enough frames, 200 and 288, so a third
        // call was due and was prevented by the stop.
        EXPECT_EQ(calls, 2u);
        // The embedding that was already finished is not projected either; the run ends before the
        // PLDA step.
        EXPECT_EQ(models.rho->predictionCount(), 0u);
    }
    {
        // Nothing arrives: the stop ends the wait.
        const Models models;
        const OfflineEmbeddingExtractor extractor = models.extractor();
        // Neither filled nor finished, so without the stop the extraction would have nothing to
        // end its wait.
        OfflineEmbeddingExtractor::ChunkStream stream;
        const ArrayAudioSampleSource source(level(160000, 0.2f));
        std::exception_ptr error;
        std::jthread worker([&](std::stop_token stop) {
            try {
                extractor.extractEmbeddings(source, stream, stop);
            } catch (...) {
                // An exception that leaves a thread function terminates the process, so it is
                // stored here and examined on the test's thread.
                error = std::current_exception();
            }
        });
        // May arrive before the worker has begun to wait. The result must be the same, because the
        // token stays in the stopped state.
        worker.request_stop();
        // error is written by the worker, so it may be read only after the join.
        worker.join();
        EXPECT_TRUE(platform::isCancellation(error));
    }
}

TEST_F(OfflineEmbeddingExtractorTest, TheStreamsErrorEndsTheExtraction) {
    const Models models;
    OfflineEmbeddingExtractor::ChunkStream stream;
    // A valid chunk comes first, so the test shows that the stream's error wins over the result
    // already available and that no partial list is returned.
    stream.send(chunkOf(0, masks({{0, 300}}), 0.0));
    // Finishing with an exception ends the stream with a failure; the consumer must receive this
    // same error with its message intact.
    stream.finish(std::make_exception_ptr(OfflineDiarizationError::processingFailed("segmentation broke")));
    const ArrayAudioSampleSource source(level(160000, 0.2f));
    const auto error =
        testsupport::thrownBy<OfflineDiarizationError>([&] { models.extractor().extractEmbeddings(source, stream); });
    EXPECT_EQ(error.message(), "segmentation broke");
}

// Uses the overload that takes a complete segmentation and raw samples in place of a stream.
TEST_F(OfflineEmbeddingExtractorTest, AFinishedSegmentationIsStreamedRowByRow) {
    const Models models;
    SegmentationOutput segmentation;
    // Deliberately more than the rows and offsets given below: a chunk without a row counts as one
    // without weights and yields no record.
    segmentation.numChunks = 3;
    segmentation.speakerWeights = {masks({{0, 300}}), {}};  // row 1 empty, row 2 missing
    segmentation.chunkOffsets = {2.0};
    segmentation.frameDuration = kFrameSeconds;
    const auto records = models.extractor().extractEmbeddings(level(16000 * 30, 0.2f), segmentation);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].chunkIndex, 0);
    // Chunk 0 starts at its listed offset of 2 s and its mask at frame 0, so the record starts at
    // 2.0 s as well.
    EXPECT_DOUBLE_EQ(records[0].startTime, 2.0);
}

// embedSpan embeds one stretch of audio directly, without chunks or masks, so the test captures
// what reaches the FBANK model and the weights that reach the embedding model.
TEST_F(OfflineEmbeddingExtractorTest, ASpanIsRepeatedToFillTheWindowAndWeightedOneEverywhere) {
    std::mutex mutex;
    std::vector<float> fed;
    // Supplies the feature description and the real output for the capturing model, which only
    // adds a copy of the input.
    const auto contract = SyntheticOfflineModel::fbank();
    const auto capturing = std::make_shared<testsupport::SyntheticModel>(
        contract->model()->modelDescription(), [&](const platform::ml::FeatureProvider& input,
                                                   platform::ml::ModelState*, platform::ml::PredictionContext& output) {
            {
                std::lock_guard lock(mutex);
                // Each call overwrites the copy, so after embedSpan it holds the input of the last
                // call.
                fed = testsupport::inputArray(input, "audio").floatValues();
            }
            output.setOutput("fbank_features",
                             *contract->model()->prediction(input)->multiArrayValue("fbank_features"));
        });
    const Models models;
    const OfflineEmbeddingExtractor extractor(capturing, models.embedding->model(),
                                              PLDATransform(models.rho->model(), {}), embeddingConfig());
    std::vector<float> audio(16000 * 3);
    // The sample value is its index, so the captured input shows directly which samples were read.
    // Floats hold these integers exactly, which allows the comparison with ==.
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<float>(i);
    const ArrayAudioSampleSource source(audio);
    // 1.0 to 1.5 s covers samples 16000 to 23999. These 8000 samples go 20 times into the window
    // of 160000.
    const std::vector<float> embedding = extractor.embedSpan(1.0, 1.5, source);
    ASSERT_EQ(fed.size(), 160000u);
    for (std::size_t i = 0; i < fed.size(); ++i) {
        // ASSERT stops at the first wrong sample; EXPECT could report up to 160000 failures.
        ASSERT_EQ(fed[i], static_cast<float>(16000 + i % 8000)) << i;  // twenty copies of the half second
    }
    // The last weights seen are those of the span itself: all 589 frames count fully, since there
    // is no mask.
    EXPECT_EQ(models.embedding->weights().back(), std::vector<float>(589, 1.0f));
    EXPECT_EQ(models.rho->predictionCount(), 0u);  // raw, not projected
    EXPECT_EQ(embedding.size(), 256u);

    struct Empty {
        double start;
        double end;
        const char* message;
    };
    // The three ways to have no samples: an end before the start, an end equal to the start, and a
    // span wholly after the 3 s of audio. The times appear in the message with at least one
    // decimal, so 2 is written as 2.0s and 1.25 as 1.25s.
    for (const Empty& c : {Empty{2.0, 1.5, "embedSpan: empty span [2.0s, 1.5s)"},
                           Empty{1.25, 1.25, "embedSpan: empty span [1.25s, 1.25s)"},
                           Empty{4.0, 5.0, "embedSpan: empty span [4.0s, 5.0s)"}}) {
        const auto error =
            testsupport::thrownBy<OfflineDiarizationError>([&] { extractor.embedSpan(c.start, c.end, source); });
        EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::processingFailed);
        EXPECT_EQ(error.message(), c.message);
    }
}

}  // namespace coravox::embedding_extractor_test
