/*
 * Exercises the attention cache functions through a state's life: building it empty or from a
 * snapshot, copying it, feeding it to models, and filling it with voice and text rows. Small
 * helpers make inputs whose numbers tell where they came from, so a misplaced row or float shows
 * up as a wrong value. Where predictions run, toy models stand in; several of them log the calls
 * they get, and the expectations read row order and batch sizes from that log. A state is updated
 * in place by runCondStep, runCondPrefill and applyKVOutputs, so a second call on the same state
 * continues at the position the first one left. Refusals are compared by their full message.
 */
#include "engine/tts-pocket/pocket_tts_kv_cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/foundation/system/app_logger.h"
#include "engine/tts-pocket/pocket_tts_config.h"
#include "engine/tts-pocket/testing/pocket_tts_toy_cache_models.h"
#include "platform/ml/float16.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace synth = PocketTtsSynthesizer;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using synth::KVCacheState;

// Runs a call that is expected to fail and hands back its message. The kind is compared with that
// of a processingFailed error built just for this, whose own text plays no part. EXPECT is used
// because ASSERT needs a function returning void; after a wrong kind the message is still returned
// and compared.
std::string kvFailure(const std::function<void()>& call) {
    const auto error = testsupport::thrownBy<PocketTTSError>(call);
    EXPECT_EQ(error.kind(), PocketTTSError::processingFailed("").kind());
    return error.message();
}

// One layer's counter in the [1] shape that cachePosition reads. The type parameter lets a caller
// supply a half precision counter as well.
MultiArray kvPosition(float value, MultiArrayDataType type = MultiArrayDataType::float32) {
    MultiArray array({1}, type);
    array.setValue(0, value);
    return array;
}

// Rows whose element 0 is base + row index and whose other elements are that value too.
std::vector<float> kvRows(std::int64_t rows, float base) {
    // A row is 1024 floats wide. kvRows(2, 3.0f) gives 1024 threes followed by 1024 fours, so
    // reading element 0 of a logged row is enough to identify it.
    std::vector<float> values(static_cast<std::size_t>(rows * 1024));
    for (std::int64_t r = 0; r < rows; ++r) {
        std::fill_n(values.begin() + r * 1024, 1024, base + static_cast<float>(r));
    }
    return values;
}

TEST(PocketTtsKvCache, EmptyStateHasTheShapesOfItsForm) {
    struct Case {
        std::int64_t layers;
        bool separate;
        MultiArray::Shape shape;
    };
    // The zero-layer case gives an empty shape because the loop over layers has no pass in which
    // to compare it.
    for (const Case& c : {Case{6, false, {2, 1, 512, 16, 64}}, Case{3, true, {1, 512, 16, 64}},
                          Case{0, false, {}}}) {
        SCOPED_TRACE(c.layers);
        const KVCacheState state = synth::emptyKVState(c.layers, c.separate);
        ASSERT_EQ(state.caches.size(), static_cast<std::size_t>(c.layers));
        ASSERT_EQ(state.positions.size(), static_cast<std::size_t>(c.layers));
        EXPECT_EQ(state.vCaches.has_value(), c.separate);
        if (c.separate) {
            EXPECT_EQ(state.vCaches->size(), static_cast<std::size_t>(c.layers));
        }
        for (std::size_t i = 0; i < state.caches.size(); ++i) {
            EXPECT_EQ(state.caches[i].shape(), c.shape);
            EXPECT_EQ(state.caches[i].dataType(), MultiArrayDataType::float32);
            // The last element stands for the zero fill. In the stacked form that is index 2 * 512
            // * 1024 - 1 = 1048575, the end of the values half, so both halves must have been
            // allocated.
            EXPECT_EQ(state.caches[i].value(state.caches[i].count() - 1), 0.0);
            EXPECT_EQ(state.positions[i].shape(), MultiArray::Shape({1}));
            EXPECT_EQ(state.positions[i].value(0), 0.0);
        }
        // cachePosition throws for an empty list, so a state without layers has no position to ask
        // for.
        if (c.layers > 0) {
            EXPECT_EQ(synth::cachePosition(state.positions), 0);
        }
    }
}

TEST(PocketTtsKvCache, CapacityAcceptsOnlyWhatFitsIn512Positions) {
    struct Case {
        std::int64_t position;
        std::int64_t additional;
        bool passes;
    };
    // Both edges are covered: 511 + 1 and 512 + 0 still fit, while 513 + 0 and -1 + 0 fail on the
    // position alone, with nothing added. In the last case the sum would overflow a signed 64-bit
    // integer, so the refusal must not depend on computing it.
    for (const Case& c : {Case{511, 1, true}, Case{512, 1, false}, Case{500, 13, false}, Case{0, 512, true},
                          Case{512, 0, true}, Case{513, 0, false}, Case{5, -1, false}, Case{-1, 0, false},
                          Case{0, 513, false}, Case{1, std::numeric_limits<std::int64_t>::max(), false}}) {
        SCOPED_TRACE(std::to_string(c.position) + " + " + std::to_string(c.additional));
        if (c.passes) {
            EXPECT_NO_THROW(synth::ensureKVCapacity(c.position, c.additional));
        } else {
            // The message repeats the arguments as given, negative or huge ones included, and does
            // not clamp them.
            EXPECT_EQ(kvFailure([&] { synth::ensureKVCapacity(c.position, c.additional); }),
                      "PocketTTS KV cache capacity exceeded: position " + std::to_string(c.position) +
                          ", requested " + std::to_string(c.additional) + " additional position(s), capacity 512");
        }
    }
    // The same text written out whole for one case: 500 + 13 = 513 is one past the capacity.
    EXPECT_EQ(kvFailure([] { synth::ensureKVCapacity(500, 13); }),
              "PocketTTS KV cache capacity exceeded: position 500, requested 13 additional position(s), capacity 512");
}

// Builds a snapshot in the packed layout kvState expects: per layer, length * 1024 key floats
// followed at once by length * 1024 value floats. For length 100 the keys take indices 0 to 102399
// and the values 102400 to 204799.
PocketTtsVoiceCacheSnapshot kvSnapshot(std::int64_t layers, std::int64_t length) {
    PocketTtsVoiceCacheSnapshot snapshot;
    snapshot.cacheSeqLen = length;
    for (std::int64_t i = 0; i < layers; ++i) {
        PocketTtsVoiceCacheSnapshot::LayerCache layer;
        layer.cache.resize(static_cast<std::size_t>(length * 2048));
        // Keys count up from 1, values down from -1, so every position tells where it came from.
        for (std::int64_t k = 0; k < length * 1024; ++k) {
            // The largest number used in these cases, 513 * 1024 = 525312, is below 2^24, so float
            // holds each count exactly and the values can be compared with ==.
            layer.cache[static_cast<std::size_t>(k)] = static_cast<float>(k + 1);
            layer.cache[static_cast<std::size_t>(length * 1024 + k)] = -static_cast<float>(k + 1);
        }
        // With two layers of length 100 the offsets are 100 and 99. Such a state can be restored,
        // but cachePosition refuses it; a caller that needs a common position has to level the
        // offsets first.
        layer.offset = length - i;  // offsets of their own, not L
        snapshot.layers.push_back(std::move(layer));
    }
    return snapshot;
}

TEST(PocketTtsKvCache, SnapshotRestoresItsPositionsAndZerosFromTheLengthOn) {
    const auto snapshot = kvSnapshot(2, 100);
    for (const bool separate : {false, true}) {
        SCOPED_TRACE(separate);
        const KVCacheState state = synth::kvState(snapshot, 2, separate);
        ASSERT_EQ(state.caches.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            const MultiArray& keys = state.caches[i];
            const float* k = keys.dataAs<float>();
            // In the stacked form the values half starts after the full capacity of 512 * 1024
            // floats, not after the snapshot's length. The values, which sit at 100 * 1024 in the
            // snapshot, therefore have to move; copying the layer as one block would put them
            // among the key positions.
            const float* v = separate ? (*state.vCaches)[i].dataAs<float>() : k + 512 * 1024;
            EXPECT_EQ(k[0], 1.0f);
            // Position 99 is the last one filled. Its final key has index 102399 and, as keys
            // count from 1, the value 102400.
            EXPECT_EQ(k[100 * 1024 - 1], 100.0f * 1024);
            EXPECT_EQ(v[0], -1.0f);
            EXPECT_EQ(v[100 * 1024 - 1], -100.0f * 1024);
            // ASSERT ends the test at the first stale float; EXPECT could report up to 421888
            // positions in this range, twice over.
            for (std::size_t p = 100 * 1024; p < 512 * 1024; ++p) {
                ASSERT_EQ(k[p], 0.0f) << p;
                ASSERT_EQ(v[p], 0.0f) << p;
            }
            // The counter comes from the layer's own offset, 100 and then 99, and not from the
            // shared sequence length.
            EXPECT_EQ(state.positions[i].value(0), 100.0 - static_cast<double>(i));
        }
        EXPECT_EQ(state.vCaches.has_value(), separate);
    }
    // Layers at 100 and 99 disagree: the restored cache says so rather than picking one.
    EXPECT_EQ(kvFailure([&] { synth::cachePosition(synth::kvState(snapshot, 2, false).positions); }),
              "PocketTTS KV cache layer positions are inconsistent");
}

TEST(PocketTtsKvCache, SnapshotThatDoesNotFitTheModelIsRefused) {
    auto shortLayer = kvSnapshot(2, 100);
    // A length of 100 calls for 100 * 2048 = 204800 floats. Only layer 1 is cut short, so the
    // message must name the failing layer and not the first one.
    shortLayer.layers[1].cache.resize(204700);
    struct Case {
        PocketTtsVoiceCacheSnapshot snapshot;
        std::int64_t layers;
        std::string message;
    };
    // Each snapshot breaks a single rule and satisfies the others, so the message shows which
    // check refused it.
    const std::vector<Case> cases = {
        {kvSnapshot(6, 1), 24, "voice snapshot layer count 6 != model layer count 24"},
        {kvSnapshot(1, 513), 1, "voice snapshot seqLen 513 exceeds model capacity 512"},
        {shortLayer, 2, "voice snapshot layer 1 has 204700 floats, expected 204800"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kvFailure([&] { synth::kvState(c.snapshot, c.layers, false); }), c.message);
    }
    // A length equal to the capacity is still accepted, and layer 0 has the offset 512 - 0.
    EXPECT_EQ(synth::kvState(kvSnapshot(1, 512), 1, true).positions[0].value(0), 512.0);
}

TEST(PocketTtsKvCache, PositionIsTheCommonTruncatedValue) {
    EXPECT_EQ(kvFailure([] { synth::cachePosition({}); }), "PocketTTS KV cache state has no position counters");
    EXPECT_EQ(kvFailure([] { synth::cachePosition({kvPosition(12), kvPosition(12), kvPosition(13)}); }),
              "PocketTTS KV cache layer positions are inconsistent");
    // Layers are compared after truncation: 12.9 and 12 both become 12 and so agree.
    EXPECT_EQ(synth::cachePosition({kvPosition(12.9f), kvPosition(12)}), 12);
    EXPECT_EQ(synth::cachePosition({kvPosition(12.5f, MultiArrayDataType::float16)}), 12);
    // Truncation goes toward zero, so -0.5 gives 0 where rounding down would give -1.
    EXPECT_EQ(synth::cachePosition({kvPosition(-0.5f)}), 0);
    // 1e19 is finite but beyond the signed 64-bit maximum of about 9.22e18. Converting such a
    // float to an integer is undefined in C++, as it is for NaN and infinity, so the range has to
    // be checked before the conversion.
    for (const float bad : {std::nanf(""), std::numeric_limits<float>::infinity(), 1e19f, -1e19f}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(kvFailure([&] { synth::cachePosition({kvPosition(bad)}); }),
                  "PocketTTS KV cache position is not a finite count");
    }
}

TEST(PocketTtsKvCache, CopyIsIndependentAndKeepsTypesAndValues) {
    KVCacheState source;
    // The arrays mix both precisions with dense and spaced storage, and the spaced ones have small
    // shapes of their own. A copy that assumed one type, or the 512-position layout, would fail
    // here.
    source.caches.emplace_back(MultiArray({2, 1, 512, 16, 64}, MultiArrayDataType::float16));
    source.caches[0].setValue(7, 1.5);
    // A strided array, as a model may hand it back.
    source.caches.push_back(testsupport::spacedArray({2, 3, 4}, MultiArrayDataType::float32));
    for (std::size_t i = 0; i < 24; ++i) source.caches[1].setValue(i, static_cast<double>(i) + 0.25);
    source.vCaches = std::vector<MultiArray>{testsupport::spacedArray({1, 2, 3}, MultiArrayDataType::float16),
                                             MultiArray({1, 512, 16, 64}, MultiArrayDataType::float32)};
    for (std::size_t i = 0; i < 6; ++i) (*source.vCaches)[0].setValue(i, -static_cast<double>(i));
    source.positions = {kvPosition(12), kvPosition(12)};

    KVCacheState copy = synth::copyKVState(source);
    ASSERT_EQ(copy.caches.size(), 2u);
    ASSERT_TRUE(copy.vCaches.has_value());
    ASSERT_EQ(copy.vCaches->size(), 2u);
    ASSERT_EQ(copy.positions.size(), 2u);
    // The pairs hold further handles to the same arrays, not duplicates, so the storage comparison
    // below still concerns the source and its copy.
    std::vector<std::pair<MultiArray, MultiArray>> pairs;
    for (std::size_t i = 0; i < 2; ++i) {
        pairs.emplace_back(source.caches[i], copy.caches[i]);
        pairs.emplace_back((*source.vCaches)[i], (*copy.vCaches)[i]);
        pairs.emplace_back(source.positions[i], copy.positions[i]);
    }
    for (auto& [from, to] : pairs) {
        EXPECT_FALSE(to.sharesStorage(from));
        EXPECT_EQ(to.shape(), from.shape());
        EXPECT_EQ(to.dataType(), from.dataType());
        // The copy is dense even where the source is spaced, so the two memory layouts may differ.
        // The contents are therefore compared through floatValues, which follows the logical
        // element order.
        EXPECT_TRUE(to.isContiguous());
        EXPECT_EQ(to.floatValues(), from.floatValues());
    }
    EXPECT_EQ(copy.caches[0].value(7), 1.5);
    EXPECT_EQ(copy.caches[1].value(23), 23.25);
    EXPECT_EQ((*copy.vCaches)[0].value(5), -5.0);

    // Writing to the copy and reading the source again shows the separation in both dense and
    // spaced arrays, and in the counters.
    copy.caches[0].setValue(7, 3.0);
    copy.caches[1].setValue(0, 9.0);
    copy.positions[0].setValue(0, 13);
    EXPECT_EQ(source.caches[0].value(7), 1.5);
    EXPECT_EQ(source.caches[1].value(0), 0.25);
    EXPECT_EQ(source.positions[0].value(0), 12.0);

    // A state without separate values keeps the field absent; an empty list in its place would
    // mark the state as the other form.
    const KVCacheState stacked = synth::copyKVState(synth::emptyKVState(2, false));
    EXPECT_FALSE(stacked.vCaches.has_value());
}

TEST(PocketTtsKvCache, CacheInputsNameEveryLayerAndPassTheArraysThemselves) {
    for (const bool separate : {false, true}) {
        SCOPED_TRACE(separate);
        const KVCacheState state = synth::emptyKVState(3, separate);
        platform::ml::FeatureMap inputs;
        // The state has three layers but two are asked for. The layer count decides what is added,
        // so no name ending in 2 may appear.
        synth::addKVInputs(inputs, state, 2);
        std::vector<std::string> names;
        for (const auto& [name, value] : inputs) names.push_back(name);
        // The names are listed alphabetically, matching the order in which the map is walked.
        const std::vector<std::string> expected =
            separate ? std::vector<std::string>{"k_cache0", "k_cache1", "position0", "position1", "v_cache0",
                                                "v_cache1"}
                     : std::vector<std::string>{"cache0", "cache1", "position0", "position1"};
        EXPECT_EQ(names, expected);
        EXPECT_TRUE(inputs.at(separate ? "k_cache1" : "cache1").multiArrayPointer()->isSameArray(state.caches[1]));
        EXPECT_TRUE(inputs.at("position0").multiArrayPointer()->isSameArray(state.positions[0]));
        if (separate) {
            EXPECT_TRUE(inputs.at("v_cache0").multiArrayPointer()->isSameArray((*state.vCaches)[0]));
        }
    }
}

TEST(PocketTtsKvCache, CondStepAdoptsTheOutputsAndAdvancesAsTheModelReports) {
    for (const bool separate : {false, true}) {
        SCOPED_TRACE(separate);
        const pockettest::ToyCacheModelOptions options{.layers = 2, .separateValueCaches = separate};
        const auto model = pockettest::makeToyCondStepModel(options);
        const auto keys = pockettest::toyCacheLayerKeys(options, false);
        KVCacheState state = synth::emptyKVState(2, separate);
        // This handle shares the array that is in the state before any step and serves for the
        // identity check after both.
        const MultiArray firstCache = state.caches[1];
        const std::vector<float> row = kvRows(1, 4.0f);
        synth::runCondStep(synth::conditioningRow(row, 0, 1024), state, *model, keys);
        synth::runCondStep(synth::conditioningRow(row, 0, 1024), state, *model, keys);
        // Each call moves the counter by one. The 2 comes from the position outputs adopted after
        // the calls, which become the inputs of the next one.
        EXPECT_EQ(synth::cachePosition(state.positions), 2);
        EXPECT_EQ(model->predictionCount(), 2u);
        // The stand-in echoes its inputs: adoption keeps the very arrays, no copy.
        EXPECT_TRUE(state.caches[1].isSameArray(firstCache));
    }
}

TEST(PocketTtsKvCache, MissingOutputFailsNamingItAfterAdoptingWhatCameBefore) {
    struct Case {
        std::string missing;
        std::string message;
        bool layerTwoCacheAdopted;
    };
    // The three rows pin the order within a layer. The key cache and the position are both looked
    // up before either is adopted, so losing one leaves both old. The separate values come after
    // them, so losing those leaves the layer with a new key cache and position but its old values.
    const std::vector<Case> cases = {
        {"new_v_cache2", "Missing cond_step v-cache output: new_v_cache2", true},
        {"new_k_cache2", "Missing cond_step cache output: new_k_cache2", false},
        {"new_position2", "Missing cond_step position output: new_position2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        // The state starts in float32 and the model answers in float16, so an array's type tells
        // whether it was replaced, even where the contents are all zeros.
        const pockettest::ToyCacheModelOptions options{
            .layers = 4, .separateValueCaches = true, .float16Caches = true, .missingOutput = c.missing};
        const auto model = pockettest::makeToyCondStepModel(options);
        KVCacheState state = synth::emptyKVState(4, true);
        const std::vector<float> row = kvRows(1, 1.0f);
        EXPECT_EQ(kvFailure([&] {
                      synth::runCondStep(synth::conditioningRow(row, 0, 1024), state, *model,
                                         pockettest::toyCacheLayerKeys(options, false));
                  }),
                  c.message);
        // Layers 0 and 1 were finished before the failure and keep their new arrays; there is no
        // rollback. A caller that catches the error holds a partly advanced state.
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(state.caches[i].dataType(), MultiArrayDataType::float16);
            EXPECT_EQ((*state.vCaches)[i].dataType(), MultiArrayDataType::float16);
            EXPECT_EQ(state.positions[i].value(0), 1.0);
        }
        EXPECT_EQ(state.caches[2].dataType() == MultiArrayDataType::float16, c.layerTwoCacheAdopted);
        EXPECT_EQ(state.positions[2].value(0), c.layerTwoCacheAdopted ? 1.0 : 0.0);
        // Layer 2's values stay old in all three cases, and layer 3 is not reached.
        EXPECT_EQ((*state.vCaches)[2].dataType(), MultiArrayDataType::float32);
        EXPECT_EQ(state.caches[3].dataType(), MultiArrayDataType::float32);
        EXPECT_EQ(state.positions[3].value(0), 0.0);
    }
}

TEST(PocketTtsKvCache, PrefillRunsBatchesOf256WithTheirValidLength) {
    auto log = std::make_shared<pockettest::ToyCacheLog>();
    const pockettest::ToyCacheModelOptions options{.layers = 2, .log = log};
    const auto model = pockettest::makeToyCondPrefillModel(options);
    const auto keys = pockettest::toyCacheLayerKeys(options, false);
    KVCacheState state = synth::emptyKVState(2, false);
    const std::vector<float> rows = kvRows(300, 1.0f);
    synth::runCondPrefill(rows, 300, state, *model, keys);
    const auto calls = log->calls();
    ASSERT_EQ(calls.size(), 2u);
    // 300 rows split into 256 and 44. Row r has the head r + 1, so the first batch ends at 256 and
    // the second begins at 257, with neither a gap nor a repeat at the seam.
    EXPECT_EQ(calls[0].validLen, 256);
    EXPECT_EQ(calls[0].position, 0);
    EXPECT_EQ(calls[0].rowHeads.front(), 1.0f);
    EXPECT_EQ(calls[0].rowHeads.back(), 256.0f);
    // The short last batch reports its real row count, so the position ends at 256 + 44 = 300 and
    // not at 512.
    EXPECT_EQ(calls[1].validLen, 44);
    EXPECT_EQ(calls[1].position, 256);
    EXPECT_EQ(calls[1].rowHeads.front(), 257.0f);
    EXPECT_EQ(calls[1].rowHeads.back(), 300.0f);
    EXPECT_EQ(synth::cachePosition(state.positions), 300);

    // 300 more do not fit: refused before any prediction, the cache untouched.
    const MultiArray before = state.positions[0];
    EXPECT_EQ(kvFailure([&] { synth::runCondPrefill(rows, 300, state, *model, keys); }),
              "PocketTTS KV cache capacity exceeded: position 300, requested 300 additional position(s), capacity 512");
    EXPECT_EQ(log->size(), 2u);
    EXPECT_TRUE(state.positions[0].isSameArray(before));

    // No rows: nothing runs and nothing is checked, not even a cache without positions.
    KVCacheState broken;
    // The state has no counters, and cachePosition would throw on it, so the return for zero rows
    // has to come before the position is read.
    EXPECT_NO_THROW(synth::runCondPrefill({}, 0, broken, *model, keys));
    EXPECT_EQ(log->size(), 2u);
}

TEST(PocketTtsKvCache, ClonedVoiceTakesItsStartEmbeddingAndEveryPromptRow) {
    const std::vector<float> prompt = kvRows(125, 10.0f);
    const std::vector<float> bos(1024, -7.0f);
    for (const bool usePrefill : {false, true}) {
        SCOPED_TRACE(usePrefill);
        auto log = std::make_shared<pockettest::ToyCacheLog>();
        const pockettest::ToyCacheModelOptions options{.layers = 3, .separateValueCaches = true, .log = log};
        const auto cond = pockettest::makeToyCondStepModel(options);
        const auto prefill = pockettest::makeToyCondPrefillModel(options);
        const auto keys = pockettest::toyCacheLayerKeys(options, false);
        // The state goes in by value and the conditioned one comes back, so the result must be
        // taken from the return value.
        const KVCacheState state = synth::conditionVoicePrompt(synth::emptyKVState(3, true), prompt, 125, bos, *cond,
                                                               keys, prefill.get(), keys, usePrefill);
        EXPECT_EQ(synth::cachePosition(state.positions), 126);
        std::vector<float> heads;
        for (const auto& call : log->calls()) heads.insert(heads.end(), call.rowHeads.begin(), call.rowHeads.end());
        ASSERT_EQ(heads.size(), 126u);
        EXPECT_EQ(heads[0], -7.0f);
        EXPECT_EQ(heads[1], 10.0f);
        // The start embedding takes index 0 and prompt row r index r + 1, so the last prompt row,
        // 124, is found at 125 with the head 10 + 124 = 134.
        EXPECT_EQ(heads[125], 134.0f);
        // Row by row, 126 rows cost 126 predictions. With the prefill model the start embedding
        // travels in the same batch as the prompt, and 126 rows fit into one call of at most 256.
        EXPECT_EQ(cond->predictionCount(), usePrefill ? 0u : 126u);
        EXPECT_EQ(prefill->predictionCount(), usePrefill ? 1u : 0u);
        if (usePrefill) {
            EXPECT_EQ(log->calls()[0].validLen, 126);
        }
    }
}

TEST(PocketTtsKvCache, ClonedVoiceNeedsAWellFormedStartEmbeddingAndPrompt) {
    const pockettest::ToyCacheModelOptions options{.layers = 1};
    const auto cond = pockettest::makeToyCondStepModel(options);
    const auto keys = pockettest::toyCacheLayerKeys(options, false);
    const std::vector<float> prompt = kvRows(2, 1.0f);
    // Each call starts from a new empty state, so positions do not add up between the cases, while
    // the prediction count of the shared model does.
    const auto condition = [&](std::int64_t length, std::optional<std::vector<float>> bos) {
        return synth::conditionVoicePrompt(synth::emptyKVState(1, false), prompt, length, bos, *cond, keys, nullptr,
                                           std::nullopt, true);
    };
    // An empty prompt conditions nothing, so no start embedding is needed.
    EXPECT_EQ(synth::cachePosition(condition(0, std::nullopt).positions), 0);
    EXPECT_EQ(cond->predictionCount(), 0u);
    EXPECT_EQ(kvFailure([&] { condition(2, std::nullopt); }),
              "PocketTTS v1 cloned-voice prefill requires bos_before_voice constant. Re-download the language pack "
              "to get constants_bin/bos_before_voice.bin (added in the Coravox #592 fix).");
    EXPECT_EQ(kvFailure([&] { condition(2, std::vector<float>(1000)); }), "bos_before_voice has 1000 floats, expected 1024");
    // Three rows need 3 * 1024 = 3072 floats, and the prompt holds two rows.
    EXPECT_EQ(kvFailure([&] { condition(3, std::vector<float>(1024)); }),
              "PocketTTS voice prompt has 2048 floats, expected at least 3072");
    // The count is still zero after three refusals: the embedding and the prompt length are
    // checked before the first prediction.
    EXPECT_EQ(cond->predictionCount(), 0u);
    // Without prefill keys the row-by-row path runs even when the prefill is asked for.
    EXPECT_EQ(synth::cachePosition(condition(2, std::vector<float>(1024)).positions), 3);
}

TEST(PocketTtsKvCache, ChunkPrefillPutsTheVoiceBeforeTheTextAndLogsThePosition) {
    struct Case {
        bool snapshot;
        bool usePrefill;
        std::int64_t position;
    };
    const std::vector<std::vector<float>> text = {std::vector<float>(1024, 100.0f), std::vector<float>(1024, 101.0f),
                                                  std::vector<float>(1024, 102.0f)};
    // The snapshot path ends at 20 restored positions plus 3 text rows, 23; the prompt path at 1
    // start embedding, 2 prompt rows and 3 text rows, 6.
    for (const Case& c : {Case{true, true, 23}, Case{true, false, 23}, Case{false, true, 6}, Case{false, false, 6}}) {
        SCOPED_TRACE(std::to_string(c.snapshot) + std::to_string(c.usePrefill));
        auto log = std::make_shared<pockettest::ToyCacheLog>();
        const pockettest::ToyCacheModelOptions options{.layers = 2, .log = log};
        const auto cond = pockettest::makeToyCondStepModel(options);
        const auto prefill = pockettest::makeToyCondPrefillModel(options);
        const auto keys = pockettest::toyCacheLayerKeys(options, false);
        PocketTtsVoiceData voice;
        if (c.snapshot) {
            auto snapshot = kvSnapshot(2, 20);
            // kvSnapshot gives the layers 20 and 19, which cachePosition would refuse as
            // inconsistent.
            for (auto& layer : snapshot.layers) layer.offset = 20;
            voice.cacheSnapshot = snapshot;
        } else {
            voice.audioPrompt = kvRows(2, 50.0f);
            voice.promptLength = 2;
        }
        // The tap has to exist before the prefill, which logs its message while it runs.
        ScopedAppLogTap tap("PocketTtsSynthesizer");
        const KVCacheState state = synth::prefillKVCache(voice, text, std::vector<float>(1024, -1.0f), *cond, keys,
                                                         prefill.get(), keys, c.usePrefill);
        EXPECT_EQ(synth::cachePosition(state.positions), c.position);
        EXPECT_EQ(tap.messages(AppLogger::Level::info),
                  std::vector<std::string>{"KV cache prefilled to position " + std::to_string(c.position)});
        std::vector<float> heads;
        for (const auto& call : log->calls()) heads.insert(heads.end(), call.rowHeads.begin(), call.rowHeads.end());
        // Restored positions do not pass through a model, so with a snapshot the log holds the
        // text rows alone and the start embedding goes unused.
        const std::vector<float> expected = c.snapshot ? std::vector<float>{100, 101, 102}
                                                       : std::vector<float>{-1, 50, 51, 100, 101, 102};
        EXPECT_EQ(heads, expected);
        // Voice and text are prefilled in separate calls, so the prompt path takes two predictions
        // although its six rows would fit into one batch.
        EXPECT_EQ(prefill->predictionCount(), c.usePrefill ? (c.snapshot ? 1u : 2u) : 0u);
        if (c.snapshot) {
            EXPECT_EQ(state.caches[0].value(0), 1.0);
        }
    }
}

TEST(PocketTtsKvCache, ConditioningRowRefusesARangeOutsideItsList) {
    const std::vector<float> values = kvRows(2, 3.0f);
    // The range 1024 + 1024 ends exactly at the list's 2048 values and is accepted; it is the
    // second row, whose value is 3 + 1.
    const MultiArray row = synth::conditioningRow(values, 1024, 1024);
    EXPECT_EQ(row.shape(), MultiArray::Shape({1, 1, 1024}));
    EXPECT_EQ(row.value(0), 4.0);
    EXPECT_EQ(kvFailure([&] { synth::conditioningRow(values, 1025, 1024); }),
              "PocketTTS conditioning row 1025 + 1024 lies outside 2048 values");
    // The end of this range, -1 + 1 = 0, lies within the list, so the start has to be checked on
    // its own.
    EXPECT_EQ(kvFailure([&] { synth::conditioningRow(values, -1, 1); }),
              "PocketTTS conditioning row -1 + 1 lies outside 2048 values");
}

TEST(PocketTtsKvCache, StridedAndHalfPrecisionOutputsCopyThroughTheirStrides) {
    const pockettest::ToyCacheModelOptions options{.layers = 1, .float16Caches = true, .spacedCaches = true};
    const auto model = pockettest::makeToyCondStepModel(options);
    KVCacheState state = synth::emptyKVState(1, false);
    // Index 5 * 1024 + 3 is the fourth key float of position 5. Half precision holds 2.5 exactly,
    // so the marker survives the change of type.
    state.caches[0].setValue(5 * 1024 + 3, 2.5);
    const std::vector<float> row = kvRows(1, 0.0f);
    synth::runCondStep(synth::conditioningRow(row, 0, 1024), state, *model, pockettest::toyCacheLayerKeys(options, false));
    // These two assertions secure the premise: unless the adopted output is really spaced and half
    // precision, the checks on the copy would not exercise the stride path.
    ASSERT_FALSE(state.caches[0].isContiguous());
    ASSERT_EQ(state.caches[0].dataType(), MultiArrayDataType::float16);
    const KVCacheState copy = synth::copyKVState(state);
    EXPECT_TRUE(copy.caches[0].isContiguous());
    EXPECT_EQ(copy.caches[0].dataType(), MultiArrayDataType::float16);
    EXPECT_EQ(copy.caches[0].value(5 * 1024 + 3), 2.5);
    EXPECT_EQ(copy.caches[0].floatValues(), state.caches[0].floatValues());
}

TEST(PocketTtsToyCacheModels, FlowStepCountsChunkStepsPerCacheAndScriptsTheEndOfSpeech) {
    for (const bool separate : {false, true}) {
        SCOPED_TRACE(separate);
        auto log = std::make_shared<pockettest::ToyCacheLog>();
        // The scripted logit makes chunk step 2, counted from 0, answer -3.5 while the other steps
        // here answer -10.
        const pockettest::ToyCacheModelOptions options{
            .layers = 2, .separateValueCaches = separate, .log = log, .eosLogit = pockettest::toyEosAtChunkStep(2)};
        const auto model = pockettest::makeToyFlowLMStepModel(options);
        // Passing true here matters because this case reads transformerOut and eosLogit from the
        // keys.
        const auto keys = pockettest::toyCacheLayerKeys(options, true);
        // One generation step: the cache goes in with the sequence, and the outputs are adopted
        // before anything else is read. Without that adoption the next call would see the old
        // position and count the same step again.
        const auto step = [&](KVCacheState& state) {
            platform::ml::FeatureMap inputs;
            MultiArray sequence({1, 1, 32}, MultiArrayDataType::float32);
            sequence.setValue(0, 0.5);
            inputs.insert_or_assign("sequence", sequence);
            if (!separate) inputs.insert_or_assign("bos_emb", MultiArray({32}, MultiArrayDataType::float32));
            synth::addKVInputs(inputs, state, 2);
            const auto result = model->prediction(platform::ml::DictionaryFeatureProvider(std::move(inputs)));
            synth::applyKVOutputs(*result, state, keys, "flowlm_step");
            const MultiArray hidden = *result->multiArrayValue(*keys.transformerOut);
            EXPECT_EQ(hidden.shape(), MultiArray::Shape({1, 1, 1024}));
            // Element 1 of the hidden output echoes the 0.5 placed in the sequence, while element
            // 0 carries the step count that is returned.
            EXPECT_EQ(hidden.value(1), 0.5);
            return std::pair{hidden.value(0), result->multiArrayValue(*keys.eosLogit)->value(0)};
        };
        KVCacheState first = synth::emptyKVState(2, separate);
        std::vector<std::pair<double, double>> seen;
        for (int i = 0; i < 3; ++i) seen.push_back(step(first));
        // The same model starts again at step 0 with a new cache. The count therefore belongs to
        // the cache and not to the model, and first stays at position 3.
        KVCacheState second = synth::emptyKVState(2, separate);
        seen.push_back(step(second));
        const std::vector<std::pair<double, double>> expected = {{0, -10}, {1, -10}, {2, -3.5}, {0, -10}};
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(synth::cachePosition(first.positions), 3);
        EXPECT_EQ(log->calls()[0].inputNames.count("bos_emb"), separate ? 0u : 1u);
    }
}

}  // namespace
}  // namespace coravox
