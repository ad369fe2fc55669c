#include "engine/diarization-streaming/nemotron3_state_updater.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/thrown_by.h"

namespace coravox {
// Named, so that helpers cannot meet those of another test in a unity batch.
namespace nemotron3_updater_test {
namespace {

constexpr std::int64_t kSpeakers = Nemotron3Config::numSpeakers;
constexpr std::int64_t kDims = Nemotron3Config::preEncoderDims;
constexpr std::int64_t kUp = Nemotron3Config::upsampleFactor;
constexpr float kSilenceValue = -1.0f;

// Every embedding frame carries one id in all its values (id + 1, so that a zeroed
// frame reads as no id); the ids count cache frames, then FIFO frames, then the chunk.
std::vector<float> framesWithIds(std::int64_t firstId, std::int64_t count) {
    std::vector<float> out(static_cast<std::size_t>(count * kDims));
    for (std::int64_t f = 0; f < count; ++f) {
        std::fill_n(out.begin() + f * kDims, kDims, static_cast<float>(firstId + f + 1));
    }
    return out;
}

// The id of an embedding frame, -1 for the silence embedding, -2 for zeros, -3 for a mixed frame.
std::int64_t idOf(const std::vector<float>& embeddings, std::int64_t frame) {
    const float first = embeddings[frame * kDims];
    for (std::int64_t d = 1; d < kDims; ++d) {
        if (embeddings[frame * kDims + d] != first) return -3;
    }
    if (first == kSilenceValue) return -1;
    if (first == 0.0f) return -2;
    return static_cast<std::int64_t>(first) - 1;
}

std::vector<std::int64_t> idsOf(const std::vector<float>& embeddings, std::int64_t count) {
    std::vector<std::int64_t> ids;
    for (std::int64_t f = 0; f < count; ++f) ids.push_back(idOf(embeddings, f));
    return ids;
}

std::vector<std::int64_t> range(std::int64_t first, std::int64_t end) {
    std::vector<std::int64_t> out(static_cast<std::size_t>(std::max<std::int64_t>(end - first, 0)));
    std::iota(out.begin(), out.end(), first);
    return out;
}

std::vector<std::int64_t> concat(std::vector<std::vector<std::int64_t>> parts) {
    std::vector<std::int64_t> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// One model run's outputs for a state of L cache and F FIFO frames and a chunk of
// `chunkFrames` encoder frames, with frame ids counted as above.
struct ModelRun {
    std::vector<float> predictions;
    std::vector<float> highRes;
    std::vector<float> chunkEmbeddings;
};

ModelRun modelRun(std::int64_t cacheFrames, std::int64_t fifoFrames, std::int64_t chunkFrames,
                  const std::function<float(std::int64_t id, std::int64_t speaker)>& probability) {
    ModelRun run;
    const std::int64_t total = cacheFrames + fifoFrames + chunkFrames;
    for (std::int64_t f = 0; f < total; ++f) {
        for (std::int64_t s = 0; s < kSpeakers; ++s) run.predictions.push_back(probability(f, s));
        for (std::int64_t u = 0; u < kUp; ++u) {
            for (std::int64_t s = 0; s < kSpeakers; ++s) {
                run.highRes.push_back(static_cast<float>(f * 1000 + u * 10 + s));
            }
        }
    }
    run.chunkEmbeddings = framesWithIds(cacheFrames + fifoFrames, chunkFrames);
    return run;
}

std::vector<float> silenceEmbedding() { return std::vector<float>(kDims, kSilenceValue); }

// A state with L cache and F FIFO frames carrying ids 0 … L + F − 1.
Nemotron3StreamingState stateWith(const Nemotron3Config& config, std::int64_t cacheFrames, std::int64_t fifoFrames,
                                  float storedCachePrediction = 0.0f) {
    Nemotron3StreamingState state(config);
    const std::vector<float> cache = framesWithIds(0, cacheFrames);
    const std::vector<float> fifo = framesWithIds(cacheFrames, fifoFrames);
    std::copy(cache.begin(), cache.end(), state.spkcache.begin());
    std::copy(fifo.begin(), fifo.end(), state.fifo.begin());
    std::fill_n(state.spkcachePreds.begin(), cacheFrames * kSpeakers, storedCachePrediction);
    // Stale FIFO predictions that an update must never keep.
    std::fill_n(state.fifoPreds.begin(), fifoFrames * kSpeakers, 0.77f);
    state.spkcacheLength = cacheFrames;
    state.fifoLength = fifoFrames;
    return state;
}

TEST(Nemotron3StateUpdaterTest, EmptyStateHasFullSizedZeroLists) {
    const Nemotron3StreamingState state(Nemotron3Config::fast());
    EXPECT_EQ(state.spkcache, std::vector<float>(264 * 512, 0.0f));
    EXPECT_EQ(state.spkcachePreds, std::vector<float>(264 * 8, 0.0f));
    EXPECT_EQ(state.fifo, std::vector<float>(40 * 512, 0.0f));
    EXPECT_EQ(state.fifoPreds, std::vector<float>(40 * 8, 0.0f));
    EXPECT_EQ(state.spkcacheLength, 0);
    EXPECT_EQ(state.fifoLength, 0);
    EXPECT_FALSE(state.spkcacheCompressed);
}

TEST(Nemotron3StateUpdaterTest, FifoOverflowMovesItsOldestFramesIntoTheCache) {
    struct Row {
        std::string name;
        const Nemotron3Config& config;
        std::int64_t cacheFrames, fifoFrames, chunkEncLength, moved, kept;
    };
    // The fast presets move at least 40 frames; low moves at least 222.
    const std::vector<Row> rows{
        {"35 + 9", Nemotron3Config::fast(), 0, 35, 13, 40, 4},
        {"40 + 9", Nemotron3Config::fast(), 0, 40, 13, 40, 9},
        {"31 + 9", Nemotron3Config::fast(), 0, 31, 13, 0, 40},
        {"0 + 9", Nemotron3Config::fast(), 0, 0, 13, 0, 9},
        {"cache 100, 35 + 9", Nemotron3Config::fast(), 100, 35, 13, 40, 4},
        {"only 5 of 9 produced", Nemotron3Config::fast(), 10, 38, 5, 40, 3},
        {"low, overflow by one", Nemotron3Config::low(), 0, 256, 13, 222, 43},
        {"no valid frames flush the FIFO", Nemotron3Config::fast(), 20, 17, 0, 17, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Nemotron3Config& config = row.config;
        const std::int64_t valid = std::min<std::int64_t>(row.chunkEncLength, config.chunkLen);
        Nemotron3StreamingState state = stateWith(config, row.cacheFrames, row.fifoFrames);
        // Whatever the model says, the kept and moved predictions are this run's.
        const ModelRun run = modelRun(row.cacheFrames, row.fifoFrames, config.chunkEncFrames(),
                                      [](std::int64_t id, std::int64_t s) { return 0.001f * id + 0.0001f * s; });
        const Nemotron3StateUpdater updater(config, silenceEmbedding());

        const Nemotron3ChunkResult result = updater.update(state, run.chunkEmbeddings, row.chunkEncLength,
                                                           run.predictions, run.highRes, 0,
                                                           config.chunkRightContext);

        const std::int64_t firstChunkId = row.cacheFrames + row.fifoFrames;
        const std::int64_t firstKeptId = row.cacheFrames + row.moved;
        EXPECT_EQ(state.fifoLength, row.kept);
        EXPECT_EQ(state.spkcacheLength, row.cacheFrames + row.moved);
        EXPECT_FALSE(state.spkcacheCompressed);
        EXPECT_EQ(idsOf(state.fifo, config.fifoLen),
                  concat({range(firstKeptId, firstChunkId + valid),
                          std::vector<std::int64_t>(config.fifoLen - row.kept, -2)}));
        EXPECT_EQ(idsOf(state.spkcache, row.cacheFrames + row.moved + 1),
                  concat({range(0, row.cacheFrames + row.moved), {-2}}));
        for (std::int64_t f = 0; f < config.fifoLen; ++f) {
            for (std::int64_t s = 0; s < kSpeakers; ++s) {
                const float expected = f < row.kept ? run.predictions[(firstKeptId + f) * kSpeakers + s] : 0.0f;
                ASSERT_EQ(state.fifoPreds[f * kSpeakers + s], expected) << "FIFO frame " << f;
            }
        }
        for (std::int64_t f = row.cacheFrames; f < row.cacheFrames + row.moved; ++f) {
            for (std::int64_t s = 0; s < kSpeakers; ++s) {
                ASSERT_EQ(state.spkcachePreds[f * kSpeakers + s], run.predictions[f * kSpeakers + s])
                    << "cache frame " << f;
            }
        }
        // The chunk's own output frames, cut from the high-resolution predictions.
        EXPECT_EQ(result.numSpeakers, 8);
        EXPECT_EQ(result.frameCount, valid * kUp);
        ASSERT_EQ(result.probabilities.size(), static_cast<std::size_t>(valid * kUp * kSpeakers));
        const std::vector<float> expected(run.highRes.begin() + firstChunkId * kUp * kSpeakers,
                                          run.highRes.begin() + (firstChunkId + valid) * kUp * kSpeakers);
        EXPECT_EQ(result.probabilities, expected);
    }
}

TEST(Nemotron3StateUpdaterTest, StreamFillsTheFifoThenTheCacheThenStaysCompressed) {
    const Nemotron3Config& config = Nemotron3Config::fast();
    const Nemotron3StateUpdater updater(config, silenceEmbedding());
    Nemotron3StreamingState state(config);
    std::int64_t nextId = 0;
    // Chunk index at which each of the first eight moves happens (9 frames a chunk, 40 a move).
    std::vector<std::int64_t> moveChunks;
    bool compressedYet = false;
    for (std::int64_t chunk = 0; chunk < 60; ++chunk) {
        const std::int64_t cacheBefore = state.spkcacheLength;
        const std::int64_t fifoBefore = state.fifoLength;
        // Frame ids: every frame of the stream has its own; speaker id % 8 is active.
        const std::int64_t L = state.spkcacheLength;
        const std::int64_t F = state.fifoLength;
        const std::vector<std::int64_t> fifoIds = idsOf(state.fifo, F);
        std::vector<float> predictions;
        std::vector<float> highRes((L + F + 13) * kUp * kSpeakers, 0.5f);
        auto pushFrame = [&](std::int64_t id) {
            for (std::int64_t s = 0; s < kSpeakers; ++s) predictions.push_back(id % kSpeakers == s ? 0.9f : 0.05f);
        };
        for (std::int64_t f = 0; f < L; ++f) pushFrame(std::max<std::int64_t>(idOf(state.spkcache, f), 0));
        for (const std::int64_t id : fifoIds) pushFrame(id);
        for (std::int64_t f = 0; f < 13; ++f) pushFrame(nextId + f);
        const std::vector<float> embeddings = framesWithIds(nextId, 13);

        const Nemotron3ChunkResult result = updater.update(state, embeddings, 13, predictions, highRes, 0, 4);
        ASSERT_EQ(result.frameCount, 72);
        nextId += 9;

        const std::int64_t moved = fifoBefore + 9 - state.fifoLength;
        if (moved > 0 && moveChunks.size() < 8) moveChunks.push_back(chunk);
        ASSERT_TRUE(moved == 0 || moved == 40) << "chunk " << chunk;
        ASSERT_LE(state.fifoLength, 40);
        // The FIFO always holds the newest frames, in order.
        ASSERT_EQ(idsOf(state.fifo, state.fifoLength), range(nextId - state.fifoLength, nextId));
        if (cacheBefore + moved > 264) compressedYet = true;
        ASSERT_EQ(state.spkcacheCompressed, compressedYet) << "chunk " << chunk;
        if (!compressedYet) {
            ASSERT_EQ(state.spkcacheLength, cacheBefore + moved);
        } else {
            ASSERT_EQ(state.spkcacheLength, 264);
            // Only frames that left the FIFO, or silence, live in the cache.
            for (const std::int64_t id : idsOf(state.spkcache, 264)) {
                ASSERT_TRUE(id == -1 || (id >= 0 && id < nextId - state.fifoLength)) << id;
            }
        }
    }
    // The FIFO overflows to 45, 41, 37, … frames: moves after chunks 4, 8, 13, 17, 22, 26,
    // 31 (the seventh compresses) and 35.
    EXPECT_EQ(moveChunks, (std::vector<std::int64_t>{4, 8, 13, 17, 22, 26, 31, 35}));
    EXPECT_TRUE(compressedYet);
}

TEST(Nemotron3StateUpdaterTest, LeftContextFramesAreSkipped) {
    // Two left and three right context frames around a core of six.
    const Nemotron3Config config(6, 2, 3, 40, 264, 40, "context.mlmodelc");
    const Nemotron3StateUpdater updater(config, silenceEmbedding());
    struct Row {
        std::int64_t chunkEncLength, valid;
    };
    for (const Row row : {Row{11, 6}, Row{7, 5}, Row{2, 0}, Row{1, 0}}) {
        SCOPED_TRACE(row.chunkEncLength);
        Nemotron3StreamingState state = stateWith(config, 0, 30);
        const ModelRun run = modelRun(0, 30, config.chunkEncFrames(), [](std::int64_t, std::int64_t) { return 0.2f; });
        const Nemotron3ChunkResult result =
            updater.update(state, run.chunkEmbeddings, row.chunkEncLength, run.predictions, run.highRes, 2, 3);
        EXPECT_EQ(result.frameCount, row.valid * kUp);
        if (row.valid > 0) {
            EXPECT_EQ(state.fifoLength, 30 + row.valid);
            // Chunk frame ids start at 30; its core at 32.
            EXPECT_EQ(idsOf(state.fifo, 30 + row.valid), concat({range(0, 30), range(32, 32 + row.valid)}));
            EXPECT_EQ(result.probabilities.front(), 32 * 1000.0f);
        } else {
            EXPECT_EQ(state.fifoLength, 0);
            EXPECT_EQ(state.spkcacheLength, 30);
            EXPECT_TRUE(result.probabilities.empty());
        }
    }
}

// Cache of 264 frames (ids 0-263) and a FIFO of 35 (ids 264-298); nine new frames
// (ids 299-307) push 40 frames (ids 264-303) into the cache, which overflows.
struct Compression {
    Nemotron3StreamingState state;
    ModelRun run;
};

Compression overflowingCache(bool alreadyCompressed) {
    const Nemotron3Config& config = Nemotron3Config::fast();
    // The stored cache predictions say speaker 3; the model says speaker 0 for every frame.
    Compression c{stateWith(config, 264, 35), {}};
    for (std::int64_t f = 0; f < 264; ++f) c.state.spkcachePreds[f * kSpeakers + 3] = 0.9f;
    c.state.spkcacheCompressed = alreadyCompressed;
    c.run = modelRun(264, 35, config.chunkEncFrames(),
                     [](std::int64_t, std::int64_t s) { return s == 0 ? 0.9f : 0.0f; });
    return c;
}

void expectSilentRow(const Nemotron3StreamingState& state, std::int64_t row) {
    EXPECT_EQ(idOf(state.spkcache, row), -1) << "row " << row;
    for (std::int64_t s = 0; s < kSpeakers; ++s) EXPECT_EQ(state.spkcachePreds[row * kSpeakers + s], 0.0f);
}

TEST(Nemotron3StateUpdaterTest, FirstCompressionReadsTheModelsPredictions) {
    Compression c = overflowingCache(false);
    const Nemotron3StateUpdater updater(Nemotron3Config::fast(), silenceEmbedding());
    updater.update(c.state, c.run.chunkEmbeddings, 13, c.run.predictions, c.run.highRes, 0, 4);

    EXPECT_EQ(c.state.spkcacheLength, 264);
    EXPECT_TRUE(c.state.spkcacheCompressed);
    EXPECT_EQ(c.state.fifoLength, 4);
    EXPECT_EQ(idsOf(c.state.fifo, 4), range(304, 308));
    // Speaker 0 alone is active. Its 40 newest frames carry the recency bonus, the first 24
    // of them the strong boost, those 40 and the frames 0-7 the weak boost; the eight
    // silence slots then push the latest plain frames out: frames 0-215 and 264-303 stay,
    // followed by speaker 0's silence slot and those of the seven idle speakers.
    const std::vector<std::int64_t> expected =
        concat({range(0, 216), range(264, 304), std::vector<std::int64_t>(8, -1)});
    EXPECT_EQ(idsOf(c.state.spkcache, 264), expected);
    for (std::int64_t row = 0; row < 256; ++row) {
        for (std::int64_t s = 0; s < kSpeakers; ++s) {
            ASSERT_EQ(c.state.spkcachePreds[row * kSpeakers + s], s == 0 ? 0.9f : 0.0f) << "row " << row;
        }
    }
    for (std::int64_t row = 256; row < 264; ++row) expectSilentRow(c.state, row);
}

TEST(Nemotron3StateUpdaterTest, LaterCompressionsReadTheStoredPredictions) {
    Compression c = overflowingCache(true);
    const Nemotron3StateUpdater updater(Nemotron3Config::fast(), silenceEmbedding());
    updater.update(c.state, c.run.chunkEmbeddings, 13, c.run.predictions, c.run.highRes, 0, 4);

    // Speaker 0 keeps the 40 moved frames, speaker 3 the stored cache's frames 0-215; each
    // group ends with its silence slot, idle speakers keep only theirs.
    const std::vector<std::int64_t> expected = concat({range(264, 304), {-1, -1, -1}, range(0, 216),
                                                       std::vector<std::int64_t>(5, -1)});
    EXPECT_EQ(idsOf(c.state.spkcache, 264), expected);
    for (std::int64_t row = 0; row < 40; ++row) EXPECT_EQ(c.state.spkcachePreds[row * kSpeakers + 0], 0.9f);
    for (std::int64_t row = 43; row < 259; ++row) {
        EXPECT_EQ(c.state.spkcachePreds[row * kSpeakers + 3], 0.9f);
        EXPECT_EQ(c.state.spkcachePreds[row * kSpeakers + 0], 0.0f);
    }
    for (std::int64_t row : {40, 41, 42, 259, 260, 261, 262, 263}) expectSilentRow(c.state, row);
}

TEST(Nemotron3StateUpdaterTest, SlotsWithoutFiniteScoresBecomeSilenceAtTheEnd) {
    const Nemotron3Config& config = Nemotron3Config::fast();
    Nemotron3StreamingState state = stateWith(config, 264, 35);
    // Only ten frames of speaker 5 are active; everything else stays below one half.
    const ModelRun run = modelRun(264, 35, config.chunkEncFrames(), [](std::int64_t id, std::int64_t s) {
        return (s == 5 && id >= 100 && id < 110) ? 0.8f : 0.3f;
    });
    const Nemotron3StateUpdater updater(config, silenceEmbedding());
    updater.update(state, run.chunkEmbeddings, 13, run.predictions, run.highRes, 0, 4);

    EXPECT_EQ(state.spkcacheLength, 264);
    // Five idle speakers' silence slots, speaker 5's ten frames and its slot, two more
    // idle slots, then the unfilled rest.
    const std::vector<std::int64_t> expected =
        concat({std::vector<std::int64_t>(5, -1), range(100, 110), std::vector<std::int64_t>(249, -1)});
    EXPECT_EQ(idsOf(state.spkcache, 264), expected);
    for (std::int64_t row = 5; row < 15; ++row) EXPECT_EQ(state.spkcachePreds[row * kSpeakers + 5], 0.8f);
    for (std::int64_t row = 15; row < 264; ++row) expectSilentRow(state, row);
}

TEST(Nemotron3StateUpdaterTest, WeakScoresAreDroppedOnlyForSpeakersWithEnoughPositiveFrames) {
    const Nemotron3Config& config = Nemotron3Config::fast();
    // Speaker 1 is active everywhere, but in frames 0-99 speaker 2 is active too, which
    // makes speaker 1's score there negative. With 204 clear frames speaker 1 loses the
    // weak ones; speaker 2 has no positive frame at all and keeps its weak ones.
    Nemotron3StreamingState state = stateWith(config, 264, 35);
    const ModelRun run = modelRun(264, 35, config.chunkEncFrames(), [](std::int64_t id, std::int64_t s) {
        if (s == 1) return 0.9f;
        if (s == 2 && id < 100) return 0.9f;
        return 0.0f;
    });
    const Nemotron3StateUpdater updater(config, silenceEmbedding());
    updater.update(state, run.chunkEmbeddings, 13, run.predictions, run.highRes, 0, 4);

    // Speaker 0's silence slot; speaker 1 from frame 100 on and its slot; speaker 2 the
    // earliest 52 of its weak frames (its 48 boosted ones first, then ties in time order,
    // the latest pushed out by the later silence slots); six idle speakers' slots.
    const std::vector<std::int64_t> expected = concat(
        {{-1}, range(100, 304), {-1}, range(0, 52), std::vector<std::int64_t>(6, -1)});
    EXPECT_EQ(idsOf(state.spkcache, 264), expected);
    for (std::int64_t row = 206; row < 258; ++row) EXPECT_EQ(state.spkcachePreds[row * kSpeakers + 2], 0.9f);
}

TEST(Nemotron3StateUpdaterTest, ShortInputsAndForeignStatesAreRefusedWithoutChange) {
    const Nemotron3Config& config = Nemotron3Config::fast();
    struct Row {
        std::string name;
        std::function<void(Nemotron3StreamingState&, ModelRun&, std::vector<float>& silence, std::int64_t& lc,
                           std::int64_t& rc)>
            breakIt;
    };
    const std::vector<Row> rows{
        {"predictions one frame short",
         [](auto&, ModelRun& run, auto&, auto&, auto&) { run.predictions.resize((264 + 35 + 9 - 1) * kSpeakers); }},
        {"predictions one value short",
         [](auto&, ModelRun& run, auto&, auto&, auto&) { run.predictions.resize((264 + 35 + 9) * kSpeakers - 1); }},
        {"high-resolution predictions one value short",
         [](auto&, ModelRun& run, auto&, auto&, auto&) {
             run.highRes.resize((264 + 35 + 9) * kUp * kSpeakers - 1);
         }},
        {"chunk embeddings one value short",
         [](auto&, ModelRun& run, auto&, auto&, auto&) { run.chunkEmbeddings.resize(9 * kDims - 1); }},
        {"no chunk embeddings", [](auto&, ModelRun& run, auto&, auto&, auto&) { run.chunkEmbeddings.clear(); }},
        {"silence embedding short when compressing",
         [](auto&, auto&, std::vector<float>& silence, auto&, auto&) { silence.resize(kDims - 1); }},
        {"cache length beyond the cache",
         [](Nemotron3StreamingState& s, auto&, auto&, auto&, auto&) { s.spkcacheLength = 265; }},
        {"negative FIFO length", [](Nemotron3StreamingState& s, auto&, auto&, auto&, auto&) { s.fifoLength = -1; }},
        {"FIFO length beyond the FIFO",
         [](Nemotron3StreamingState& s, auto&, auto&, auto&, auto&) { s.fifoLength = 41; }},
        {"state of another configuration",
         [](Nemotron3StreamingState& s, auto&, auto&, auto&, auto&) {
             Nemotron3StreamingState other(Nemotron3Config::low());
             other.spkcacheLength = s.spkcacheLength;
             other.fifoLength = s.fifoLength;
             s = other;
         }},
        {"shrunk FIFO list", [](Nemotron3StreamingState& s, auto&, auto&, auto&, auto&) { s.fifo.resize(10); }},
        {"negative left context", [](auto&, auto&, auto&, std::int64_t& lc, auto&) { lc = -1; }},
        {"negative right context", [](auto&, auto&, auto&, auto&, std::int64_t& rc) { rc = -1; }},
        {"contexts beyond the chunk", [](auto&, auto&, auto&, auto&, std::int64_t& rc) { rc = 14; }},
        {"huge left context", [](auto&, auto&, auto&, std::int64_t& lc, std::int64_t& rc) {
             lc = std::int64_t{1} << 62;
             rc = 0;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Nemotron3StreamingState state = stateWith(config, 264, 35);
        ModelRun run = modelRun(264, 35, config.chunkEncFrames(),
                                [](std::int64_t, std::int64_t s) { return s == 0 ? 0.9f : 0.0f; });
        std::vector<float> silence = silenceEmbedding();
        std::int64_t lc = 0;
        std::int64_t rc = 4;
        row.breakIt(state, run, silence, lc, rc);
        const Nemotron3StreamingState before = state;
        const Nemotron3StateUpdater updater(config, silence);

        const auto error = testsupport::thrownBy<Nemotron3Error>([&] {
            updater.update(state, run.chunkEmbeddings, 13, run.predictions, run.highRes, lc, rc);
        });
        EXPECT_EQ(error.kind(), Nemotron3Error::Kind::invalidState);
        EXPECT_TRUE(state == before);
    }

    // Boost rates that give no count are refused before anything changes.
    for (const float rate : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30f}) {
        SCOPED_TRACE(rate);
        Nemotron3Config broken = config;
        broken.weakBoostRate = rate;
        Nemotron3StreamingState state = stateWith(config, 264, 35);
        const ModelRun run = modelRun(264, 35, config.chunkEncFrames(),
                                      [](std::int64_t, std::int64_t s) { return s == 0 ? 0.9f : 0.0f; });
        const Nemotron3StreamingState before = state;
        const Nemotron3StateUpdater updater(broken, silenceEmbedding());
        const auto error = testsupport::thrownBy<Nemotron3Error>([&] {
            updater.update(state, run.chunkEmbeddings, 13, run.predictions, run.highRes, 0, 4);
        });
        EXPECT_EQ(error.kind(), Nemotron3Error::Kind::invalidState);
        EXPECT_TRUE(state == before);
    }

    // Without a compression the silence embedding is not needed.
    Nemotron3StreamingState state = stateWith(config, 0, 20);
    const ModelRun run = modelRun(0, 20, config.chunkEncFrames(), [](std::int64_t, std::int64_t) { return 0.1f; });
    const Nemotron3StateUpdater updater(config, {});
    EXPECT_NO_THROW(updater.update(state, run.chunkEmbeddings, 13, run.predictions, run.highRes, 0, 4));
    EXPECT_EQ(state.fifoLength, 29);
}

TEST(Nemotron3StateUpdaterTest, ElementwiseLogIsTheNaturalLogarithm) {
    const std::vector<float> input{1.0f, std::exp(1.0f), 0.25f, 1e-30f, 0.0f};
    std::vector<float> output(input.size(), 42.0f);
    elementwiseLog(input, output);
    for (std::size_t i = 0; i < input.size(); ++i) EXPECT_FLOAT_EQ(output[i], std::log(input[i])) << i;
    EXPECT_EQ(output.back(), -std::numeric_limits<float>::infinity());
}

}  // namespace
}  // namespace nemotron3_updater_test
}  // namespace coravox
