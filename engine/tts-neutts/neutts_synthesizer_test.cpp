/*
 * Checks the synthesizer and its helper functions against toy models whose scores the tests choose
 * and which record what they were fed. The sampling tests call `sampleTopK` directly and compare
 * both the token and the random state afterwards. The array tests cover element types, strided
 * layouts and arrays that are too short. The whole runs go through `Rig`, which writes a temporary
 * repository, wires the toys into a synthesizer and lets a test compare the recorded tokens,
 * positions, cache reads and codes with the output.
 */
#include "engine/tts-neutts/neutts_synthesizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/foundation/core/split_mix64.h"
#include "engine/foundation/ml/finite_model_output.h"
#include "engine/tts-frontend/byte_level_bpe_tokenizer.h"
#include "engine/tts-neutts/neutts_prompt.h"
#include "engine/tts-neutts/testing/neutts_speaker_fixture.h"
#include "engine/tts-neutts/testing/neutts_tokenizer_fixture.h"
#include "engine/tts-neutts/testing/neutts_toy_models.h"
#include "platform/ml/float16.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using neutts_detail::copyKvCache;
using neutts_detail::floatArray;
using neutts_detail::runCodec;
using neutts_detail::sampleTopK;
using neuttstest::kNeuTtsSpeech0Id;
using neuttstest::kNeuTtsSpeechGenerationEndId;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using Error = NeuTtsSynthesizer::SynthesisError;

constexpr std::int64_t kVocab = 420;  // the fixture's ids end at 415
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Sets just the sizes that make the cache small. The other fields keep their defaults, and the
// tests below depend on two of them: at least 50 new tokens and at most 2000 codec codes. A
// context of 256 leaves room for those 50 tokens even after a prompt that fills all 128 prefill
// positions.
NeuTtsGeometry smallGeometry() {
    NeuTtsGeometry geometry;
    geometry.layerCount = 3;
    geometry.kvHeads = 2;
    geometry.maxContext = 256;
    geometry.headDim = 4;
    geometry.prefillLength = 128;
    return geometry;
}

// Scores of `kVocab` zeros with the given ids raised.
std::vector<float> peaks(std::initializer_list<std::pair<std::int64_t, float>> raised) {
    std::vector<float> scores(kVocab, 0.0f);
    // Ids are not bounds-checked and must lie below `kVocab`. If an id is listed twice, the later
    // value stands.
    for (const auto& [id, value] : raised) scores[static_cast<std::size_t>(id)] = value;
    return scores;
}

// End highest, then two equal speech tokens: a greedy run sends the first of them 50 times, then
// the end token.
std::vector<float> endFirstScores(std::int64_t, std::int64_t) {
    // The arguments are ignored, so every step sees the same scores. The end token's 10 beats the
    // 5s as soon as it is no longer suppressed.
    return peaks({{kNeuTtsSpeechGenerationEndId, 10}, {kNeuTtsSpeech0Id + 5, 5}, {kNeuTtsSpeech0Id + 7, 5}});
}

// What a test may vary before building a `Rig`. One geometry serves all three toys and the
// synthesizer, so their tensor sizes agree.
struct RigOptions {
    NeuTtsGeometry geometry = smallGeometry();
    neuttstest::NeuTtsToyPrefillOptions prefill = {};
    neuttstest::NeuTtsToyDecodeOptions decode = {};
    neuttstest::NeuTtsToyCodecOptions codec = {};
    neuttstest::NeuTtsTokenizerFixture tokenizer = {};
};

// The toy models over a repository folder holding the tokenizer and the four references.
struct Rig {
    explicit Rig(RigOptions options)
        : geometry(options.geometry),
          prefill(geometry, withVocab(options.prefill)),
          decode(geometry, withVocab(options.decode)),
          codec(geometry, options.codec) {
        // The references and the tokenizer file must be on disk before they are used: the
        // tokenizer is loaded in this constructor, the speaker's reference at each `run`.
        neuttstest::writeSpeakerReferences(dir.path());
        NeuTtsModels models;
        models.prefill = prefill.model();
        models.decode = decode.model();
        models.codec = codec.model();
        models.tokenizer = ByteLevelBpeTokenizer::load(neuttstest::writeNeuTtsTokenizerJson(dir.path(), options.tokenizer));
        models.repoDir = dir.path();
        synthesizer = std::make_unique<NeuTtsSynthesizer>(models, geometry);
    }
    // Both language model toys need score vectors as long as the ones `peaks` builds. A template
    // serves because their option types differ but share the field name.
    template <class Options>
    static Options withVocab(Options options) {
        options.vocabSize = kVocab;
        return options;
    }
    // With the default K of 1 a single slot holds the whole weight, so the seed has no influence
    // on the token.
    NeuTtsSynthesizer::Output run(float temperature = 1.0f, std::int64_t topK = 1, std::uint64_t seed = 0,
                                  std::string_view speaker = "emily", std::string_view emotion = "neutral") const {
        return synthesizer->synthesize("hello world", speaker, emotion, temperature, topK, seed);
    }

    // The order of these members matters. The toys are constructed from the `geometry` member,
    // which must therefore be initialised before them, and the synthesizer comes last so that it
    // is destroyed first.
    testsupport::TempDir dir;
    NeuTtsGeometry geometry;
    neuttstest::NeuTtsToyPrefill prefill;
    neuttstest::NeuTtsToyDecode decode;
    neuttstest::NeuTtsToyCodec codec;
    std::unique_ptr<NeuTtsSynthesizer> synthesizer;
};

// Prefill and decode get the same scores, because the first token comes from the prefill and the
// later ones from decode.
RigOptions greedyOptions() {
    RigOptions options;
    options.prefill.scores = endFirstScores;
    options.decode.scores = endFirstScores;
    return options;
}

// ---- sampling ----

TEST(NeuTtsSampleTopK, TopOneTakesTheFirstMaximumOutsideTheSuppressedToken) {
    struct Case {
        std::vector<float> logits;
        std::optional<std::int64_t> suppressed;
        std::int64_t expected;
    };
    // In the second case 1 enters the slot, the 5 at id 1 is skipped, 3 replaces the 1 and the
    // last 5 replaces the 3, giving id 3. The NaN case shows that a NaN in front does not block
    // the real scores behind it.
    const std::vector<Case> cases = {
        {{1, 5, 3, 5}, std::nullopt, 1},
        {{1, 5, 3, 5}, 1, 3},
        {{9, 1, 2}, 0, 2},
        {{kNaN, 2, kNaN, 2}, std::nullopt, 1},
        {{-kInf, -3, -7}, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        // Different seeds must give the same token, since a single slot leaves the draw nothing to
        // decide.
        for (std::uint64_t seed : {0ULL, 1ULL, 99ULL}) {
            std::uint64_t state = seed;
            EXPECT_EQ(sampleTopK(c.logits, 1, c.suppressed, 1.0f, state), c.expected);
        }
    }
}

TEST(NeuTtsSampleTopK, WalksTheSlotsInFillOrderWithOneDraw) {
    // Slot 0 holds id 0 (weight 3/4), slot 1 id 1 (1/4): the slots are not sorted by score.
    const std::vector<float> logits = {std::log(3.0f), 0.0f};
    // Counts how often id 0 wins, as a check on the distribution besides the exact comparison for
    // each seed.
    int firsts = 0;
    for (std::uint64_t seed = 0; seed < 400; ++seed) {
        std::uint64_t state = seed;
        std::uint64_t reference = seed;
        const auto r = static_cast<float>(splitMix64NextDouble(reference));
        const std::int64_t token = sampleTopK(logits, 2, std::nullopt, 1.0f, state);
        EXPECT_EQ(state, reference) << "one draw per token";
        // The scores give weights 1 and 1/3, which are 0.75 and 0.25 after dividing by their sum.
        // A draw of up to 0.75 therefore takes slot 0.
        EXPECT_EQ(token, r - 0.75f <= 0 ? 0 : 1) << "r = " << r;
        firsts += token == 0;
    }
    // About 300 of the 400 draws should be id 0. The bounds leave 60 on either side.
    EXPECT_GT(firsts, 240);
    EXPECT_LT(firsts, 360);
}

TEST(NeuTtsSampleTopK, ClampsKAndNeverReturnsAnUnfilledSlot) {
    // Two usable scores among four candidates: K = 4 (and 1000) leaves slots unfilled.
    const std::vector<float> logits = {-kInf, 1.0f, kNaN, 1.0f};
    // K = 4 fills two slots with ids 1 and 3 and leaves two empty, and 1000 is clamped to that
    // same 4. K = 0 and K = -3 become 1, where the earlier of the two equal scores wins.
    for (const std::int64_t k : {4, 1000, 0, -3}) {
        for (std::uint64_t seed = 0; seed < 200; ++seed) {
            std::uint64_t state = seed;
            const std::int64_t token = sampleTopK(logits, k, std::nullopt, 1.0f, state);
            EXPECT_TRUE(token == 1 || token == 3) << "k " << k << " token " << token;
            if (k < 1) {
                EXPECT_EQ(token, 1);
            }
        }
    }
    // Only the suppressed token left, or nothing at all: no candidate.
    std::uint64_t state = 5;
    EXPECT_EQ(sampleTopK(std::vector<float>{3.0f}, 50, 0, 1.0f, state), -1);
    EXPECT_EQ(sampleTopK(std::vector<float>{}, 50, std::nullopt, 1.0f, state), -1);
    // An unchanged state shows that a call without candidates makes no draw.
    EXPECT_EQ(state, 5u);
}

// The sampler written out plainly, one score at a time, for long score vectors.
std::int64_t plainTopK(const std::vector<float>& logits, std::size_t k, std::int64_t suppressed, float temperature,
                       std::uint64_t& state) {
    // Leaves out the block skipping but must keep the sampler's strict comparisons and slot order,
    // since the results are compared exactly. It does not handle empty slots or a temperature of
    // zero, so callers have to pass at least `k` usable scores and a positive temperature.
    std::vector<std::int64_t> ids(k, -1);
    std::vector<float> values(k, -kInf);
    std::size_t minSlot = 0;
    for (std::size_t i = 0; i < logits.size(); ++i) {
        if (static_cast<std::int64_t>(i) == suppressed || !(logits[i] > values[minSlot])) continue;
        values[minSlot] = logits[i];
        ids[minSlot] = static_cast<std::int64_t>(i);
        minSlot = 0;
        for (std::size_t j = 1; j < k; ++j) {
            if (values[j] < values[minSlot]) minSlot = j;
        }
    }
    const float best = *std::max_element(values.begin(), values.end());
    std::vector<float> weights(k);
    float sum = 0;
    // The assignment happens first, then the stored weight is added to the sum.
    for (std::size_t j = 0; j < k; ++j) sum += weights[j] = std::exp((values[j] - best) * (1.0f / temperature));
    if (!(sum > 0)) return ids[0];
    auto r = static_cast<float>(splitMix64NextDouble(state));
    for (std::size_t j = 0; j < k; ++j) {
        // Dividing during the walk gives the same steps as the sampler, which normalises all
        // weights beforehand.
        r -= weights[j] / sum;
        if (r <= 0) return ids[j];
    }
    return ids[k - 1];
}

TEST(NeuTtsSampleTopK, LongScoreVectorsMatchAPlainScan) {
    std::uint64_t noise = 77;
    for (int round = 0; round < 40; ++round) {
        // The lengths vary the part that no whole block of 32 covers: 1000 leaves 8 scores over,
        // 1037 leaves 13.
        std::vector<float> logits(1000 + 37 * round);
        // Background scores between -5 and 5. The noise state runs on across rounds, so each round
        // gets different values.
        for (float& v : logits) v = static_cast<float>(splitMix64NextDouble(noise) * 10.0 - 5.0);
        // Rising scores keep replacing slots; a few NaNs and a suppressed peak.
        for (std::size_t i = 0; i < logits.size(); i += 97) logits[i] = static_cast<float>(i) * 0.01f;
        logits[logits.size() / 3] = kNaN;
        const auto suppressed = static_cast<std::int64_t>(logits.size() / 2);
        // 99 is above every other score here, so its block passes the maximum test and the sampler
        // has to skip the id itself.
        logits[static_cast<std::size_t>(suppressed)] = 99.0f;
        // Over the 40 rounds K runs from 1 to 40, while the temperature cycles from 0.3 to 1.2.
        const std::size_t k = 1 + static_cast<std::size_t>(round) % 60;
        const float temperature = 0.3f + 0.1f * static_cast<float>(round % 10);
        std::uint64_t a = static_cast<std::uint64_t>(round);
        std::uint64_t b = a;
        // The two states advance through five draws without being reset, so a difference in the
        // number of draws would also upset the later tokens.
        for (int draw = 0; draw < 5; ++draw) {
            EXPECT_EQ(sampleTopK(logits, static_cast<std::int64_t>(k), suppressed, temperature, a),
                      plainTopK(logits, k, suppressed, temperature, b))
                << "round " << round << " draw " << draw;
        }
        EXPECT_EQ(a, b);
    }
}

// Covers the two ways out before the draw: no slot was filled, or the weights do not add up to
// more than zero.
TEST(NeuTtsSampleTopK, ZeroOrNaNWeightsTakeSlotZeroWithoutADraw) {
    struct Case {
        std::vector<float> logits;
        std::optional<std::int64_t> suppressed;
        std::int64_t expected;
    };
    const std::vector<Case> cases = {
        // inf − inf makes every weight NaN or 0; id 3 took over slot 0 from id 0, the lowest
        {{0, kInf, kInf, 2}, std::nullopt, 3},
        {{kNaN, kNaN, kNaN}, std::nullopt, 0},  // no slot filled: the first candidate
        {{kNaN, kNaN, kNaN}, 0, 1},
    };
    for (const Case& c : cases) {
        std::uint64_t state = 1234;
        EXPECT_EQ(sampleTopK(c.logits, 3, c.suppressed, 1.0f, state), c.expected);
        // The state still holds its seed, so neither way out has consumed a random number.
        EXPECT_EQ(state, 1234u);
    }
}

TEST(NeuTtsSampleTopK, TemperatureAtOrBelowZeroIsNearlyGreedy) {
    const std::vector<float> logits = {1.0f, 1.01f, 0.99f};
    // All three are raised to 1e-6. The gap of 0.01 between the two best scores then becomes an
    // exponent of about -10000, whose `exp` is 0, and id 1 keeps all the weight.
    for (const float temperature : {0.0f, -1.0f, 1e-9f}) {
        for (std::uint64_t seed = 0; seed < 100; ++seed) {
            std::uint64_t state = seed;
            EXPECT_EQ(sampleTopK(logits, 3, std::nullopt, temperature, state), 1);
        }
    }
    // The counterpart at temperature 1: the three weights are nearly equal, so a hundred seeds
    // should reach every id.
    std::set<std::int64_t> seen;
    for (std::uint64_t seed = 0; seed < 100; ++seed) {
        std::uint64_t state = seed;
        seen.insert(sampleTopK(logits, 3, std::nullopt, 1.0f, state));
    }
    EXPECT_EQ(seen.size(), 3u);
}

// ---- reading and copying arrays ----

TEST(NeuTtsFloatArray, ReadsHalfAndSingleFloatsAndNamesOtherTypes) {
    for (const MultiArrayDataType type : {MultiArrayDataType::float16, MultiArrayDataType::float32}) {
        MultiArray contiguous({2, 3}, type);
        MultiArray spaced = testsupport::spacedArray({2, 3}, type);
        // The spaced array has gaps between its values and takes the strided path of `floatArray`,
        // while the other is read in bulk.
        for (MultiArray* array : {&contiguous, &spaced}) {
            // Multiples of 0.5 are exact in half precision, so both types can be compared without
            // a tolerance.
            for (std::size_t i = 0; i < 6; ++i) array->setValue(i, 0.5 * static_cast<double>(i) - 1);
            EXPECT_EQ(floatArray(*array), (std::vector<float>{-1, -0.5f, 0, 0.5f, 1, 1.5f}));
        }
    }
    // The expected text contains the platform's raw type number, so the numbers are spelled out
    // here.
    for (const auto& [type, raw] : {std::pair{MultiArrayDataType::float64, 65600},
                                    std::pair{MultiArrayDataType::int32, 131104}}) {
        const MultiArray other({4}, type);
        const auto error = testsupport::thrownBy<Error>([&other] { floatArray(other); });
        EXPECT_EQ(error.kind(), Error::Kind::missingOutput);
        EXPECT_EQ(error.value(), "unexpected dataType " + std::to_string(raw));
        EXPECT_STREQ(error.what(), ("Model output 'unexpected dataType " + std::to_string(raw) +
                                    "' missing or has unexpected type").c_str());
    }
}

TEST(NeuTtsCopyKvCache, FillsEveryLayerFromSingleHalfOrStridedOutputsAndRefusesTheRest) {
    const NeuTtsGeometry geometry = smallGeometry();
    const std::int64_t layer = geometry.kvValuesPerLayer();
    const std::int64_t total = geometry.kvValuesPerOutput();
    neuttstest::NeuTtsToyDecode decode(geometry);
    // Fills the first `total` values layer after layer: index `layer` + 3 becomes value 3 of layer
    // 1. In the longer arrays the last 7 values stay outside the pattern, and the copy must not
    // need them.
    auto cacheOf = [&](MultiArray array, bool values) {
        for (std::int64_t i = 0; i < total; ++i) {
            array.setValue(static_cast<std::size_t>(i), neuttstest::kvValue(i / layer, i % layer, values));
        }
        return array;
    };
    struct Source {
        const char* name;
        MultiArray keys;
        MultiArray values;
    };
    const std::vector<Source> good = {
        {"float32", cacheOf(MultiArray({total}, MultiArrayDataType::float32), false),
         cacheOf(MultiArray({total}, MultiArrayDataType::float32), true)},
        {"float16", cacheOf(MultiArray({total}, MultiArrayDataType::float16), false),
         cacheOf(MultiArray({total}, MultiArrayDataType::float16), true)},
        {"strided", cacheOf(testsupport::spacedArray({total}, MultiArrayDataType::float32), false),
         cacheOf(testsupport::spacedArray({total}, MultiArrayDataType::float32), true)},
        {"longer", cacheOf(MultiArray({total + 7}, MultiArrayDataType::float32), false),
         cacheOf(MultiArray({total + 7}, MultiArrayDataType::float32), true)},
    };
    for (const Source& source : good) {
        SCOPED_TRACE(source.name);
        // A fresh state for each source keeps the values of the previous one from hiding a missing
        // write.
        const auto state = decode.model()->makeState();
        copyKvCache(*state, source.keys, source.values, geometry);
        for (std::int64_t l = 0; l < geometry.layerCount; ++l) {
            for (const bool values : {false, true}) {
                const MultiArray tensor = state->multiArray((values ? "kv_v_" : "kv_k_") + std::to_string(l));
                // The state is half precision, so the float32 sources exercise the conversion and
                // the float16 source the plain copy.
                ASSERT_EQ(tensor.dataType(), MultiArrayDataType::float16);
                std::vector<float> expected(static_cast<std::size_t>(layer));
                for (std::int64_t j = 0; j < layer; ++j) expected[j] = neuttstest::kvValue(l, j, values);
                EXPECT_EQ(tensor.floatValues(), expected) << "layer " << l << (values ? " values" : " keys");
            }
        }
    }
    // A valid cache for the side that is not under test, so that each case has a single cause.
    const MultiArray fine = good[0].keys;
    struct Bad {
        const char* name;
        MultiArray keys;
        MultiArray values;
        std::string expected;
    };
    // The short cases check the limit closely: one value too few already fails, as does a cache
    // that holds only one of the three layers.
    const std::vector<Bad> bad = {
        {"float64 keys", MultiArray({total}, MultiArrayDataType::float64), fine, "unexpected dataType 65600"},
        {"int32 values", fine, MultiArray({total}, MultiArrayDataType::int32), "unexpected dataType 131104"},
        {"short keys", MultiArray({total - 1}, MultiArrayDataType::float32), fine,
         "kv_k holds " + std::to_string(total - 1) + " values, expected at least " + std::to_string(total)},
        {"short values", fine, MultiArray({layer}, MultiArrayDataType::float16),
         "kv_v holds " + std::to_string(layer) + " values, expected at least " + std::to_string(total)},
    };
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.name);
        const auto state = decode.model()->makeState();
        const auto error = testsupport::thrownBy<Error>([&] { copyKvCache(*state, c.keys, c.values, geometry); });
        EXPECT_EQ(error.value(), c.expected);
    }
}

TEST(NeuTtsRunCodec, DecodesAtMostTheCapAndReadsTheAudio) {
    NeuTtsGeometry geometry = smallGeometry();
    struct Case {
        std::size_t codes;
        std::size_t fed;
    };
    // One case above the cap, one exactly at it and one below. The first two must feed the same
    // number of codes.
    for (const Case c : {Case{2500, 2000}, Case{2000, 2000}, Case{3, 3}}) {
        neuttstest::NeuTtsToyCodec codec(geometry, {.hopLength = 2, .audioType = MultiArrayDataType::float16,
                                                    .produceAudio = true});
        std::vector<std::int64_t> codes(c.codes);
        // Codes stay below 1000 because half precision represents whole numbers exactly only up to
        // 2048, and the toy returns them as its audio.
        for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<std::int64_t>(i % 1000);
        const std::vector<float> samples = runCodec(*codec.model(), codes, geometry.maxCodecCodes);
        ASSERT_EQ(codec.fedCodes().size(), 1u);
        EXPECT_EQ(codec.fedCodes()[0], std::vector<std::int64_t>(codes.begin(), codes.begin() + c.fed));
        // A hop length of 2 means two samples per code, so 2000 codes give 4000 samples. The last
        // one carries the last code fed: 1999 % 1000 = 999.
        ASSERT_EQ(samples.size(), 2 * c.fed);
        EXPECT_EQ(samples[2 * c.fed - 1], static_cast<float>((c.fed - 1) % 1000));
    }
}

TEST(NeuTtsRunCodec, AnInfiniteSampleIsNoAudio) {
    NeuTtsGeometry geometry = smallGeometry();
    // The toy writes each code as its samples; 70000 does not fit a float16 and reads as infinity.
    neuttstest::NeuTtsToyCodec codec(geometry, {.hopLength = 2, .audioType = MultiArrayDataType::float16,
                                                .produceAudio = true});
    const std::vector<std::int64_t> codes = {3, 70000, 5};
    const auto error = testsupport::thrownBy<NonFiniteModelOutputError>(
        [&] { runCodec(*codec.model(), codes, geometry.maxCodecCodes); });
    EXPECT_EQ(error.model(), "NeuTTS codec");
    EXPECT_EQ(error.output(), "audio");
    // Each code fills two samples: the 3 takes samples 0 and 1, so the first infinite sample is at
    // index 2.
    EXPECT_EQ(error.index(), 2u);
}

// ---- whole syntheses ----

TEST(NeuTtsSynthesizer, ATemperatureNotFiniteOrBelowZeroRunsNoModel) {
    Rig rig(greedyOptions());
    for (const float temperature : {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(),
                                    -0.25f}) {
        SCOPED_TRACE(temperature);
        const auto error = testsupport::thrownBy<std::invalid_argument>([&] { rig.run(temperature); });
        // `rfind` with position 0 can match only at the start, so this tests a prefix and leaves
        // the rest of the message free.
        EXPECT_EQ(std::string(error.what()).rfind("NeuTTS temperature must be a finite number of at least 0", 0), 0u)
            << error.what();
    }
    // With no prefill input and no codec input recorded, the refusal came before the first
    // prediction.
    EXPECT_TRUE(rig.prefill.fedLengths().empty());
    EXPECT_TRUE(rig.codec.fedCodes().empty());
}

TEST(NeuTtsSynthesizer, GreedyRunHoldsTheEndTokenBackForFiftyTokens) {
    Rig rig(greedyOptions());
    const NeuTtsSynthesizer::Output output = rig.run(1.0f, 1, 3);

    // The prefill saw the prompt, padded with zeros, and its length.
    const auto& reference = neuttstest::speakerFixture("emily");
    // Builds the prompt separately with the same inputs as `run`, so that the ids the prefill
    // received can be compared in full.
    const std::vector<std::int64_t> prompt =
        NeuTtsPrompt::build(*rig.synthesizer->models().tokenizer, "hello world", reference.codes, reference.text,
                            "neutral", rig.geometry.prefillLength);
    const auto n = static_cast<std::int64_t>(prompt.size());
    // One entry means one prefill call. This has to be an ASSERT, since the recorded ids are
    // indexed below.
    ASSERT_EQ(rig.prefill.fedLengths(), std::vector<std::int64_t>{n});
    std::vector<std::int64_t> padded = prompt;
    padded.resize(static_cast<std::size_t>(rig.geometry.prefillLength), 0);
    EXPECT_EQ(rig.prefill.fedIds()[0], padded);

    // 50 greedy speech tokens (the first of the two equal ones), then the end token.
    EXPECT_EQ(output.generatedTokenCount, 51);
    // The end token is counted among the 51 generated tokens but gives no code.
    EXPECT_EQ(output.codeCount, 50);
    // The end token must not appear here, since the loop stops before feeding it.
    EXPECT_EQ(rig.decode.fedTokens(), std::vector<std::int64_t>(50, kNeuTtsSpeech0Id + 5));
    std::vector<std::int64_t> positions;
    // Positions start at the prompt length: a prompt of n ids puts the 50 tokens at n to n + 49.
    for (std::int64_t p = n; p < n + 50; ++p) positions.push_back(p);
    EXPECT_EQ(rig.decode.fedPositions(), positions);
    // The code is the token's distance from the first speech token, here 5.
    EXPECT_EQ(rig.codec.fedCodes(), std::vector<std::vector<std::int64_t>>{std::vector<std::int64_t>(50, 5)});
    // The toy codec writes four samples per code by default, each with the code as its value.
    EXPECT_EQ(output.samples, std::vector<float>(50 * 4, 5.0f));
    EXPECT_GT(output.prefillSeconds, 0);
    EXPECT_GT(output.decodeSeconds, 0);
    EXPECT_GT(output.codecSeconds, 0);
}

TEST(NeuTtsSynthesizer, EveryCallCopiesThePrefillCacheIntoAFreshState) {
    // Covers the three routes through the cache copy: conversion from float32, plain copy of
    // float16, and gathering a strided output first.
    for (const auto& [kvType, strided] : {std::pair{MultiArrayDataType::float32, false},
                                          std::pair{MultiArrayDataType::float16, false},
                                          std::pair{MultiArrayDataType::float32, true}}) {
        RigOptions options = greedyOptions();
        options.prefill.kvType = kvType;
        options.prefill.kvStrided = strided;
        Rig rig(options);
        rig.run();
        rig.run();
        const auto reads = rig.decode.stateReads();
        // Two runs with 50 decode steps each. The ASSERT also guards the indexing at steps 0, 1
        // and 50.
        ASSERT_EQ(reads.size(), 100u);
        const std::int64_t layer = rig.geometry.kvValuesPerLayer();
        // Steps 0 and 50 are the first decode steps of the two runs. Both must see the untouched
        // prefill cache; a state kept from the first run would show its changes at step 50.
        for (const std::size_t step : {std::size_t{0}, std::size_t{50}}) {
            for (std::int64_t l = 0; l < rig.geometry.layerCount; ++l) {
                double keys = 0;
                double values = 0;
                // The sums bring in the values between the first and the last, so a gap in the
                // middle of a layer is noticed as well.
                for (std::int64_t j = 0; j < layer; ++j) {
                    keys += neuttstest::kvValue(l, j, false);
                    values += neuttstest::kvValue(l, j, true);
                }
                EXPECT_EQ(reads[step].firstKeys[l], neuttstest::kvValue(l, 0, false));
                EXPECT_EQ(reads[step].lastValues[l], neuttstest::kvValue(l, layer - 1, true));
                EXPECT_EQ(reads[step].keySums[l], keys);
                EXPECT_EQ(reads[step].valueSums[l], values);
            }
        }
        // Within one call the state carries what the model wrote in the step before.
        EXPECT_EQ(reads[1].firstKeys[0], static_cast<float>(kNeuTtsSpeech0Id + 5));
    }
}

TEST(NeuTtsSynthesizer, TheSameSeedGivesTheSameTokens) {
    // Sixteen speech tokens get scores between -1 and 1 that depend on position and previous
    // token, so one different draw changes what follows. The others sit at -20 and are hardly ever
    // drawn.
    auto noisy = [](std::int64_t position, std::int64_t token) {
        std::vector<float> scores(kVocab, -20.0f);
        for (std::int64_t c = 0; c < 16; ++c) {
            scores[kNeuTtsSpeech0Id + c] = std::sin(static_cast<float>(position * 31 + token * 7 + c * 13));
        }
        // Beyond position 90 the end token outweighs everything else, which ends the run well
        // before the context is full, once the 50 token minimum is met.
        scores[kNeuTtsSpeechGenerationEndId] = position > 90 ? 30.0f : -30.0f;
        return scores;
    };
    RigOptions options;
    options.prefill.scores = noisy;
    options.decode.scores = noisy;
    auto tokensOf = [&](std::uint64_t seed) {
        // A new rig for each seed, so the recorded tokens belong to one run.
        Rig rig(options);
        const auto output = rig.run(1.0f, 50, seed);
        // The one token of difference is the end token, which is counted but not fed.
        EXPECT_EQ(static_cast<std::size_t>(output.generatedTokenCount), rig.decode.fedTokens().size() + 1);
        return rig.decode.fedTokens();
    };
    const std::vector<std::int64_t> first = tokensOf(42);
    EXPECT_EQ(tokensOf(42), first);
    EXPECT_NE(tokensOf(43), first);
    // At least 8 different tokens show that the run really sampled. A greedy run could pass the
    // equality check without using the seed.
    EXPECT_GE(std::set<std::int64_t>(first.begin(), first.end()).size(), 8u);
}

TEST(NeuTtsSynthesizer, APromptOfNIdsLeavesRoomForContextMinusOneMinusNTokens) {
    RigOptions options;
    // The end token stays at 0 below a speech token at 4, so the context limit is all that can
    // stop the run.
    auto speech = [](std::int64_t, std::int64_t) { return peaks({{kNeuTtsSpeech0Id + 2, 4}}); };
    options.prefill.scores = speech;
    options.decode.scores = speech;
    options.decode.sumStates = false;
    for (const std::int64_t context : {160, 257, 2048}) {
        options.geometry.maxContext = context;
        Rig rig(options);
        const auto output = rig.run();
        const std::int64_t n = rig.prefill.fedLengths().at(0);
        // With a context of 160 and a prompt of 100 ids this is 59 tokens, fed at positions 100 to
        // 158.
        EXPECT_EQ(output.generatedTokenCount, context - 1 - n);
        EXPECT_EQ(output.codeCount, context - 1 - n);
        const auto positions = rig.decode.fedPositions();
        ASSERT_EQ(static_cast<std::int64_t>(positions.size()), context - 1 - n);
        EXPECT_EQ(positions.front(), n);
        // The last position fed is one below the position limit, which is itself one below the
        // context size.
        EXPECT_EQ(positions.back(), context - 2);
    }
}

TEST(NeuTtsSynthesizer, TwentyFiveHundredCodesReachTheCodecAsTwoThousand) {
    RigOptions options;
    // One value per position keeps the cache tiny despite the long context. 2700 positions hold a
    // prompt of up to 128 ids and the 2500 speech tokens after it.
    options.geometry.layerCount = 1;
    options.geometry.kvHeads = 1;
    options.geometry.headDim = 1;
    options.geometry.maxContext = 2700;
    auto sampled = std::make_shared<std::int64_t>(0);
    // The length is known only once the prefill runs. A shared pointer lets both score functions
    // use it even though the options holding them are copied into the rig.
    auto promptLength = std::make_shared<std::int64_t>(0);
    options.prefill.scores = [promptLength](std::int64_t position, std::int64_t) {
        *promptLength = position;
        return peaks({{kNeuTtsSpeech0Id + 1, 5}});
    };
    options.decode.scores = [promptLength](std::int64_t position, std::int64_t) {
        // The prefill's scores give token 1, and the decode step at the prompt length, where
        // `done` is 1, gives token 2. Step 2499 thus yields speech token 2500, and step 2500
        // yields the end token.
        const std::int64_t done = position - *promptLength + 1;
        return done < 2500 ? peaks({{kNeuTtsSpeech0Id + 1, 5}}) : peaks({{kNeuTtsSpeechGenerationEndId, 5}});
    };
    Rig rig(options);
    const auto output = rig.run();
    EXPECT_EQ(output.generatedTokenCount, 2501);
    // `codeCount` reports all codes, while the codec receives just the first 2000 of them.
    EXPECT_EQ(output.codeCount, 2500);
    ASSERT_EQ(rig.codec.fedCodes().size(), 1u);
    EXPECT_EQ(rig.codec.fedCodes()[0], std::vector<std::int64_t>(2000, 1));
    EXPECT_EQ(output.samples.size(), 2000u * 4);
}

TEST(NeuTtsSynthesizer, RunsWithoutSpeechTokensFail) {
    RigOptions options;
    auto text = [](std::int64_t, std::int64_t) {
        // The end token scores highest but is suppressed for 50 tokens, so the run emits a text
        // token 50 times and then ends without any code.
        return peaks({{kNeuTtsSpeechGenerationEndId, 20}, {neuttstest::kNeuTtsHelloId, 10}});
    };
    options.prefill.scores = text;
    options.decode.scores = text;
    Rig rig(options);
    const auto error = testsupport::thrownBy<Error>([&] { rig.run(); });
    EXPECT_EQ(error.kind(), Error::Kind::noSpeechGenerated);
    EXPECT_STREQ(error.what(), "The language model produced no speech tokens");
    EXPECT_EQ(rig.decode.fedTokens(), std::vector<std::int64_t>(50, neuttstest::kNeuTtsHelloId));
    // The empty code list must be caught before the codec is called.
    EXPECT_TRUE(rig.codec.fedCodes().empty());
}

TEST(NeuTtsSynthesizer, MissingOrMistypedOutputsAreNamed) {
    struct Case {
        const char* name;
        RigOptions options;
        std::string expected;
    };
    // Starts from options that work and applies a single change, so each case can fail for one
    // reason only.
    auto with = [](auto change) {
        RigOptions options = greedyOptions();
        change(options);
        return options;
    };
    const std::int64_t total = smallGeometry().kvValuesPerOutput();
    // A wrong type is reported by its number, without the output's name. Missing prefill outputs
    // share one combined name, so that error does not tell which of the three is absent.
    const std::vector<Case> cases = {
        {"float64 prefill scores", with([](RigOptions& o) { o.prefill.logitsType = MultiArrayDataType::float64; }),
         "unexpected dataType 65600"},
        {"float64 decode scores", with([](RigOptions& o) { o.decode.logitsType = MultiArrayDataType::float64; }),
         "unexpected dataType 65600"},
        {"float64 audio", with([](RigOptions& o) { o.codec.audioType = MultiArrayDataType::float64; }),
         "unexpected dataType 65600"},
        {"float64 cache", with([](RigOptions& o) { o.prefill.kvType = MultiArrayDataType::float64; }),
         "unexpected dataType 65600"},
        {"short cache", with([](RigOptions& o) { o.prefill.kvMissingValues = 1; }),
         "kv_k holds " + std::to_string(total - 1) + " values, expected at least " + std::to_string(total)},
        {"no kv_v", with([](RigOptions& o) { o.prefill.produceKvV = false; }), "logits_last/kv_k/kv_v"},
        {"no logits", with([](RigOptions& o) { o.decode.produceLogits = false; }), "logits"},
        {"no audio", with([](RigOptions& o) { o.codec.produceAudio = false; }), "audio"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.options);
        const auto error = testsupport::thrownBy<Error>([&] { rig.run(); });
        EXPECT_EQ(error.kind(), Error::Kind::missingOutput);
        EXPECT_EQ(error.value(), c.expected);
        EXPECT_EQ(std::string(error.what()), "Model output '" + c.expected + "' missing or has unexpected type");
    }
    // Half-precision scores and audio are read as they are.
    Rig half(with([](RigOptions& o) {
        o.prefill.logitsType = MultiArrayDataType::float16;
        o.decode.logitsType = MultiArrayDataType::float16;
        o.codec.audioType = MultiArrayDataType::float16;
    }));
    // 50 codes at four samples each give 200 samples, the same result as the full precision run.
    EXPECT_EQ(half.run().samples, std::vector<float>(200, 5.0f));
}

TEST(NeuTtsSynthesizer, PromptFailuresComeBeforeAnyModelRuns) {
    Rig rig(greedyOptions());
    struct Case {
        std::string speaker;
        std::string emotion;
        NeuTtsPrompt::PromptError::Kind kind;
    };
    // Names must match exactly, including case, and a path that leads to a known name is refused
    // as well. The last case has a valid speaker, so the check gets as far as the emotion.
    for (const Case& c : {Case{"Emily", "neutral", NeuTtsPrompt::PromptError::Kind::unknownSpeaker},
                          Case{"../samples/emily", "neutral", NeuTtsPrompt::PromptError::Kind::unknownSpeaker},
                          Case{"", "neutral", NeuTtsPrompt::PromptError::Kind::unknownSpeaker},
                          Case{"paul", "Happy", NeuTtsPrompt::PromptError::Kind::unknownEmotion}}) {
        const auto error = testsupport::thrownBy<NeuTtsPrompt::PromptError>([&] { rig.run(1, 1, 0, c.speaker, c.emotion); });
        EXPECT_EQ(error.kind(), c.kind) << c.speaker;
    }
    // Counting predictions on the toy confirms that none of the failures above got as far as the
    // prefill.
    EXPECT_EQ(rig.prefill.model()->predictionCount(), 0u);

    // A speaker outside the list is refused before any file is read: no repository needed.
    NeuTtsModels nowhere = rig.synthesizer->models();
    // In a folder that does not exist, an unknown speaker still gives `unknownSpeaker`, whereas a
    // known one gets as far as reading files and fails there.
    nowhere.repoDir = rig.dir.path() / "absent";
    const NeuTtsSynthesizer lost(nowhere, rig.geometry);
    EXPECT_EQ(testsupport::thrownBy<NeuTtsPrompt::PromptError>([&] {
                  lost.synthesize("hello", "nobody", "neutral", 1, 1, 0);
              }).kind(),
              NeuTtsPrompt::PromptError::Kind::unknownSpeaker);
    EXPECT_THROW(lost.synthesize("hello", "emily", "neutral", 1, 1, 0), std::exception);

    RigOptions noEnd = greedyOptions();
    // Everything else about the tokenizer stays as it was, so the prompt can still be built and
    // the lookup of the end token is what fails.
    noEnd.tokenizer.omittedTokens = {"<|SPEECH_GENERATION_END|>"};
    Rig endless(noEnd);
    const auto error = testsupport::thrownBy<NeuTtsPrompt::PromptError>([&] { endless.run(); });
    EXPECT_EQ(error.kind(), NeuTtsPrompt::PromptError::Kind::missingSpecialToken);
    EXPECT_EQ(error.value(), "<|SPEECH_GENERATION_END|>");
    EXPECT_EQ(endless.prefill.model()->predictionCount(), 0u);
}

// The one run at the model's real sizes: 28 layers of 1,048,576 values per cache output.
TEST(NeuTtsSynthesizer, FullGeometryCopiesEveryLayer) {
    RigOptions options = greedyOptions();
    options.geometry = NeuTtsGeometry::full();
    options.decode.sumStates = false;
    Rig rig(options);
    const auto output = rig.run();
    EXPECT_EQ(output.generatedTokenCount, 51);
    const auto reads = rig.decode.stateReads();
    ASSERT_FALSE(reads.empty());
    // Written out instead of taken from the geometry, so that a changed full size fails the test.
    const std::int64_t layer = 1048576;
    ASSERT_EQ(rig.geometry.kvValuesPerLayer(), layer);
    // Guards the loop below, which indexes all 28 layers.
    ASSERT_EQ(reads[0].firstKeys.size(), 28u);
    // Checks the first and last value of each layer at the first decode step. A wrong layer offset
    // would shift these ends, so the millions of values between them need no comparison.
    for (std::int64_t l = 0; l < 28; ++l) {
        EXPECT_EQ(reads[0].firstKeys[l], neuttstest::kvValue(l, 0, false));
        EXPECT_EQ(reads[0].firstValues[l], neuttstest::kvValue(l, 0, true));
        EXPECT_EQ(reads[0].lastKeys[l], neuttstest::kvValue(l, layer - 1, false));
        EXPECT_EQ(reads[0].lastValues[l], neuttstest::kvValue(l, layer - 1, true));
    }
}

}  // namespace
}  // namespace coravox
