/*
 * Runs SortformerStateUpdater through whole updates and checks the state it leaves, using
 * embedding rows that can be recognised by their value. The fixtures build a configuration and a
 * state with known row ids. Each update then takes a chunk and predictions ordered as cache, FIFO,
 * chunk, and the assertions follow the rows from core to FIFO to speaker cache. The compression
 * tests share one checker that forces exactly one overflow and compares the eight cache slots with
 * an expected list. Further tests cover refused input, lengths that disagree with their arrays,
 * long random streams and the sigmoid. Since an update depends on the lengths the previous one
 * left, tests with several updates must size their predictions from the current state.
 */
#include "engine/diarization-streaming/sortformer_state_updater.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/diarization-streaming/sortformer_error.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

// Fixtures: every embedding row holds one value, its id, in all 512 places, so that a row can be
// followed through the FIFO and the cache; predictions are four probabilities per frame.
constexpr std::int64_t kSfuDims = 512;
using SfuProbs = std::array<float, 4>;
// Sums to 0.04, so a frame with these values counts as silence when it leaves the FIFO, yet it
// still differs from the all-zero predictions of a silence slot in the cache. The compression
// checks rely on that difference.
constexpr SfuProbs kSfuQuiet{0.01f, 0.01f, 0.01f, 0.01f};

// Ids {3, 5} become 1024 values: 512 times 3, then 512 times 5. An empty list gives an empty
// array, which stands for a chunk or cache of no frames.
std::vector<float> sfuRows(const std::vector<float>& ids) {
    std::vector<float> rows;
    for (float id : ids) rows.insert(rows.end(), kSfuDims, id);
    return rows;
}

// Consecutive ids starting at `first`, so a row's value gives away its original position: (100, 3)
// yields rows 100, 101, 102. The ids used here are small whole numbers, which a float holds
// exactly, so they can be compared with ==. A count of zero or less yields no rows.
std::vector<float> sfuRowRange(float first, std::int64_t count) {
    std::vector<float> ids;
    for (std::int64_t i = 0; i < count; ++i) ids.push_back(first + static_cast<float>(i));
    return sfuRows(ids);
}

// Flattens the frames one after another, so frame f starts at value 4 * f. The slice bounds in the
// tests are built on this layout.
std::vector<float> sfuPreds(const std::vector<SfuProbs>& frames) {
    std::vector<float> values;
    for (const SfuProbs& p : frames) values.insert(values.end(), p.begin(), p.end());
    return values;
}

// The other three speakers stay at 0.01, so the default frame sums to 0.93 and is not silence.
// `speaker` must be 0 to 3, as the index is not checked.
SfuProbs sfuActive(int speaker, float p = 0.9f) {
    SfuProbs probs = kSfuQuiet;
    probs[static_cast<std::size_t>(speaker)] = p;
    return probs;
}

// The id of each row; fails the test when a row is not one id throughout.
std::vector<float> sfuRowIds(const std::vector<float>& rows) {
    std::vector<float> ids;
    // Stops before an incomplete last row, so the inner loop never reads past the end; the
    // remainder check after the loop reports such a row instead. EXPECT is needed here because
    // gtest's ASSERT macros can't be used in a function that returns a value.
    for (std::size_t r = 0; r + kSfuDims <= rows.size(); r += kSfuDims) {
        for (std::int64_t d = 0; d < kSfuDims; ++d) EXPECT_EQ(rows[r + d], rows[r]) << "row " << r / kSfuDims;
        ids.push_back(rows[r]);
    }
    EXPECT_EQ(rows.size() % kSfuDims, 0u);
    return ids;
}

// Half-open range counted in values, not frames: frames 1 to 6 of four speakers are 4 to 28. The
// bounds must lie within the array; callers that slice the updated state assert its size first.
std::vector<float> sfuSlice(const std::vector<float>& values, std::size_t from, std::size_t to) {
    return {values.begin() + static_cast<std::ptrdiff_t>(from), values.begin() + static_cast<std::ptrdiff_t>(to)};
}

// One-frame cores, no contexts unless a test gives them; rates as in the presets unless given.
SortformerConfig sfuConfig(std::int64_t fifoLen, std::int64_t cacheLen, std::int64_t period, std::int64_t sil,
                           float weakRate = 1.5f, float minPosRate = 0.5f) {
    return SortformerConfig::make(std::nullopt, ModelNames::Sortformer::ModelPrecision::fp16, 1, 0, 0, fifoLen,
                                  cacheLen, period, 0.2f, sil, 0.25f, 0.05f, 0.75f, weakRate, minPosRate, false);
}

// A state holding `cacheFrames` frames in the cache (ids 100…) and `fifoFrames` in the FIFO
// (ids after them), with stale FIFO predictions.
SortformerStreamingState sfuState(const SortformerConfig& config, std::int64_t cacheFrames, std::int64_t fifoFrames) {
    SortformerStreamingState state(config);
    state.spkcache = sfuRowRange(100.0f, cacheFrames);
    state.spkcacheLength = cacheFrames;
    // The FIFO ids run on from the cache's: with 2 cache frames and 3 FIFO frames the cache is
    // 100, 101 and the FIFO 102 to 104. Concatenating both therefore gives the frames in stream
    // order.
    state.fifo = sfuRowRange(100.0f + static_cast<float>(cacheFrames), fifoFrames);
    state.fifoLength = fifoFrames;
    // The flat 0.5 matches none of the predictions the tests pass in, so a refresh, or its absence
    // after a refusal, shows up in a comparison. The cache predictions are left unset, as before a
    // first compression.
    if (fifoFrames > 0) state.fifoPreds = std::vector<float>(static_cast<std::size_t>(fifoFrames * 4), 0.5f);
    return state;
}

TEST(SortformerStateUpdaterTest, FirstChunkFillsTheFifoAndSplitsCoreFromLookAhead) {
    const SortformerConfig config = SortformerConfig::default_();
    const SortformerStateUpdater updater(config);
    SortformerStreamingState state(config);
    std::vector<SfuProbs> frames;
    // The active probability rises by 0.01 per frame, so no two frames are alike and a slice that
    // is off by one frame fails the comparison.
    for (int t = 0; t < 14; ++t) frames.push_back(sfuActive(t % 4, 0.5f + 0.01f * static_cast<float>(t)));
    const std::vector<float> preds = sfuPreds(frames);

    const auto result = updater.streamingUpdate(state, sfuRowRange(0.0f, 14), preds, 1, 7);

    EXPECT_EQ(result.numSpeakers(), 4);
    // With the cache and FIFO empty, the predictions begin at the chunk's left context. One left
    // and seven right frames out of 14 leave a core of frames 1 to 6, values 4 to 28; the
    // look-ahead follows up to 56.
    EXPECT_EQ(result.confirmed(), sfuSlice(preds, 1 * 4, 7 * 4));
    EXPECT_EQ(result.tentative(), sfuSlice(preds, 7 * 4, 14 * 4));
    EXPECT_EQ(result.confirmedFrameCount(), 6);
    EXPECT_EQ(result.tentativeFrameCount(), 7);
    EXPECT_EQ(state.fifoLength, 6);
    EXPECT_EQ(sfuRowIds(state.fifo), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    ASSERT_TRUE(state.fifoPreds.has_value());
    EXPECT_EQ(*state.fifoPreds, result.confirmed());
    EXPECT_EQ(state.spkcacheLength, 0);
    EXPECT_TRUE(state.spkcache.empty());
    EXPECT_FALSE(state.spkcachePreds.has_value());
}

TEST(SortformerStateUpdaterTest, FifoFramesTakeTheNewestPredictionsAndTheCacheKeepsItsOwn) {
    const SortformerConfig config = sfuConfig(40, 188, 31, 3);
    const SortformerStateUpdater updater(config);
    SortformerStreamingState state = sfuState(config, 2, 3);
    state.spkcachePreds = std::vector<float>(8, 0.75f);
    // Six frames: two for the cache, three for the FIFO, one for the core. The FIFO part is values
    // 8 to 20 and the core 20 to 24, so the new FIFO predictions are the contiguous range 8 to 24,
    // with the stale 0.5 values gone.
    const std::vector<float> preds =
        sfuPreds({sfuActive(0), sfuActive(1), sfuActive(2), sfuActive(3), sfuActive(0, 0.6f), sfuActive(1, 0.7f)});

    const auto result = updater.streamingUpdate(state, sfuRows({7.0f}), preds, 0, 0);

    EXPECT_EQ(result.confirmed(), sfuSlice(preds, 20, 24));
    ASSERT_TRUE(state.fifoPreds.has_value());
    EXPECT_EQ(*state.fifoPreds, sfuSlice(preds, 8, 24));
    EXPECT_EQ(*state.spkcachePreds, std::vector<float>(8, 0.75f));
    EXPECT_EQ(sfuRowIds(state.fifo), (std::vector<float>{102, 103, 104, 7}));
}

TEST(SortformerStateUpdaterTest, OverflowingFifoPopsAtLeastTheUpdatePeriod) {
    struct Case {
        const char* name;
        std::int64_t period;  // written after construction, past its bounds
        std::int64_t coreFrames;
        std::int64_t popped;
    };
    // The FIFO holds 8 frames before each update. One core frame makes 9, and period 4 pops 4 and
    // leaves 5; period 50 is capped at the 9 frames held, including the new core frame. Three core
    // frames make 11, an overflow of 3, which outweighs period 2.
    const std::vector<Case> cases{
        {"one frame over pops the period, not one frame", 4, 1, 4},
        {"a period beyond the FIFO pops all of it", 50, 1, 9},
        {"an overflow beyond the period pops the overflow", 2, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SortformerConfig config = sfuConfig(8, 100, 4, 3);
        // Set on the finished configuration so that the period can exceed the FIFO length, as in
        // the case with 50.
        config.spkcacheUpdatePeriod = c.period;
        const SortformerStateUpdater updater(config);
        SortformerStreamingState state = sfuState(config, 0, 8);
        // The cache is empty, so the predictions cover the 8 FIFO frames and the core. All of them
        // have speaker 1 active, which is why the silence count must still be 0 after the pop.
        std::vector<SfuProbs> frames(static_cast<std::size_t>(8 + c.coreFrames), sfuActive(1));
        std::vector<float> coreIds;
        for (std::int64_t i = 0; i < c.coreFrames; ++i) coreIds.push_back(200.0f + static_cast<float>(i));

        updater.streamingUpdate(state, sfuRows(coreIds), sfuPreds(frames), 0, 0);

        const std::int64_t held = 8 + c.coreFrames;
        EXPECT_EQ(state.spkcacheLength, c.popped);
        EXPECT_EQ(state.fifoLength, held - c.popped);
        // FIFO and core ids in stream order. The popped frames must be a prefix of this list and
        // the rest must stay in the FIFO, so the comparison catches lost, doubled and reordered
        // rows alike.
        std::vector<float> all = sfuRowIds(sfuRowRange(100.0f, 8));
        all.insert(all.end(), coreIds.begin(), coreIds.end());
        EXPECT_EQ(sfuRowIds(state.spkcache), sfuSlice(all, 0, static_cast<std::size_t>(c.popped)));
        EXPECT_EQ(sfuRowIds(state.fifo), sfuSlice(all, static_cast<std::size_t>(c.popped), all.size()));
        ASSERT_TRUE(state.fifoPreds.has_value());
        EXPECT_EQ(state.fifoPreds->size(), static_cast<std::size_t>((held - c.popped) * 4));
        // Below spkcacheLen the cache keeps no predictions yet.
        EXPECT_FALSE(state.spkcachePreds.has_value());
        EXPECT_EQ(state.silenceFrameCount, 0);
    }
}

TEST(SortformerStateUpdaterTest, SilentFramesLeavingTheFifoKeepARunningMean) {
    const SortformerConfig config = sfuConfig(4, 100, 4, 3);
    const SortformerStateUpdater updater(config);
    SortformerStreamingState state(config);
    state.fifo = sfuRows({3.0f, 5.0f, 99.0f, 10.0f});
    state.fifoLength = 4;
    // The sum of a frame's probabilities decides: 0.19 is silence, one speaker at 0.3 is not.
    const std::vector<float> first = sfuPreds(
        {kSfuQuiet, kSfuQuiet, sfuActive(2, 0.3f), {0.1f, 0.05f, 0.02f, 0.02f}, sfuActive(0)});

    updater.streamingUpdate(state, sfuRows({20.0f}), first, 0, 0);

    EXPECT_EQ(state.silenceFrameCount, 3);
    EXPECT_EQ(state.meanSilenceEmbedding, std::vector<float>(512, 6.0f));  // (3 + 5 + 10) / 3

    // Now every popped frame is silent: the count grows by the period and the mean runs on.
    state.fifo = sfuRows({20.0f, 2.0f, 4.0f, 8.0f});
    // Replaces the single row the first update left with four chosen ones. The length has to be
    // set along with the array, because the update counts frames by the length.
    state.fifoLength = 4;
    // Nine frames this time: the first pop moved four frames into the cache, so four cache frames
    // now come before the four FIFO frames and the core.
    const std::vector<float> second =
        sfuPreds({kSfuQuiet, kSfuQuiet, kSfuQuiet, kSfuQuiet, kSfuQuiet, kSfuQuiet, kSfuQuiet, kSfuQuiet, sfuActive(0)});
    updater.streamingUpdate(state, sfuRows({30.0f}), second, 0, 0);

    EXPECT_EQ(state.silenceFrameCount, 7);
    // (18 + 20 + 2 + 4 + 8) / 7 in running Float steps.
    float mean = 6.0f;
    float n = 3.0f;
    // Repeats the mean one frame at a time, as the exact comparison below needs the same rounding
    // at each step; the closed form 52 / 7 may differ in the last bits and is compared with a
    // tolerance.
    for (float e : {20.0f, 2.0f, 4.0f, 8.0f}) {
        mean = (mean * n + e) / (n + 1.0f);
        n += 1.0f;
    }
    EXPECT_EQ(state.meanSilenceEmbedding, std::vector<float>(512, mean));
    EXPECT_NEAR(mean, 52.0f / 7.0f, 1e-5f);
}

// Cache compression fixtures: L = 8 with one silence frame per speaker, so one frame per speaker
// and a weak boost of one frame; the frames are the cache's (ids 100…) followed by a FIFO of
// four, which one more core frame pushes into the cache (n = frames). Expected rows: a frame
// number, or none for a silence or empty slot.
struct SfuCompression {
    const char* name;
    std::vector<SfuProbs> frames;
    std::vector<std::optional<int>> expected;
    // At 1.5 the boost covers one frame per speaker; 0 turns it off, so that frames compete on
    // their plain scores.
    float weakRate = 1.5f;
    // Predictions the cache already holds, one entry per cache frame, that is frames.size() - 4.
    // Without them the cache frames are ranked by the predictions of the call.
    std::optional<std::vector<SfuProbs>> storedCachePreds = std::nullopt;
};

void sfuCheckCompression(const SfuCompression& c) {
    SCOPED_TRACE(c.name);
    const SortformerConfig config = sfuConfig(4, 8, 4, 1, c.weakRate);
    const SortformerStateUpdater updater(config);
    const auto n = static_cast<std::int64_t>(c.frames.size());
    // The FIFO is full at four frames, so the core frame makes five and the period of 4 pops the
    // original four. The cache then has n frames and is compressed when n exceeds 8. With n = 10,
    // frames 0 to 5 start in the cache and 6 to 9 in the FIFO.
    SortformerStreamingState state = sfuState(config, n - 4, 4);
    if (c.storedCachePreds) state.spkcachePreds = sfuPreds(*c.storedCachePreds);
    std::vector<SfuProbs> all = c.frames;
    all.push_back(kSfuQuiet);
    const std::vector<float> preds = sfuPreds(all);

    const auto result = updater.streamingUpdate(state, sfuRows({200.0f}), preds, 0, 0);

    EXPECT_EQ(result.confirmed(), sfuSlice(preds, static_cast<std::size_t>(n * 4), static_cast<std::size_t>(n * 4 + 4)));
    EXPECT_EQ(state.fifoLength, 1);
    EXPECT_EQ(sfuRowIds(state.fifo), std::vector<float>{200.0f});
    EXPECT_EQ(state.spkcacheLength, 8);
    // Fatal from here on, because the loop below indexes the ids, the 32 cache predictions and the
    // silence mean; a wrong size has to end the check before those reads.
    ASSERT_EQ(state.spkcache.size(), static_cast<std::size_t>(8 * kSfuDims));
    ASSERT_TRUE(state.spkcachePreds.has_value());
    ASSERT_EQ(state.spkcachePreds->size(), 32u);
    ASSERT_EQ(state.meanSilenceEmbedding.size(), static_cast<std::size_t>(kSfuDims));
    const std::vector<float> ids = sfuRowIds(state.spkcache);
    ASSERT_EQ(c.expected.size(), 8u);
    // The predictions each kept frame should carry: the stored ones for frames already in the
    // cache, where given, and the call's for the frames that came from the FIFO.
    std::vector<SfuProbs> source = c.frames;
    if (c.storedCachePreds) {
        std::copy(c.storedCachePreds->begin(), c.storedCachePreds->end(), source.begin());
    }
    for (std::size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const std::vector<float> rowPreds = sfuSlice(*state.spkcachePreds, i * 4, i * 4 + 4);
        if (c.expected[i]) {
            const auto f = static_cast<std::size_t>(*c.expected[i]);
            EXPECT_EQ(ids[i], 100.0f + static_cast<float>(f));
            EXPECT_EQ(rowPreds, std::vector<float>(source[f].begin(), source[f].end()));
        } else {
            // The id alone may not tell a silence slot from a frame: when frames 106, 107 and 108
            // are silent their mean is 107, also the id of frame 7. The zero predictions settle
            // it, since even a quiet frame carries 0.01.
            EXPECT_EQ(ids[i], state.meanSilenceEmbedding[0]);
            EXPECT_EQ(rowPreds, std::vector<float>(4, 0.0f));
        }
    }
}

// The expected slots go speaker by speaker, each with its frames in time order followed by its
// silence slot: 0, 9 and silence for speaker 0, 2 and silence for speaker 1, one silence each for
// speakers 2 and 3, then the empty slot. Frame 9 comes from the FIFO and frame 0 from the cache,
// so both sources are ranked together.
TEST(SortformerStateUpdaterTest, FirstCompressionBuildsCachePredictionsFromTheCallAndKeepsSpeakersApart) {
    std::vector<SfuProbs> frames(10, kSfuQuiet);
    frames[0] = sfuActive(0);
    frames[2] = sfuActive(1);
    frames[9] = sfuActive(0);
    // Speakers 2 and 3 never speak: no frame of theirs; the slots nothing qualifies for (three
    // silence placeholders of speakers 1 to 3 and one empty slot) hold the silence mean.
    sfuCheckCompression({"two speakers", frames, {0, 9, std::nullopt, 2, std::nullopt, std::nullopt, std::nullopt,
                                                  std::nullopt}});

    // The frames 6 to 8 left the FIFO silent: the mean is theirs, (106 + 107 + 108) / 3.
    const SortformerConfig config = sfuConfig(4, 8, 4, 1);
    SortformerStreamingState state = sfuState(config, 6, 4);
    std::vector<SfuProbs> all = frames;
    all.push_back(kSfuQuiet);
    SortformerStateUpdater(config).streamingUpdate(state, sfuRows({200.0f}), sfuPreds(all), 0, 0);
    EXPECT_EQ(state.silenceFrameCount, 3);
    EXPECT_EQ(state.meanSilenceEmbedding, std::vector<float>(512, 107.0f));
    EXPECT_EQ(sfuRowIds(state.spkcache)[2], 107.0f);

    // All four popped frames are silent here, so the mean is (106 + 107 + 108 + 109) / 4 = 107.5,
    // which is no frame's id. No real frame may take a slot, even though fewer than eight slots
    // are silence reserves.
    sfuCheckCompression({"nobody speaks", std::vector<SfuProbs>(10, kSfuQuiet),
                         std::vector<std::optional<int>>(8, std::nullopt)});
}

// The stored predictions make frame 0 quiet and frames 1 and 3 active, the opposite of what the
// call says about them. Keeping 1 and 3 shows that the stored values decide. Two frames and four
// silence slots leave two slots empty, which also hold the mean.
TEST(SortformerStateUpdaterTest, LaterCompressionsRankTheCacheByItsOwnPredictions) {
    std::vector<SfuProbs> call(10, kSfuQuiet);
    call[0] = sfuActive(0);  // what this call's model says about cache frame 0 is not used
    std::vector<SfuProbs> stored(6, kSfuQuiet);
    stored[1] = sfuActive(0);
    stored[3] = sfuActive(2);
    sfuCheckCompression({"stored predictions", call,
                         {1, std::nullopt, std::nullopt, 3, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                         1.5f, stored});
}

TEST(SortformerStateUpdaterTest, EqualScoresFavourEarlierFramesThenLowerSpeakers) {
    // Speaker 0 speaks equally in frames 1 and 3, speaker 1 in 2 and 4, speaker 2 more clearly in
    // 5. The boost takes each speaker's earlier frame (1, 2, 5); the last real slot goes to the
    // tie of frames 3 and 4, which the lower speaker wins.
    std::vector<SfuProbs> frames(10, kSfuQuiet);
    frames[1] = sfuActive(0);
    frames[3] = sfuActive(0);
    frames[2] = sfuActive(1);
    frames[4] = sfuActive(1);
    frames[5] = sfuActive(2, 0.95f);
    sfuCheckCompression({"boost and choice", frames,
                         {1, 3, std::nullopt, 2, std::nullopt, 5, std::nullopt, std::nullopt}});

    // Without boosts, five equal frames of one speaker for four real slots: the earliest win.
    std::vector<SfuProbs> one(10, kSfuQuiet);
    // Four of the eight slots are silence, one per speaker, so four real frames fit. Frames 1, 2,
    // 3 and 5 are kept and frame 7, equal in score but latest, is dropped.
    for (int t : {1, 2, 3, 5, 7}) one[static_cast<std::size_t>(t)] = sfuActive(0);
    sfuCheckCompression({"earliest frames", one, {1, 2, 3, 5, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                         0.0f});
}

// The checks run in order, which decides what has changed by the time of a failure: the FIFO's
// need is tested before its predictions are refreshed, the chunk, core and look-ahead afterwards.
// Comparing the whole state shows that the refresh is the sole change left behind.
TEST(SortformerStateUpdaterTest, ShortPredictionsAndChunksAreRefused) {
    const SortformerConfig config = sfuConfig(40, 188, 31, 3);
    const SortformerStateUpdater updater(config);
    // A cache of 2 frames and a FIFO of 3; the chunk has 1 left, 2 core and 2 right frames, so
    // the FIFO needs 20 values, the core ends at 32 and the look-ahead at 40.
    const SortformerStreamingState before = sfuState(config, 2, 3);
    const std::vector<float> chunk = sfuRowRange(1.0f, 5);
    struct Case {
        const char* name;
        std::size_t predValues;
        std::int64_t rightContext;
        SortformerError error;
        bool fifoRefreshed;
    };
    // The limits in the messages follow from the layout: (2 + 3) * 4 = 20 for the FIFO, (5 + 1 +
    // 2) * 4 = 32 for the core and (8 + 2) * 4 = 40 for the look-ahead. A right context of -1
    // turns 5 chunk frames into a core of 5 - 1 + 1 = 5, so left context and core need 6 * 512 =
    // 3072 values where the chunk has 2560.
    const std::vector<Case> cases{
        {"FIFO", 19, 2,
         SortformerError::insufficientPredsLength("Not enough predictions for FIFO in streaming update: 20 > 19"),
         false},
        {"core", 31, 2,
         SortformerError::insufficientPredsLength("Not enough predictions for chunk in streaming update: 32 > 31"),
         true},
        {"look-ahead, one frame short", 36, 2,
         SortformerError::insufficientPredsLength(
             "Not enough predictions for tentative predictions in streaming update: 40 > 36"),
         true},
        {"negative look-ahead", 40, -1,
         SortformerError::insufficientChunkLength("Not enough chunk embeddings for streaming update: 3072 > 2560"),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SortformerStreamingState state = before;
        std::vector<float> preds(c.predValues);
        // Distinct multiples of 1/64, which a float holds exactly, so the refreshed FIFO
        // predictions can be matched to values 8 to 20 and nothing else.
        for (std::size_t i = 0; i < preds.size(); ++i) preds[i] = static_cast<float>(i) / 64.0f;
        const auto error = testsupport::thrownBy<SortformerError>(
            [&] { updater.streamingUpdate(state, chunk, preds, 1, c.rightContext); });
        EXPECT_EQ(error, c.error);
        SortformerStreamingState expected = before;
        if (c.fifoRefreshed) expected.fifoPreds = sfuSlice(preds, 8, 20);
        EXPECT_EQ(state, expected);
    }
}

TEST(SortformerStateUpdaterTest, UnusableGeometryIsRefusedBeforeAnyChange) {
    // A hundred frames' worth, more than any case needs: the largest has 14 + 4 + 1 = 19 frames. A
    // refusal therefore can't come from short predictions.
    const std::vector<float> preds(400, 0.01f);
    struct Case {
        const char* name;
        SortformerConfig config;
        std::vector<float> chunk;
        std::int64_t leftContext, rightContext;
        std::int64_t cacheFrames, fifoFrames;
        SortformerError::Kind kind;
    };
    SortformerConfig noDims = sfuConfig(40, 188, 31, 3);
    noDims.preEncoderDims = 0;
    SortformerConfig noSpeakers = sfuConfig(4, 16, 4, 3);
    noSpeakers.numSpeakers = 0;
    SortformerConfig badRate = sfuConfig(4, 16, 4, 3);
    badRate.weakBoostRate = std::numeric_limits<float>::infinity();
    // The two compression cases hold 14 cache and 4 FIFO frames against sizes of 16 and 4. One
    // core frame overflows the FIFO, the period of 4 takes the cache to 18, and the compression
    // that would follow has to be refused up front, before the FIFO is touched.
    const std::vector<Case> cases{
        {"core shorter than its contexts", sfuConfig(40, 188, 31, 3), sfuRowRange(0.0f, 3), 2, 2, 0, 2,
         SortformerError::Kind::insufficientChunkLength},
        {"no embedding width", noDims, sfuRowRange(0.0f, 3), 0, 0, 0, 2, SortformerError::Kind::invalidState},
        {"compression without speakers", noSpeakers, sfuRowRange(0.0f, 1), 0, 0, 14, 4,
         SortformerError::Kind::invalidState},
        {"compression with an infinite boost rate", badRate, sfuRowRange(0.0f, 1), 0, 0, 14, 4,
         SortformerError::Kind::invalidState},
        {"negative left context", sfuConfig(40, 188, 31, 3), sfuRowRange(0.0f, 3), -1, 0, 0, 2,
         SortformerError::Kind::invalidState},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SortformerStreamingState state = sfuState(c.config, c.cacheFrames, c.fifoFrames);
        const SortformerStreamingState before = state;
        const auto error = testsupport::thrownBy<SortformerError>(
            [&] { SortformerStateUpdater(c.config).streamingUpdate(state, c.chunk, preds, c.leftContext, c.rightContext); });
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(state, before);  // not even the FIFO predictions were refreshed
    }

    // Without a compression, a configuration without speakers has nothing to predict and passes.
    SortformerConfig quiet = sfuConfig(40, 188, 31, 3);
    // With zero speakers a frame has zero values, so the empty prediction array is long enough.
    // The core frame still enters the FIFO, 2 + 1 = 3, while the result reports no confirmed
    // frames.
    quiet.numSpeakers = 0;
    SortformerStreamingState state = sfuState(quiet, 0, 2);
    const auto result = SortformerStateUpdater(quiet).streamingUpdate(state, sfuRowRange(0.0f, 1), {}, 0, 0);
    EXPECT_TRUE(result.confirmed().empty());
    EXPECT_EQ(result.confirmedFrameCount(), 0);
    EXPECT_EQ(state.fifoLength, 3);
}

TEST(SortformerStateUpdaterTest, StateShorterThanItsLengthsIsReadOnlyWhereValuesExist) {
    // Lengths that claim more than the arrays hold (a cleaned state given a length, say) must not
    // be read past: missing embeddings and predictions are skipped, the cache still ends at L.
    const SortformerConfig config = sfuConfig(4, 8, 4, 1);
    SortformerStreamingState state(config);
    state.cleanup();
    state.spkcacheLength = 6;
    state.fifoLength = 4;
    // Covers the claimed lengths, 6 cache frames, 4 FIFO frames and 1 core frame, so the update
    // passes its length checks and goes on to pop and compress.
    const std::vector<float> preds(11 * 4, 0.01f);

    const auto result = SortformerStateUpdater(config).streamingUpdate(state, sfuRows({5.0f}), preds, 0, 0);

    EXPECT_EQ(result.confirmed(), std::vector<float>(4, 0.01f));
    EXPECT_EQ(state.spkcacheLength, 8);
    EXPECT_EQ(state.spkcache, std::vector<float>(8 * kSfuDims, 0.0f));
    EXPECT_EQ(state.spkcachePreds, std::vector<float>(32, 0.0f));
    // Lengths follow the claimed counts and not the arrays: 4 + 1 - 4 = 1, although no row is
    // left. Silence is likewise judged by the predictions, so all four popped frames are counted,
    // each summing to 0.04.
    EXPECT_EQ(state.fifoLength, 1);
    EXPECT_TRUE(state.fifo.empty());
    EXPECT_EQ(state.silenceFrameCount, 4);
}

TEST(SortformerStateUpdaterTest, LongStreamsKeepLengthsArraysAndCapacitiesInStep) {
    // Random geometries and chunks, seeded: after every update the arrays hold exactly their
    // lengths' frames and the cache never stays above its size.
    std::mt19937 random(82);
    for (int run = 0; run < 12; ++run) {
        std::uniform_int_distribution<std::int64_t> fifoLen(1, 12), cacheLen(8, 24), period(1, 16), sil(0, 2);
        // The ranges include awkward mixes: a period longer than the FIFO, and a cache of 8 with
        // two silence frames for each of four speakers, which leaves no room for real frames. The
        // values drawn depend on the standard library's distributions, so the trace names the
        // geometry a failure ran with.
        const SortformerConfig config = sfuConfig(fifoLen(random), cacheLen(random), period(random), sil(random));
        SCOPED_TRACE("fifo " + std::to_string(config.fifoLen) + " cache " + std::to_string(config.spkcacheLen) +
                     " period " + std::to_string(config.spkcacheUpdatePeriod) + " silence " +
                     std::to_string(config.spkcacheSilFramesPerSpk));
        const SortformerStateUpdater updater(config);
        SortformerStreamingState state(config);
        std::uniform_int_distribution<std::int64_t> context(0, 3), core(0, 6);
        std::uniform_real_distribution<float> probability(0.0f, 1.0f);
        for (int step = 0; step < 40; ++step) {
            // The core may be empty, and so may the whole chunk when all three draws are 0; such a
            // step must pass too and keep lengths and arrays in agreement.
            const std::int64_t lc = context(random), rc = context(random), frames = lc + core(random) + rc;
            const std::vector<float> chunk = sfuRowRange(static_cast<float>(step * 10), frames);
            // Sized from the state as the previous step left it. The cache and FIFO lengths change
            // during the stream, so this has to be worked out again before each update.
            std::vector<float> preds(static_cast<std::size_t>((state.spkcacheLength + state.fifoLength + frames) * 4));
            // About 70 % of the values are 0.02, so roughly a quarter of the frames (0.7 to the
            // fourth power) are quiet for all four speakers, with a sum of 0.08. These feed the
            // silence count checked at the end of the run.
            for (float& p : preds) p = probability(random) < 0.7f ? 0.02f : probability(random);
            const auto result = updater.streamingUpdate(state, chunk, preds, lc, rc);

            ASSERT_EQ(result.confirmedFrameCount(), frames - lc - rc);
            ASSERT_EQ(result.tentativeFrameCount(), rc);
            ASSERT_LE(state.fifoLength, std::max(config.fifoLen, std::int64_t{0}));
            ASSERT_LE(state.spkcacheLength, config.spkcacheLen);
            ASSERT_EQ(state.fifo.size(), static_cast<std::size_t>(state.fifoLength * kSfuDims));
            ASSERT_EQ(state.spkcache.size(), static_cast<std::size_t>(state.spkcacheLength * kSfuDims));
            ASSERT_TRUE(state.fifoPreds.has_value());
            ASSERT_EQ(state.fifoPreds->size(), static_cast<std::size_t>(state.fifoLength * 4));
            // Cache predictions first appear with a compression, which leaves the cache exactly
            // full. From then on whatever is popped overflows it and is compressed back, so it
            // stays at spkcacheLen for the rest of the stream.
            if (state.spkcachePreds) {
                ASSERT_EQ(state.spkcachePreds->size(), static_cast<std::size_t>(state.spkcacheLength * 4));
                ASSERT_EQ(state.spkcacheLength, config.spkcacheLen);
            }
            ASSERT_EQ(state.meanSilenceEmbedding.size(), static_cast<std::size_t>(kSfuDims));
        }
        // Guards against a run that proves nothing: 40 steps with three core frames on average
        // bring about 120 frames, while the largest FIFO and cache together hold 12 + 24 = 36.
        EXPECT_TRUE(state.spkcachePreds.has_value()) << "the stream never compressed its cache";
        EXPECT_GT(state.silenceFrameCount, 0);
    }
}

TEST(SortformerStateUpdaterTest, SigmoidMapsLogitsToProbabilities) {
    EXPECT_TRUE(SortformerStateUpdater::applySigmoid({}).empty());
    const std::vector<float> logits{0.0f, 2.0f, -2.0f, 40.0f, -40.0f};
    const auto probs = SortformerStateUpdater::applySigmoid(logits);
    ASSERT_EQ(probs.size(), logits.size());
    EXPECT_EQ(probs[0], 0.5f);
    EXPECT_NEAR(probs[1], 0.880797f, 1e-6f);
    EXPECT_NEAR(probs[2], 0.119203f, 1e-6f);
    // Exact, because e^-40 is about 4e-18, far below the spacing of floats near 1, so the
    // denominator rounds to 1. The result for -40 is about that small itself and is held to a
    // tolerance.
    EXPECT_EQ(probs[3], 1.0f);
    EXPECT_NEAR(probs[4], 0.0f, 1e-12f);
}

}  // namespace
}  // namespace coravox
