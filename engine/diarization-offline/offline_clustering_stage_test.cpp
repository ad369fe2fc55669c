/*
 * Drives the clustering stage on hand-built records whose speakers are known beforehand, with
 * synthetic models in place of real ones. A shared builder lays ten-second windows end to end, one
 * voice apiece, and the tests then bend single fields, such as a NaN, a missing embedding or a
 * longer wall time, before they run the stage and compare segments, logs, timings and exports. Log
 * and signpost taps have to exist before the call they observe. The last four tests call the
 * static pieces directly, on vectors small enough to check by hand.
 */
#include "engine/diarization-offline/offline_clustering_stage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/diarization-offline/testing/synthetic_offline_models.h"
#include "engine/diarization/clustering/ahc_clustering.h"
#include "engine/diarization/clustering/vbx_clustering.h"
#include "engine/diarization/offline_diarization_error.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/system/signposter.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using offlinetest::SyntheticOfflineModel;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

// The psi vector must be finite and above 0 or the stage refuses the bundle, hence the flat 10.0.
// The compilation time of 1.5 comes back in the timings test, so changing it here breaks the sums
// there.
OfflineDiarizerModels stageModels() {
    OfflineDiarizerModels models;
    models.segmentationModel = SyntheticOfflineModel::segmentation()->model();
    models.fbankModel = SyntheticOfflineModel::fbank()->model();
    models.embeddingModel = SyntheticOfflineModel::embedding()->model();
    models.pldaRhoModel = SyntheticOfflineModel::pldaRho()->model();
    models.pldaPsi.assign(128, 10.0);
    models.compilationDuration = 1.5;
    return models;
}

// A voice number fixes where its embedding peaks: the tests read 5.0 at index 4 * voice, so 12 for
// voice 3 and 36 for voice 9. The two peaks do not overlap, which keeps the voices far apart for
// clustering.
constexpr int kStageVoiceA = 3;
constexpr int kStageVoiceB = 9;
// Ten frames of one second make a window of ten seconds, the same length as the spacing of the
// windows below. Expected segment borders therefore fall on whole seconds.
constexpr std::int64_t kStageFrames = 10;
constexpr double kStageFrameDuration = 1.0;

// The record covers its whole window: endFrame is inclusive, so ten frames run from 0 to 9, all at
// full weight.
TimedEmbedding stageTimed(std::int64_t chunk, std::int64_t speaker, int voice) {
    TimedEmbedding timed;
    timed.chunkIndex = chunk;
    timed.speakerIndex = speaker;
    timed.startFrame = 0;
    timed.endFrame = kStageFrames - 1;
    timed.frameWeights.assign(kStageFrames, 1.0f);
    // Must agree with the chunk offset that stagePrepared gives the same window: chunk 2 starts at
    // 20 s in both places.
    timed.startTime = 10.0 * static_cast<double>(chunk);
    timed.endTime = timed.startTime + 10.0;
    timed.embedding256 = SyntheticOfflineModel::voiceEmbedding(voice);
    // The rho vector is derived once, from the embedding as it is now. A test that alters
    // embedding256 afterwards leaves this one unchanged and has to edit it separately if both
    // should move.
    timed.rho128 = SyntheticOfflineModel::expectedRho(timed.embedding256);
    return timed;
}

// One ten-second window per voice in `voices`, back to back, its speaker 0 talking throughout.
PreparedDiarization stagePrepared(const std::vector<int>& voices) {
    PreparedDiarization prepared;
    // The sound is a constant 0.1 at 16000 samples a second. Clustering works from the embeddings
    // below, so the samples matter just where a span is embedded again.
    prepared.audioSource = std::make_shared<ArrayAudioSampleSource>(std::vector<float>(16000 * 10 * voices.size(), 0.1f));
    auto& segmentation = prepared.segmentation;
    segmentation.numChunks = static_cast<std::int64_t>(voices.size());
    segmentation.numFrames = kStageFrames;
    // There is room for three local speakers, but the frame weights below give all the speech to
    // speaker 0. Tests of unassigned speech move frames to speaker 1.
    segmentation.numSpeakers = 3;
    segmentation.frameDuration = kStageFrameDuration;
    for (std::size_t c = 0; c < voices.size(); ++c) {
        segmentation.chunkOffsets.push_back(10.0 * static_cast<double>(c));
        segmentation.speakerWeights.push_back(std::vector<std::vector<float>>(kStageFrames, {1.0f, 0.0f, 0.0f}));
        // All values are equal, so the log probabilities favour no class and the speaker weights
        // alone say who talks.
        segmentation.logProbs.push_back(std::vector<std::vector<float>>(kStageFrames, std::vector<float>(7, -10.0f)));
        prepared.timedEmbeddings.push_back(stageTimed(static_cast<std::int64_t>(c), 0, voices[c]));
    }
    // The stage times add up to 5 s but the wall time is 3.5 s, as when two workers overlap. The
    // timings test relies on that difference.
    prepared.segmentationSeconds = 2.0;
    prepared.embeddingExtractionSeconds = 3.0;
    prepared.prepareWallSeconds = 3.5;
    prepared.audioLoadingSeconds = 0.25;
    return prepared;
}

// Compares borders exactly, without a tolerance; this works because the expected borders are whole
// seconds that a float holds exactly.
struct ResultSpan {
    std::string speaker;
    float start;
    float end;
    friend bool operator==(const ResultSpan&, const ResultSpan&) = default;
    // Lets GoogleTest print a mismatching span as text, such as "S1 [0, 10]", instead of raw
    // bytes.
    friend std::ostream& operator<<(std::ostream& out, const ResultSpan& span) {
        return out << span.speaker << " [" << span.start << ", " << span.end << "]";
    }
};

std::vector<ResultSpan> resultSpans(const DiarizationResult& result) {
    std::vector<ResultSpan> out;
    for (const auto& s : result.segments) out.push_back({s.speakerId, s.startTimeSeconds, s.endTimeSeconds});
    return out;
}

std::vector<std::string> speakerIds(const std::vector<ChunkEmbedding>& chunks) {
    std::vector<std::string> out;
    for (const auto& chunk : chunks) out.push_back(chunk.speakerId);
    return out;
}

// The voices alternate, so neighbouring windows never belong to the same speaker and a wrong merge
// shows up as a missing border.
const std::vector<int> kStageTwoVoices = {kStageVoiceA, kStageVoiceB, kStageVoiceA, kStageVoiceB};

TEST(OfflineClusteringStageTest, TwoVoicesGiveAlternatingSpeakersAndTheirDatabase) {
    auto config = OfflineDiarizerConfig::defaults();
    config.exposeChunkEmbeddings = true;
    // The tap must live through the call to cluster(), since the checks at the end read the events
    // it collected.
    ScopedSignpostTap signposts;
    const auto result = OfflineClusteringStage(config, stageModels()).cluster(stagePrepared(kStageTwoVoices));

    EXPECT_THAT(resultSpans(result), ElementsAre(ResultSpan{"S1", 0, 10}, ResultSpan{"S2", 10, 20}, ResultSpan{"S1", 20, 30},
                                           ResultSpan{"S2", 30, 40}));
    ASSERT_TRUE(result.speakerDatabase);
    ASSERT_EQ(result.speakerDatabase->size(), 2u);
    // Each speaker's entry is its voice's centroid (VBx's responsibilities are soft, barely).
    const auto& first = result.speakerDatabase->at("S1");
    const auto& second = result.speakerDatabase->at("S2");
    ASSERT_EQ(first.size(), 256u);
    // Index 12 is the peak of voice 3 and index 36 that of voice 9. Checking both indices in both
    // entries would catch centroids that are swapped as well as ones that are blended.
    EXPECT_NEAR(first[4 * kStageVoiceA], 5.0f, 0.01);
    EXPECT_NEAR(first[4 * kStageVoiceB], 0.0f, 0.01);
    EXPECT_NEAR(second[4 * kStageVoiceB], 5.0f, 0.01);
    EXPECT_NEAR(second[4 * kStageVoiceA], 0.0f, 0.01);

    ASSERT_TRUE(result.chunkEmbeddings);
    EXPECT_THAT(speakerIds(*result.chunkEmbeddings), ElementsAre("S1", "S2", "S1", "S2"));
    // Exact equality is meant: the exposed chunk carries the raw embedding as it was put in, not a
    // centroid or a projected vector.
    EXPECT_EQ((*result.chunkEmbeddings)[1].embedding256, SyntheticOfflineModel::voiceEmbedding(kStageVoiceB));

    std::vector<std::string> subsystems;
    for (const auto& event : signposts.events()) subsystems.push_back(event.subsystem + "/" + event.category);
    // Needed before the next check, because Each() also holds for an empty list and would pass if
    // no signpost had been sent.
    EXPECT_THAT(subsystems, Not(IsEmpty()));
    EXPECT_THAT(subsystems, ::testing::Each(std::string("com.coravox.diarization/PointsOfInterest")));
    EXPECT_THAT(signposts.trace(), Contains("begin Agglomerative Hierarchical Clustering"));
    EXPECT_THAT(signposts.trace(), Contains("end VBx Clustering Algorithm"));
}

// With the count forced to one, the four adjoining windows share a speaker and their segments join
// into a single span from 0 to 40 s.
TEST(OfflineClusteringStageTest, ExactlyOneSpeakerMergesBothVoices) {
    const auto config = OfflineDiarizerConfig::defaults().withSpeakers(1);
    const auto result = OfflineClusteringStage(config, stageModels()).cluster(stagePrepared(kStageTwoVoices));
    EXPECT_THAT(resultSpans(result), ElementsAre(ResultSpan{"S1", 0, 40}));
    ASSERT_TRUE(result.speakerDatabase);
    EXPECT_EQ(result.speakerDatabase->size(), 1u);
    // The configuration did not ask for chunk embeddings, so the optional stays empty rather than
    // holding an empty list.
    EXPECT_FALSE(result.chunkEmbeddings);
}

// The returned result is ignored here; the written file is what counts. Its cluster numbers start
// at 0, while the speaker names start at S1.
TEST(OfflineClusteringStageTest, ExportsEveryRecordWithItsCluster) {
    testsupport::TempDir dir;
    auto config = OfflineDiarizerConfig::defaults();
    config.exports.embeddingsPath = (dir.path() / "export.json").string();
    OfflineClusteringStage(config, stageModels()).cluster(stagePrepared(kStageTwoVoices));
    const auto document = nlohmann::json::parse(*testsupport::readFile(dir.path() / "export.json"));
    ASSERT_EQ(document.size(), 4u);
    std::vector<std::int64_t> clusters;
    for (const auto& object : document) clusters.push_back(object.at("cluster").get<std::int64_t>());
    EXPECT_THAT(clusters, ElementsAre(0, 1, 0, 1));
}

TEST(OfflineClusteringStageTest, ANonFiniteEmbeddingIsLeftOutOfClusteringAndCastsNoVote) {
    // The last window is voice B again, but its embedding holds a NaN: it must not vote for S1.
    auto prepared = stagePrepared({kStageVoiceA, kStageVoiceB, kStageVoiceA, kStageVoiceB, kStageVoiceB});
    // One bad value out of 256 is enough to drop the row. The rho vector was computed earlier and
    // is still finite, so the exclusion has to come from the raw embedding.
    prepared.timedEmbeddings[4].embedding256[17] = std::nanf("");
    auto config = OfflineDiarizerConfig::defaults();
    config.exposeChunkEmbeddings = true;
    config.zeroVoteReembed.enabled = true;
    config.zeroVoteReembed.minDurationSeconds = 1.0;
    // A named stage is needed because its embedder factory is replaced below and its configuration
    // is changed before the second run.
    OfflineClusteringStage stage(config, stageModels());
    std::vector<std::pair<double, double>> asked;
    stage.spanEmbedderFactory = [&](const OfflineDiarizerModels&, const PLDATransform&,
                                    const OfflineDiarizerConfig&) -> OfflineClusteringStage::SpanEmbedder {
        return [&](double start, double end, const AudioSampleSource&) {
            asked.emplace_back(start, end);
            return SyntheticOfflineModel::voiceEmbedding(kStageVoiceB);
        };
    };
    ScopedAppLogTap tap("OfflineDiarizer");
    const auto result = stage.cluster(prepared);
    const auto debug = tap.messages(AppLogger::Level::debug);
    ASSERT_FALSE(debug.empty());
    // Four of the five rows are finite. The check on front() also fixes the order: this message
    // comes before the other debug messages of the stage.
    EXPECT_EQ(debug.front(), "Clustering will use 4/5 embeddings (NaN filtered)");
    // Windows 0 and 2 go to cluster 0, windows 1 and 3 to cluster 1, and the NaN window counts
    // under -2. The duration varies from run to run, hence the pattern.
    EXPECT_THAT(debug, Contains(::testing::MatchesRegex("Clustering completed in [0-9.e-]+s with 2 centroids "
                                                        "\\(assignment histogram: \\[-2: 1, 0: 2, 1: 2\\]\\)")));
    // It has no speaker, so it stays out of the chunk embeddings as out of the export, and the
    // rest can be written as JSON.
    ASSERT_TRUE(result.chunkEmbeddings);
    EXPECT_THAT(speakerIds(*result.chunkEmbeddings), ElementsAre("S1", "S2", "S1", "S2"));
    EXPECT_EQ(nlohmann::json(*result.chunkEmbeddings).size(), 4u);
    // Its frames have no vote, so the zero-vote path hears them again.
    EXPECT_THAT(asked, ElementsAre(std::pair{40.0, 50.0}));
    // The replacement embedder answers with voice B, so the span from 40 to 50 s goes to S2 and
    // joins the window before it into 30 to 50 s.
    EXPECT_THAT(resultSpans(result), ElementsAre(ResultSpan{"S1", 0, 10}, ResultSpan{"S2", 10, 20},
                                                 ResultSpan{"S1", 20, 30}, ResultSpan{"S2", 30, 50}));

    // Without re-embedding they fall to the tie-break.
    stage.config.zeroVoteReembed.enabled = false;
    // No cluster has a vote in the last window, and the tie goes to the lowest index, cluster 0.
    // That makes it S1 although the voice was B, which shows what re-embedding changes.
    EXPECT_THAT(resultSpans(stage.cluster(prepared)),
                ElementsAre(ResultSpan{"S1", 0, 10}, ResultSpan{"S2", 10, 20}, ResultSpan{"S1", 20, 30},
                            ResultSpan{"S2", 30, 40}, ResultSpan{"S1", 40, 50}));
}

// Same kind of bad row as above, but with the export switched on: the row is skipped with a
// warning and the call still returns its result.
TEST(OfflineClusteringStageTest, ANonFiniteEmbeddingIsLeftOutOfTheExportAndTheResultStands) {
    testsupport::TempDir dir;
    auto prepared = stagePrepared({kStageVoiceA, kStageVoiceB, kStageVoiceA, kStageVoiceB, kStageVoiceA});
    prepared.timedEmbeddings[4].embedding256[0] = std::nanf("");
    auto config = OfflineDiarizerConfig::defaults();
    const std::string path = (dir.path() / "export.json").string();
    config.exports.embeddingsPath = path;
    ScopedAppLogTap tap("OfflineDiarizer");
    const auto result = OfflineClusteringStage(config, stageModels()).cluster(prepared);
    ASSERT_TRUE(result.speakerDatabase);
    EXPECT_EQ(result.speakerDatabase->size(), 2u);
    // Only the first two spans are pinned down. How the frames of the window without a vote are
    // labelled is the subject of the previous test.
    EXPECT_THAT(resultSpans(result), ::testing::IsSupersetOf({ResultSpan{"S1", 0, 10}, ResultSpan{"S2", 10, 20}}));
    // ElementsAre demands exactly this one warning, so a second message at this level would fail
    // the test too.
    EXPECT_THAT(tap.messages(AppLogger::Level::warning),
                ElementsAre("Left 1 embedding(s) holding a non-finite value out of the export to " + path));
    const auto document = nlohmann::json::parse(*testsupport::readFile(dir.path() / "export.json"));
    std::vector<std::int64_t> chunks;
    std::vector<std::int64_t> clusters;
    for (const auto& object : document) {
        chunks.push_back(object.at("chunkIndex").get<std::int64_t>());
        clusters.push_back(object.at("cluster").get<std::int64_t>());
    }
    // Chunk 4 held the NaN and is absent, while the other records keep their order and their own
    // chunk numbers.
    EXPECT_THAT(chunks, ElementsAre(0, 1, 2, 3));
    EXPECT_THAT(clusters, ElementsAre(0, 1, 0, 1));
}

// The first call passes a default record, which has no embeddings either. Getting modelNotLoaded
// for it shows that the models are checked before the embeddings.
TEST(OfflineClusteringStageTest, RefusesWithoutModelsOrEmbeddings) {
    const auto withoutModels = testsupport::thrownBy<OfflineDiarizationError>(
        [] { OfflineClusteringStage(OfflineDiarizerConfig(), std::nullopt).cluster(PreparedDiarization()); });
    EXPECT_EQ(withoutModels.kind(), OfflineDiarizationError::Kind::modelNotLoaded);
    EXPECT_EQ(withoutModels.message(), "offline-diarizer");

    auto empty = stagePrepared({kStageVoiceA});
    // The segmentation still marks speech in the window. The error therefore depends on the
    // missing embeddings and not on silent frames.
    empty.timedEmbeddings.clear();
    const auto noSpeech = testsupport::thrownBy<OfflineDiarizationError>(
        [&] { OfflineClusteringStage(OfflineDiarizerConfig(), stageModels()).cluster(empty); });
    EXPECT_EQ(noSpeech.kind(), OfflineDiarizationError::Kind::noSpeechDetected);
}

TEST(OfflineClusteringStageTest, AnEarlyVBxStopGivesCentroidsOnlyToClustersThatWinARow) {
    // Sixty windows of two voices whose embeddings are too noisy to merge: one VBx iteration
    // leaves every warm-start cluster weight, but only a few are any row's best.
    std::vector<int> voices;
    for (int c = 0; c < 60; ++c) voices.push_back(c % 2 == 0 ? kStageVoiceA : kStageVoiceB);
    auto prepared = stagePrepared(voices);
    // A fixed seed repeats the same noise on each run, which the comparisons of cluster counts
    // below depend on.
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::vector<std::vector<double>> embeddings, rho;
    for (std::size_t c = 0; c < voices.size(); ++c) {
        auto& timed = prepared.timedEmbeddings[c];
        // The noise is scaled to a deviation of 1.5 in all 256 dimensions, enough to keep the warm
        // start from merging any two rows.
        for (float& v : timed.embedding256) v += 1.5f * noise(rng);
        // The PLDA vectors tell the voices apart in their first 16 values.
        for (std::size_t j = 0; j < timed.rho128.size(); ++j)
            timed.rho128[j] = j < 16 ? (j % 2 == c % 2 ? 3.0 : 0.0) + noise(rng) : 0.0;
        // Copies of both vectors are kept in double form, so that the two clustering steps can be
        // run by hand on the same values the stage receives.
        embeddings.emplace_back(timed.embedding256.begin(), timed.embedding256.end());
        rho.push_back(timed.rho128);
    }
    auto models = stageModels();
    models.pldaPsi.assign(128, 4.0);
    auto config = OfflineDiarizerConfig::defaults();
    // Both counts stop VBx early, so clusters that win no row can still hold weight when it ends.
    for (const std::int64_t iterations : {1, 3}) {
        SCOPED_TRACE(iterations);
        config.vbx.maxIterations = iterations;
        // Repeats the agglomerative step and VBx outside the stage, with the same threshold, psi
        // and iteration limit, to learn how many clusters win a row. A change to how the stage
        // calls them has to be mirrored here.
        const auto warmStart = AHCClustering::offline().cluster(embeddings, config.clustering.threshold);
        const VBxOutput vbx = VBxClustering{config, PLDATransform(nullptr, models.pldaPsi)}.cluster(rho, warmStart);
        // Holds the best cluster of each row; the set drops repeats, so its size is the number of
        // clusters that win at least once.
        const std::set<std::int64_t> winners(vbx.hardClusters[0].begin(), vbx.hardClusters[0].end());
        // These two checks guard the setup: all 60 clusters still carry weight, yet fewer win a
        // row. If either failed, the centroid count below would no longer tell the two rules
        // apart.
        ASSERT_EQ(vbx.activeClusterCount(), static_cast<std::int64_t>(voices.size()));
        ASSERT_LT(winners.size(), voices.size());

        ScopedAppLogTap tap("OfflineDiarizer");
        const auto result = OfflineClusteringStage(config, models).cluster(prepared);
        // The expected number in the message is the count of winners. Taking every cluster with
        // weight would make it 60.
        EXPECT_THAT(tap.messages(AppLogger::Level::debug),
                    Contains(::testing::HasSubstr("s with " + std::to_string(winners.size()) + " centroids")));
        std::set<std::string> speakers;
        for (const auto& segment : result.segments) speakers.insert(segment.speakerId);
        // Just a range, because a centroid may end up with no window of its own, which leaves
        // fewer speakers than centroids.
        EXPECT_GE(speakers.size(), 1u);
        EXPECT_LE(speakers.size(), winners.size());
    }
}

TEST(OfflineClusteringStageTest, ABundleWithAFlatPsiIsRefusedBeforeAnyClustering) {
    auto models = stageModels();
    // Zero is the edge of the allowed range, since a value has to be above 0. The error names the
    // first offending index, here 0.
    models.pldaPsi.assign(128, 0.0);
    ScopedSignpostTap signposts;
    const auto error = testsupport::thrownBy<OfflineDiarizationError>(
        [&] { OfflineClusteringStage(OfflineDiarizerConfig::defaults(), models).cluster(stagePrepared(kStageTwoVoices)); });
    EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::processingFailed);
    EXPECT_EQ(std::string(error.what()),
              "Processing failed: PLDA psi value 0 is 0; every value must be finite and above 0");
    // An empty trace shows that the refusal came before either clustering step had begun its
    // signpost.
    EXPECT_THAT(signposts.trace(), IsEmpty());
}

// A single row has nothing to merge with, so the agglomerative step is skipped, while VBx still
// runs and yields the one speaker.
TEST(OfflineClusteringStageTest, OneEmbeddingNeedsNoAgglomerativeStep) {
    ScopedSignpostTap signposts;
    const auto result = OfflineClusteringStage(OfflineDiarizerConfig(), stageModels()).cluster(stagePrepared({kStageVoiceB}));
    EXPECT_THAT(resultSpans(result), ElementsAre(ResultSpan{"S1", 0, 10}));
    EXPECT_THAT(signposts.trace(), Not(Contains("begin Agglomerative Hierarchical Clustering")));
    EXPECT_THAT(signposts.trace(), Contains("begin VBx Clustering Algorithm"));
}

TEST(OfflineClusteringStageTest, TimingsAddUpAndPostProcessingIsNeverNegative) {
    const auto prepared = stagePrepared(kStageTwoVoices);
    const auto result = OfflineClusteringStage(OfflineDiarizerConfig(), stageModels()).cluster(prepared);
    ASSERT_TRUE(result.timings);
    const auto& t = *result.timings;
    // The values compared exactly are passed through from the models and the prepared record.
    // Clustering time is measured, so it gets a lower bound instead.
    EXPECT_EQ(t.modelCompilationSeconds, 1.5);
    EXPECT_EQ(t.audioLoadingSeconds, 0.25);
    EXPECT_EQ(t.segmentationSeconds, 2.0);
    EXPECT_EQ(t.embeddingExtractionSeconds, 3.0);
    EXPECT_GE(t.speakerClusteringSeconds, 0.0);
    // The two workers overlapped: 3.5 s of wall time held 5 s of stage time.
    EXPECT_EQ(t.postProcessingSeconds, 0.0);
    // The 5.0 is 2 s of segmentation plus 3 s of embedding. The total below adds 1.5 s of
    // compilation and 0.25 s of loading; post-processing is 0 here and so does not show in either
    // sum.
    EXPECT_DOUBLE_EQ(t.totalInferenceSeconds, 5.0 + t.speakerClusteringSeconds);
    EXPECT_DOUBLE_EQ(t.totalProcessingSeconds, 1.5 + 0.25 + 5.0 + t.speakerClusteringSeconds);

    auto sequential = prepared;
    // Now the wall time exceeds the stage times by 6 - 5 = 1 s, and that second must appear as
    // post-processing. The upper bound of 1.5 leaves half a second for the real work of the call.
    sequential.prepareWallSeconds = 6.0;
    const auto later = OfflineClusteringStage(OfflineDiarizerConfig(), stageModels()).cluster(sequential);
    EXPECT_GE(later.timings->postProcessingSeconds, 1.0);
    EXPECT_LT(later.timings->postProcessingSeconds, 1.5);
}

TEST(OfflineClusteringStageTest, ZeroVoteRunsAskTheSpanEmbedderOfTheCall) {
    // Window 2 ends with 2 s of a second local speaker that got no embedding, so no cluster
    // votes for those frames.
    auto prepared = stagePrepared(kStageTwoVoices);
    auto& weights = prepared.segmentation.speakerWeights[2];
    // Frames 8 and 9 move to local speaker 1, for which the record list has no entry in this
    // window. Its place in the assignment table is therefore -2.
    for (std::int64_t f = 0; f < kStageFrames; ++f) weights[f] = f < 8 ? std::vector<float>{1, 0, 0} : std::vector<float>{0, 1, 0};
    auto config = OfflineDiarizerConfig::defaults();
    config.zeroVoteReembed.enabled = true;
    // The run without votes lasts 2 s, so a minimum of 1 s lets it through to the embedder.
    config.zeroVoteReembed.minDurationSeconds = 1.0;

    std::vector<std::pair<double, double>> asked;
    // Remembers the address of the source handed to the embedder, to check later that it is the
    // record's own object and not a copy.
    const AudioSampleSource* seen = nullptr;
    OfflineClusteringStage stage(config, stageModels());
    stage.spanEmbedderFactory = [&](const OfflineDiarizerModels& models, const PLDATransform& plda,
                                    const OfflineDiarizerConfig& given) -> OfflineClusteringStage::SpanEmbedder {
        // These checks run inside the call and confirm that the factory is given the stage's own
        // models and configuration.
        EXPECT_EQ(models.fbankModel, stage.models->fbankModel);
        EXPECT_EQ(plda.pldaRhoModel, stage.models->pldaRhoModel);
        EXPECT_EQ(given, config);
        return [&](double start, double end, const AudioSampleSource& source) {
            asked.emplace_back(start, end);
            seen = &source;
            return SyntheticOfflineModel::voiceEmbedding(kStageVoiceB);
        };
    };
    const auto result = stage.cluster(prepared);
    ASSERT_EQ(asked.size(), 1u);
    // Window 2 starts at 20 s and its frames last 1 s, so frames 8 and 9 span 28 to 30 s.
    EXPECT_DOUBLE_EQ(asked[0].first, 28.0);
    EXPECT_DOUBLE_EQ(asked[0].second, 30.0);
    EXPECT_EQ(seen, prepared.audioSource.get());
    // The two seconds go to S2 and join window 3, which is S2 as well, into one segment from 28 to
    // 40 s.
    EXPECT_THAT(resultSpans(result), ElementsAre(ResultSpan{"S1", 0, 10}, ResultSpan{"S2", 10, 20}, ResultSpan{"S1", 20, 28},
                                           ResultSpan{"S2", 28, 40}));

    // A failing embedder leaves the tie-break cluster (the first by index).
    stage.spanEmbedderFactory = [](const OfflineDiarizerModels&, const PLDATransform&,
                                   const OfflineDiarizerConfig&) -> OfflineClusteringStage::SpanEmbedder {
        return [](double, double, const AudioSampleSource&) -> std::vector<float> { throw std::runtime_error("no"); };
    };
    // Cluster 0 wins the tie, which makes the last two seconds of window 2 S1 again and restores
    // the border at 30 s.
    EXPECT_THAT(resultSpans(stage.cluster(prepared)),
                ElementsAre(ResultSpan{"S1", 0, 10}, ResultSpan{"S2", 10, 20}, ResultSpan{"S1", 20, 30},
                            ResultSpan{"S2", 30, 40}));

    // So does an embedder that cannot be built: the stage goes on without it.
    stage.spanEmbedderFactory = [](const OfflineDiarizerModels&, const PLDATransform&,
                                   const OfflineDiarizerConfig&) -> OfflineClusteringStage::SpanEmbedder {
        // Here the factory itself throws, whereas before it built an embedder that threw when
        // used. Both must leave a complete result.
        throw OfflineDiarizationError::modelNotLoaded("embedding model lacks \"weights\"");
    };
    ScopedAppLogTap tap("OfflineDiarizer");
    EXPECT_THAT(resultSpans(stage.cluster(prepared)),
                ElementsAre(ResultSpan{"S1", 0, 10}, ResultSpan{"S2", 10, 20}, ResultSpan{"S1", 20, 30},
                            ResultSpan{"S2", 30, 40}));
    EXPECT_THAT(tap.messages(AppLogger::Level::warning),
                ElementsAre("Zero-vote re-embedding unavailable: Model not loaded: embedding model "
                            "lacks \"weights\""));
}

// Leaves the factory untouched, so the span goes through the real extractor on top of the
// synthetic models.
TEST(OfflineClusteringStageTest, ZeroVoteRunsAreEmbeddedByTheExtractorByDefault) {
    // As above, and the audio of 28–30 s is what the synthetic embedder hears as voice B.
    auto prepared = stagePrepared(kStageTwoVoices);
    auto& weights = prepared.segmentation.speakerWeights[2];
    for (std::int64_t f = 8; f < kStageFrames; ++f) weights[f] = {0, 1, 0};
    std::vector<float> audio(16000 * 40, 0.1f);
    // Samples 448000 to 479999 are set to 0.09, against 0.1 elsewhere. The level is what the
    // synthetic embedder turns into a voice, and 0.01 * 9 stands for voice B.
    std::fill(audio.begin() + 16000 * 28, audio.begin() + 16000 * 30, 0.01f * kStageVoiceB);
    prepared.audioSource = std::make_shared<ArrayAudioSampleSource>(std::move(audio));
    auto config = OfflineDiarizerConfig::defaults();
    config.zeroVoteReembed.enabled = true;
    config.zeroVoteReembed.minDurationSeconds = 1.0;

    auto models = stageModels();
    // The wrapper is kept beside its model so that its prediction count can be read after the run.
    auto embedding = SyntheticOfflineModel::embedding();
    models.embeddingModel = embedding->model();
    // Taps the reconstruction's logger, since the message about the re-embedded span is logged
    // under that name and not under the stage's.
    ScopedAppLogTap tap("OfflineReconstruction");
    const auto result = OfflineClusteringStage(config, models).cluster(prepared);
    EXPECT_GE(embedding->predictionCount(), 1u);
    EXPECT_THAT(tap.messages(AppLogger::Level::info),
                Contains(::testing::StartsWith("Zero-vote re-embed [28.00s\u201330.00s]: assigned S2")));
    EXPECT_THAT(resultSpans(result), ElementsAre(ResultSpan{"S1", 0, 10}, ResultSpan{"S2", 10, 20},
                                                 ResultSpan{"S1", 20, 28}, ResultSpan{"S2", 28, 40}));
}

// Walks down the sources of centroids from the most to the least preferred. The same three rows
// serve throughout, so a different answer comes from the VBx output or the labels alone.
TEST(OfflineClusteringStageTest, CentroidsFallBackStepByStep) {
    const std::vector<std::vector<double>> valid = {{1, 0}, {3, 0}, {0, 2}};
    const std::vector<std::int64_t> labels = {4, 4, 1};
    // The fourth row appears only here, so the last fallback can be told apart: the mean of all
    // four rows is (12 / 4, 10 / 4) = (3, 2.5), and that of the three valid ones would be (4/3,
    // 2/3).
    const std::vector<std::vector<double>> all = {{1, 0}, {3, 0}, {0, 2}, {8, 8}};

    // Its weights and gamma would also yield a centroid, at the mean of the rows. Getting (0.5,
    // 0.5) shows that adjusted centroids take precedence.
    VBxOutput adjusted;
    adjusted.wasAdjusted = true;
    adjusted.centroids = {{0.5, 0.5}};
    adjusted.pi = {1};
    adjusted.gamma = {{1}, {1}, {1}};
    EXPECT_THAT(OfflineClusteringStage::centroids(adjusted, valid, labels, all), ElementsAre(ElementsAre(0.5, 0.5)));

    VBxOutput weighted;
    weighted.pi = {0.5, 1e-8, 0.5};
    // Cluster 0 weighs the first two rows with 1 and 0.5, giving (1 * 1 + 0.5 * 3) / 1.5 = 5/3.
    // Cluster 1 has practically no weight and is dropped, so the result has two rows, not three.
    weighted.gamma = {{1, 0, 0}, {0.5, 0, 0}, {0, 0, 1}};
    EXPECT_THAT(OfflineClusteringStage::centroids(weighted, valid, labels, all),
                ElementsAre(ElementsAre(::testing::DoubleEq(5.0 / 3.0), 0.0), ElementsAre(0.0, 2.0)));

    // Columns of only some clusters read their weights through gammaClusters: cluster 2's is
    // spent, so only cluster 0 gets a centroid.
    VBxOutput narrowed;
    narrowed.pi = {0.5, 0.5, 1e-8};
    narrowed.gammaClusters = {0, 2};
    // Reading column 1 as cluster 1 would find a weight of 0.5 and add a second centroid at (0,
    // 2), so the expected single row depends on the mapping.
    narrowed.gamma = {{1, 0}, {0.5, 0}, {0, 1}};
    EXPECT_THAT(OfflineClusteringStage::centroids(narrowed, valid, labels, all),
                ElementsAre(ElementsAre(::testing::DoubleEq(5.0 / 3.0), 0.0)));

    // A cluster that no row weighs sits at the origin.
    VBxOutput unweighted;
    unweighted.pi = {1};
    // With one column, cluster 0 is the best of all rows and stays in, yet its weights sum to -1.
    // Dividing by that sum would give (0, 2); the expected origin shows that a sum not above 0 is
    // not used.
    unweighted.gamma = {{0}, {0}, {-1}};
    EXPECT_THAT(OfflineClusteringStage::centroids(unweighted, valid, labels, all), ElementsAre(ElementsAre(0.0, 0.0)));

    // Every weight at or below the epsilon: the means of the warm-start labels, by label.
    VBxOutput inactive;
    inactive.pi = {1e-7, 0};
    // The warm-start labels are 4, 4 and 1. Label 1 comes first with its single row (0, 2), then
    // label 4 with the mean of (1, 0) and (3, 0), which is (2, 0).
    inactive.gamma = {{1, 0}, {1, 0}, {0, 1}};
    EXPECT_THAT(OfflineClusteringStage::centroids(inactive, valid, labels, all),
                ElementsAre(ElementsAre(0.0, 2.0), ElementsAre(2.0, 0.0)));

    // Labels that do not match the rows give nothing; the mean of every row remains.
    EXPECT_THAT(OfflineClusteringStage::centroids(VBxOutput(), valid, {0}, all), ElementsAre(ElementsAre(3.0, 2.5)));
}

// In the shared-chunk case both rows lean towards centroid 0, with cosines of about 0.98 and
// 0.995. The second row gets it and the first takes centroid 1: together 0.196 + 0.995, more than
// the 0.98 + 0.0995 of the other pairing.
TEST(OfflineClusteringStageTest, AssignmentPicksTheMostSimilarCentroid) {
    // In order: a tie, a clear match for each centroid, a zero vector and a vector of the wrong
    // length. The last two score 0 against both centroids, so they too fall to index 0.
    const std::vector<std::vector<double>> rows = {{1, 1}, {0, 3}, {2, 0.1}, {0, 0}, {1, 0, 0}};
    const std::vector<std::vector<double>> centres = {{1, 0}, {0, 1}};
    // Equal similarity keeps the lower index; zero or mismatched vectors score 0 everywhere.
    EXPECT_THAT(OfflineClusteringStage::assign(rows, centres, {0, 1, 2, 3, 4}, false), ElementsAre(0, 1, 0, 0, 0));
    // Within one chunk two rows may not share a centroid.
    EXPECT_THAT(OfflineClusteringStage::assign({{1, 0.2}, {1, 0.1}}, centres, {0, 0}, true), ElementsAre(1, 0));
    // One centroid: the plain rule, whatever the chunks.
    EXPECT_THAT(OfflineClusteringStage::assign({{1, 0.2}, {1, 0.1}}, {{1, 0}}, {0, 0}, true), ElementsAre(0, 0));
    // Without centroids the answer is still index 0, not -2. The chunk table turns it into -2
    // later, because a cluster count of 0 admits no index.
    EXPECT_THAT(OfflineClusteringStage::assign({{1, 0.2}}, {}, {0}, false), ElementsAre(0));
}

TEST(OfflineClusteringStageTest, TheChunkTableSkipsRecordsOutsideIt) {
    SegmentationOutput segmentation;
    segmentation.numChunks = 2;
    segmentation.numSpeakers = 3;
    std::vector<TimedEmbedding> records(6);
    // Pairs of chunk and local speaker. The pair (1, 2) occurs twice, with clusters 0 and then 1,
    // to show which record wins.
    const std::vector<std::pair<std::int64_t, std::int64_t>> places = {{0, 0}, {1, 2}, {1, 3}, {2, 0}, {0, 1}, {1, 2}};
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].chunkIndex = places[i].first;
        records[i].speakerIndex = places[i].second;
    }
    const auto table = OfflineClusteringStage::chunkAssignmentTable(segmentation, records, {1, 0, 1, 1, 5, 1}, 2);
    // Speaker 3 and chunk 2 lie outside, cluster 5 beyond the centroids; the later (1, 2) wins.
    EXPECT_THAT(table, ElementsAre(ElementsAre(1, -2, -2), ElementsAre(-2, -2, 1)));
}

TEST(OfflineClusteringStageTest, FiniteRowsOrEveryRow) {
    const double nan = std::nan("");
    // A row of zeros counts as finite; NaN and infinity both exclude a row. The result holds
    // indices into the input, so callers can map back to it.
    EXPECT_THAT(OfflineClusteringStage::finiteRows({{1, 2}, {nan, 1}, {3, INFINITY}, {0, 0}}), ElementsAre(0, 3));
    // When no row is finite, all indices come back instead of none, so later steps still have rows
    // to work on.
    EXPECT_THAT(OfflineClusteringStage::finiteRows({{nan}, {INFINITY}}), ElementsAre(0, 1));
}

}  // namespace
}  // namespace coravox
