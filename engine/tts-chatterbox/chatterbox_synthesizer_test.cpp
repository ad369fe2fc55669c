#include "engine/tts-chatterbox/chatterbox_synthesizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/foundation/core/split_mix64.h"
#include "engine/tts-chatterbox/chatterbox_constants.h"
#include "engine/tts-chatterbox/chatterbox_flow_vocoder.h"
#include "engine/tts-chatterbox/chatterbox_tokenizer.h"
#include "engine/tts-chatterbox/testing/chatterbox_stage_models.h"
#include "engine/tts-chatterbox/testing/chatterbox_t3_models.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace chatterbox_synthesizer_test {

using chatterboxtest::ChatterboxT3Models;
using chatterboxtest::ChatterboxT3Options;
using Tokens = std::vector<std::int64_t>;

// The amount one SplitMix64 draw adds to its state. A state equal to seed + kGolden (modulo 2^64)
// therefore proves that exactly one draw was taken.
constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ULL;

// Single letters without merges, so a text of k letters is k tokens after the language tag.
constexpr const char* kTokenizer = R"json({
  "model": {"type": "BPE", "vocab": {"[UNK]": 1, "[SPACE]": 2, "a": 10, "b": 11, ".": 12, ",": 13}},
  "merges": [],
  "added_tokens": [
    {"id": 1, "content": "[UNK]", "special": true},
    {"id": 2, "content": "[SPACE]"},
    {"id": 3, "content": "[en]"},
    {"id": 4, "content": "[fr]"}
  ]
})json";

// Tables whose rows tell each other apart: table base + row + column / 16.
ChatterboxTables::Table markedTable(std::int64_t rows, std::int64_t cols, float base) {
    // The values are row-major, rows × cols floats, and start at zero before the loop marks them.
    ChatterboxTables::Table table{rows, cols, std::vector<float>(static_cast<std::size_t>(rows * cols))};
    for (std::int64_t r = 0; r < rows; ++r) {
        for (std::int64_t j = 0; j < cols; ++j) {
            // Sixteenths are exact in binary floating point, so for the small tables sums of two
            // rows carry no rounding and the tests can compare with EXPECT_EQ. Row 2, column 1
            // over base 5000 is 5002.0625.
            table.values[static_cast<std::size_t>(r * cols + j)] =
                base + static_cast<float>(r) + static_cast<float>(j) / 16.0f;
        }
    }
    return table;
}

// Sizes small enough to work out by hand. The mel bucket is twice the token bucket (40 and 20)
// because each speech token becomes two mel frames; tests that need a tighter limit change single
// fields of the returned copy.
ChatterboxGeometry smallGeometry() {
    ChatterboxGeometry g;
    g.hiddenSize = 8;
    g.prefillLength = 32;
    g.maxContext = 64;
    g.maxNewTokens = 40;
    g.layerCount = 2;
    g.kvValuesPerLayer = 6;
    g.flowTokenBucket = 20;
    g.melFrameBucket = 40;
    return g;
}

// The recommended settings.
ChatterboxSynthesizer::Result speak(const ChatterboxSynthesizer& synthesizer, std::string_view text,
                                    std::string_view language = "en", std::uint64_t seed = 0) {
    return synthesizer.synthesize(text, language, ChatterboxConstants::cfgWeight, ChatterboxConstants::temperature,
                                  ChatterboxConstants::repetitionPenalty, ChatterboxConstants::minP,
                                  ChatterboxConstants::topP, seed);
}

// Returns the error itself so that a test can compare it, counts and message included, with one
// built by the ChatterboxError factories.
ChatterboxError speakError(const ChatterboxSynthesizer& synthesizer, std::string_view text,
                           std::string_view language = "en") {
    return testsupport::thrownBy<ChatterboxError>([&] { speak(synthesizer, text, language); });
}

// Builds model sets whose tables hold recognisable values and whose audio models record their
// calls. `flow_` and `vocoder_` are replaced by each modelSet call, so their logs belong to the
// set built last; the T3 runs are read from the ChatterboxT3Models object the test owns.
class ChatterboxSynthesizerTest : public ::testing::Test {
protected:
    // A model set over `t3` with `condRows` conditioning rows and `promptTokens` prompt tokens.
    ChatterboxModels modelSet(const ChatterboxGeometry& geometry, const ChatterboxT3Models& t3,
                              std::int64_t condRows = 3, std::int64_t promptTokens = 4) {
        // The tokenizer is loaded from a file, so the JSON is written to the temporary directory
        // once and the loaded object is shared by later model sets of the same test.
        if (!tokenizer_) {
            testsupport::writeFile(dir_.path() / "tokenizer.json", kTokenizer);
            tokenizer_ = std::make_shared<const ChatterboxTokenizer>(dir_.path() / "tokenizer.json");
        }
        const std::int64_t hidden = geometry.hiddenSize;
        auto tables = std::make_shared<ChatterboxTables>();
        // The bases keep the tables in separate value ranges, so a row read from the wrong table
        // shows up in a comparison. 256 text rows are enough because the highest text id used is
        // the framing token 255.
        tables->textEmb = markedTable(256, hidden, 0.0f);
        tables->textPos = markedTable(geometry.prefillLength, hidden, 5000.0f);
        tables->speechEmb = markedTable(ChatterboxConstants::outputVocabSize, hidden, 10000.0f);
        // Decode step s reads speech position s + 1, and position 0 belongs to the start-of-speech
        // rows. A budget of n steps therefore needs rows 0 to n, hence the extra row.
        tables->speechPos = markedTable(std::max(geometry.maxNewTokens, geometry.maxContext) + 1, hidden, 30000.0f);
        auto voice = std::make_shared<ChatterboxTables::Voice>();
        voice->condEmb = markedTable(condRows, hidden, -100.0f);
        // Prompt tokens count up from 100, which makes them easy to tell from the scripted speech
        // tokens in the recorded flow input.
        for (std::int64_t i = 0; i < promptTokens; ++i) voice->promptTokens.push_back(static_cast<std::int32_t>(100 + i));
        // Two mel frames of 80 values for each prompt token, the same ratio as for generated
        // speech tokens.
        voice->promptFeat = markedTable(2 * promptTokens, 80, 0.0f);
        voice->embedding.assign(192, 0.5f);

        ChatterboxModels models;
        models.prefill = t3.prefill();
        models.decode = t3.decode();
        models.tokenizer = tokenizer_;
        models.tables = tables;
        models.voice = voice;
        chatterboxtest::FlowModelOptions flow;
        flow.tokenBucket = geometry.flowTokenBucket;
        flow.melFrames = geometry.melFrameBucket;
        // The handle is kept in the fixture as well as in the model set, since the tests read the
        // call log through it after the synthesizer has run.
        flow_ = chatterboxtest::makeRecordingFlowModel(flow);
        chatterboxtest::VocoderModelOptions vocoder;
        vocoder.melFrames = geometry.melFrameBucket;
        // Each mel frame stands for 480 samples, so a bucket of 40 frames gives 19200 samples.
        vocoder.audioLength = geometry.melFrameBucket * 480;
        vocoder.echoNoise = true;  // the samples follow the drawn noise
        vocoder_ = chatterboxtest::makeRecordingVocoderModel(vocoder);
        models.flow = flow_.model;
        models.vocoder = vocoder_.model;
        return models;
    }

    // The prefill input as the model should get it, built row by row from the tables.
    static std::vector<float> expectedPrefill(const ChatterboxModels& models, const ChatterboxGeometry& geometry,
                                              const Tokens& framed) {
        const std::int64_t hidden = geometry.hiddenSize;
        // Filled with zeros up front: the rows after the last `put` are padding and must stay zero
        // in the model input.
        std::vector<float> expected(static_cast<std::size_t>(2 * geometry.prefillLength * hidden), 0.0f);
        for (std::int64_t b = 0; b < 2; ++b) {
            std::int64_t row = 0;
            // Writes one row of batch b and moves on to the next. The row counter restarts for
            // each batch, so both batches get the same layout; with 10 rows of 4 values, row 2 of
            // batch 1 starts at index (10 + 2) × 4 = 48.
            auto put = [&](auto valueAt) {
                for (std::int64_t j = 0; j < hidden; ++j) {
                    expected[static_cast<std::size_t>((b * geometry.prefillLength + row) * hidden + j)] = valueAt(j);
                }
                ++row;
            };
            for (std::int64_t c = 0; c < models.voice->condEmb.rows; ++c) {
                put([&](std::int64_t j) { return models.voice->condEmb.row(c)[j]; });
            }
            for (std::size_t k = 0; k < framed.size(); ++k) {
                const auto position = models.tables->textPos.row(static_cast<std::int64_t>(k));
                const auto text = models.tables->textEmb.row(framed[k]);
                // Batch 1 is the unconditional side of the guidance: it keeps the position vector
                // but drops the text vector, so the two batches differ in the text rows alone.
                put([&](std::int64_t j) { return b == 0 ? text[j] + position[j] : 0.0f + position[j]; });
            }
            // Both start-of-speech rows use token 6561 at speech position 0; the second copy does
            // not move on to position 1, which is left for the first decoded token.
            for (int copy = 0; copy < 2; ++copy) {
                put([&](std::int64_t j) {
                    return models.tables->speechEmb.row(6561)[j] + models.tables->speechPos.row(0)[j];
                });
            }
        }
        return expected;
    }

    testsupport::TempDir dir_;
    std::shared_ptr<const ChatterboxTokenizer> tokenizer_;
    chatterboxtest::RecordingFlowModel flow_;
    chatterboxtest::RecordingVocoderModel vocoder_;
};

TEST(ChatterboxNormalizePunctuation, PreparesTextForTheTokenizer) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // Empty text is replaced by a stock sentence, while blanks alone shrink to a full stop. An
    // ellipsis turns into a comma and a space, which is why "Wait... what" ends up with two spaces
    // and "end..." with a bare comma that already counts as a sentence end. The first letter is
    // raised beyond ASCII too, and the ideographic full stop and the full-width question mark need
    // no added period.
    const Case cases[] = {
        {"", "You need to add some text for me to talk."},
        {"   ", "."},
        {"hello world", "Hello world."},
        {"Wait... what", "Wait,  what."},  // whitespace is collapsed before the replacements
        {"a \u2014 b", "A - b."},           // " - " has already been replaced when dashes are
        {"a \u2013 b", "A - b."},
        {"a - b", "A, b."},
        {"well-", "Well-"},                 // a hyphen ends a sentence
        {"end...", "End,"},
        {"x : y ; z", "X, y,  z."},
        {"a\t\n  b", "A b."},
        {"\u201Cquoted\u201D \u2018single\u2019", "\"quoted\" 'single'."},
        {"ok!", "Ok!"},
        {"\u00E9lan", "\u00C9lan."},
        {"\u65E5\u672C\u3002", "\u65E5\u672C\u3002"},
        {"really\uFF1F", "Really\uFF1F"},
        {"wow\u2026", "Wow,"},
    };
    for (const Case& c : cases) EXPECT_EQ(ChatterboxSynthesizer::normalizePunctuation(c.text), c.expected) << c.text;
}

TEST(ChatterboxSampler, FirstDrawOfSeedZero) {
    std::uint64_t rng = 0;
    // The seed 0 cases of the sampler test are worked out from this value. If the generator
    // changed, this test would show that the draw moved and not the filters.
    EXPECT_EQ(splitMix64NextDouble(rng), 0.8833108082136426);
}

TEST(ChatterboxSampler, FollowsPenaltyTemperatureMinPTopPAndTheDraw) {
    struct Case {
        const char* name;
        std::vector<float> logits;
        Tokens history;
        float temperature, penalty, minP, topP;
        std::uint64_t seed;
        std::vector<double> probabilities;  // after every filter, as left in the logits
        std::int64_t token;
    };
    // The reference is computed in double. Subtracting the maximum keeps the largest exponent at
    // 0, so exp cannot overflow, and the entry at -1e6 simply becomes 0.
    auto softmax = [](std::vector<double> x) {
        double m = x[0];
        for (double v : x) m = std::max(m, v);
        double sum = 0;
        for (double& v : x) sum += (v = std::exp(v - m));
        for (double& v : x) v /= sum;
        return x;
    };
    const std::vector<double> ten(10, 0.1);
    // With the draw at 0.8833 the token follows from the running sums. For {1, 2, 0.5} the
    // probabilities are about 0.231, 0.629 and 0.140; the first two sum to 0.860, so the draw
    // lands on token 2. The penalty divides positive logits and multiplies negative ones: 2
    // becomes 1 and -2 becomes -4. In the top-p walk 0.4 is below 0.65 and 0.4 + 0.3 passes it, so
    // the token that crosses the limit is kept and the two are rescaled to 4/7 and 3/7.
    const Case cases[] = {
        {"untouched softmax", {1, 2, 0.5f}, {6561}, 1, 1, 0, 1, 0, softmax({1, 2, 0.5}), 2},
        // Tokens 0 and 1 occur several times and are penalised once each.
        {"penalty per distinct token", {2, -2, 1, 0}, {0, 0, 1, 1, 1}, 1, 2, 0, 1, 0, softmax({1, -4, 1, 0}), 3},
        {"temperature", {1, 2, 0}, {}, 0.5f, 1, 0, 1, 0, softmax({2, 4, 0}), 1},
        // Scaled by 1 / 0.000001 the two leading logits lie 10 apart.
        {"zero temperature", {1, 1.00001f, 0}, {}, 0, 1, 0, 1, 0, softmax({0, 10, -1e6}), 1},
        {"negative temperature", {1, 1.00001f, 0}, {}, -2, 1, 0, 1, 0, softmax({0, 10, -1e6}), 1},
        // Values equal to the threshold stay.
        {"min-p keeps equals", {3, 3, 1}, {}, 1, 1, 1, 1, 0, {0.5, 0.5, 0}, 1},
        {"min-p drops below", {0, 5, 0, 5}, {}, 1, 1, 0.5f, 1, 0, {0, 0.5, 0, 0.5}, 3},
        {"min-p above one keeps nothing", {1, 2}, {}, 1, 1, 2, 1, 0, {0, 0}, 0},
        // Ties order by ascending index: index 1 comes before index 2.
        {"top-p ties", {0, 1, 1, 0}, {}, 1, 1, 0, 0.3f, 0, {0, 1, 0, 0}, 1},
        {"top-p walk",
         {std::log(4.0f), std::log(3.0f), std::log(2.0f), 0},
         {},
         1,
         1,
         0,
         0.65f,
         0,
         {4.0 / 7, 3.0 / 7, 0, 0},
         1},
        // r = 0.8833…: nine tenths are subtracted before it reaches 0.
        {"draw walk", std::vector<float>(10, 0.0f), {}, 1, 1, 0, 1, 0, ten, 8},
    };
    for (const Case& c : cases) {
        // A copy, because sampleToken turns the logits into the filtered probabilities in place
        // and the table of cases is const.
        std::vector<float> logits = c.logits;
        std::uint64_t rng = c.seed;
        const std::int64_t token =
            ChatterboxSynthesizer::sampleToken(logits, c.history, c.temperature, c.penalty, c.minP, c.topP, rng);
        EXPECT_EQ(token, c.token) << c.name;
        // The count matters beyond this function: the flow noise continues the same stream, so a
        // further draw here would shift the noise for a given seed. It also holds when min-p has
        // removed each candidate.
        EXPECT_EQ(rng, c.seed + kGolden) << c.name << ": exactly one draw";
        ASSERT_EQ(logits.size(), c.probabilities.size()) << c.name;
        for (std::size_t i = 0; i < logits.size(); ++i) {
            // The sampler leaves floats and the expectation is in double, so they are compared
            // within a tolerance; dropped tokens are expected at 0.
            EXPECT_NEAR(logits[i], c.probabilities[i], 1e-6) << c.name << " at " << i;
        }
    }
}

TEST(ChatterboxSampler, TheDrawPicksByTheUniformValue) {
    // Two halves at 1 and 3: a draw below 0.5 gives 1, above gives 3.
    int low = 0;
    int high = 0;
    for (std::uint64_t seed = 0; seed < 64; ++seed) {
        // Draws from a copy of the seed to learn the value that sampleToken will see, leaving the
        // state it is given untouched.
        std::uint64_t probe = seed;
        const double u = splitMix64NextDouble(probe);
        // The zeros have about 0.0067 times the probability of the fives, under the min-p factor
        // of 0.5, so indices 1 and 3 remain with one half each.
        std::vector<float> logits = {0, 5, 0, 5};
        std::uint64_t rng = seed;
        const std::int64_t token = ChatterboxSynthesizer::sampleToken(logits, {}, 1, 1, 0.5f, 1, rng);
        // The walk stops as soon as the remainder reaches 0, so a draw of exactly 0.5 still
        // belongs to token 1. The cast to float makes the comparison at the sampler's precision.
        EXPECT_EQ(token, static_cast<float>(u) <= 0.5f ? 1 : 3) << seed;
        (token == 1 ? low : high)++;
    }
    // Makes sure the 64 seeds reached both halves; otherwise the loop could pass with one branch
    // untested.
    EXPECT_GT(low, 0);
    EXPECT_GT(high, 0);
}

TEST(ChatterboxGuidance, CombinesTheTwoRows) {
    // Five values more than the two rows need: a longer read is accepted and the surplus must not
    // influence the result.
    std::vector<float> logits(2 * 8194 + 5, 0.0f);
    for (std::size_t i = 0; i < 8194; ++i) {
        // The different periods give the rows different values at the checked indices. At index 4,
        // c is 4 and u is 3, so weight 0.5 gives 4.5 and weight 2 gives 6. Index 8193 is the last
        // of its row and catches a wrong offset for the second one.
        logits[i] = static_cast<float>(i % 7);              // conditional
        logits[8194 + i] = static_cast<float>(i % 5) - 1;   // unconditional
    }
    for (const float weight : {0.0f, 0.5f, 2.0f}) {
        const std::vector<float> guided = ChatterboxSynthesizer::guidedLogits(logits, weight);
        ASSERT_EQ(guided.size(), 8194u);
        for (const std::size_t i : {std::size_t{0}, std::size_t{3}, std::size_t{4}, std::size_t{8193}}) {
            const float c = logits[i];
            const float u = logits[8194 + i];
            EXPECT_EQ(guided[i], c + weight * (c - u)) << weight << " at " << i;
        }
    }
    // At weight 0 the difference drops out, and the conditional row must come back bit for bit.
    const std::vector<float> conditionalOnly = ChatterboxSynthesizer::guidedLogits(logits, 0.0f);
    EXPECT_EQ(conditionalOnly, std::vector<float>(logits.begin(), logits.begin() + 8194));
}

TEST(ChatterboxGuidance, TooFewLogitsFailNamingBothCounts) {
    // Nothing, far too few, and one value short of 2 × 8194 = 16388.
    for (const std::size_t count : {std::size_t{0}, std::size_t{100}, std::size_t{16387}}) {
        const std::vector<float> logits(count, 1.0f);
        EXPECT_EQ(testsupport::thrownBy<ChatterboxError>([&] { ChatterboxSynthesizer::guidedLogits(logits, 0.5f); }),
                  ChatterboxError::processingFailed("logits hold " + std::to_string(count) +
                                                    " values, expected 16388"));
    }
}

TEST_F(ChatterboxSynthesizerTest, PrefillEmbeddingsHoldConditioningTextAndStartOfSpeech) {
    ChatterboxGeometry geometry = smallGeometry();
    geometry.hiddenSize = 4;
    geometry.prefillLength = 10;
    const ChatterboxT3Models t3(geometry);
    const ChatterboxSynthesizer synthesizer(modelSet(geometry, t3, 2), geometry);
    // The start framing token 255, the English tag 3, the letter "a" and the end framing token 0.
    // Two conditioning rows, these four and two start-of-speech rows fill 8 of the 10 prefill
    // rows.
    const Tokens framed = {255, 3, 10, 0};
    const platform::ml::MultiArray embeddings = synthesizer.makePrefillEmbeddings(framed);
    EXPECT_EQ(embeddings.shape(), (platform::ml::MultiArray::Shape{2, 10, 4}));
    const std::vector<float> values = embeddings.floatValues();
    EXPECT_EQ(values, expectedPrefill(synthesizer.models(), geometry, framed));
    // Spot checks of the layout: row 2 of batch 0 is text 255 at position 0, of batch 1 the
    // position alone; rows 8 and 9 are zero.
    EXPECT_EQ(values[2 * 4 + 1], (255.0f + 1.0f / 16) + (5000.0f + 1.0f / 16));
    EXPECT_EQ(values[(10 + 2) * 4 + 1], 5000.0f + 1.0f / 16);
    // Row 6 is the first start-of-speech row: 2 conditioning + 4 text rows come before it. Its
    // first value is 10000 + 6561 + 30000 = 46561, and row 7 must repeat it.
    EXPECT_EQ(values[6 * 4], 10000.0f + 6561 + 30000.0f);
    EXPECT_EQ(values[7 * 4], values[6 * 4]);
    // One batch holds 10 × 4 = 40 values, so b * 40 selects the batch and the loop covers its two
    // padding rows.
    for (const std::int64_t b : {0, 1}) {
        for (std::int64_t i = 8 * 4; i < 10 * 4; ++i) EXPECT_EQ(values[static_cast<std::size_t>(b * 40 + i)], 0.0f);
    }
}

TEST_F(ChatterboxSynthesizerTest, TheLanguageIsCheckedFirstAndCaseBlind) {
    const ChatterboxGeometry geometry = smallGeometry();
    ChatterboxT3Options options;
    options.script = chatterboxtest::scriptedTokens({});
    const ChatterboxT3Models t3(geometry, options);
    const ChatterboxSynthesizer synthesizer(modelSet(geometry, t3), geometry);
    // 100 letters cannot fit the 32 prefill rows, so getting the language error shows that the
    // language is checked before the length.
    const std::string tooLong(100, 'a');
    // The error carries the lower-cased code, so "XX" is reported as "xx". An empty language is
    // refused as well and does not fall back to a default.
    for (const auto& [language, code] : {std::pair{"XX", "xx"}, std::pair{"Ja", "ja"}, std::pair{"", ""}}) {
        EXPECT_EQ(speakError(synthesizer, tooLong, language), ChatterboxError::unsupportedLanguage(code)) << language;
    }
    EXPECT_TRUE(t3.prefillRuns().empty());

    for (const char* language : {"en", "EN", "En"}) {
        EXPECT_EQ(speakError(synthesizer, "a", language),
                  ChatterboxError::processingFailed("no speech tokens generated"));
    }
    const auto runs = t3.prefillRuns();
    ASSERT_EQ(runs.size(), 3u);
    const Tokens framed = {255, 3, 10, 12, 0};  // "A." after the tag
    EXPECT_EQ(runs[0].embeddings, expectedPrefill(synthesizer.models(), geometry, framed));
    // Three conditioning rows, five framed tokens and two start-of-speech rows: the length counts
    // the used rows, not the 32 of the bucket.
    EXPECT_EQ(runs[0].inputLength, 3 + 5 + 2);
    EXPECT_EQ(runs[1].embeddings, runs[0].embeddings);
    EXPECT_EQ(runs[2].embeddings, runs[0].embeddings);
    EXPECT_TRUE(t3.decodeRuns().empty());  // the stop token came first
}

TEST_F(ChatterboxSynthesizerTest, ATemperatureNotFiniteOrBelowZeroRunsNoModel) {
    const ChatterboxGeometry geometry = smallGeometry();
    ChatterboxT3Options options;
    options.script = chatterboxtest::scriptedTokens({5, 6});
    const ChatterboxT3Models t3(geometry, options);
    const ChatterboxSynthesizer synthesizer(modelSet(geometry, t3), geometry);
    // Varies the temperature alone. The check sits in synthesize: sampleToken itself accepts 0 and
    // negative values and treats them as its smallest temperature.
    const auto speakAt = [&](float temperature) {
        return synthesizer.synthesize("a", "en", ChatterboxConstants::cfgWeight, temperature,
                                      ChatterboxConstants::repetitionPenalty, ChatterboxConstants::minP,
                                      ChatterboxConstants::topP, 0);
    };
    const float inf = std::numeric_limits<float>::infinity();
    for (const float temperature : {std::numeric_limits<float>::quiet_NaN(), inf, -inf, -0.5f}) {
        SCOPED_TRACE(temperature);
        const auto error = testsupport::thrownBy<std::invalid_argument>([&] { speakAt(temperature); });
        // rfind with position 0 can match at the start only, so this tests the beginning of the
        // message and leaves the rest of it open.
        EXPECT_EQ(std::string(error.what()).rfind("Chatterbox temperature must be a finite number of at least 0", 0), 0u)
            << error.what();
    }
    EXPECT_TRUE(t3.prefillRuns().empty());
    EXPECT_TRUE(t3.decodeRuns().empty());
    EXPECT_TRUE(flow_.log->calls().empty());
    EXPECT_TRUE(vocoder_.log->calls().empty());

    // 0 samples at the sampler's floor: the scripted tokens are spoken.
    const ChatterboxSynthesizer::Result result = speakAt(0.0f);
    EXPECT_EQ(result.speechTokenCount, 2);
    // Two speech tokens give four mel frames of 480 samples.
    EXPECT_EQ(result.samples.size(), 4u * 480);
}

TEST_F(ChatterboxSynthesizerTest, TheTextMustFitThePrefill) {
    // 34 conditioning rows in 256 prefill rows leave 220 framed tokens: the tag, k letters, the
    // period and the two framing tokens.
    ChatterboxGeometry geometry = smallGeometry();
    geometry.prefillLength = 256;
    geometry.maxContext = 1024;
    ChatterboxT3Options options;
    // With kv_v left out, a text that fits fails right after the prefill has run. That error
    // therefore means the length was accepted, and no decoding is needed to find out.
    options.prefillMissing = "kv_v";
    const ChatterboxT3Models t3(geometry, options);
    const ChatterboxSynthesizer synthesizer(modelSet(geometry, t3, 34), geometry);

    // 216 letters are 220 framed tokens, and 34 + 220 + 2 = 256 fills the prefill to its last row.
    EXPECT_EQ(speakError(synthesizer, std::string(216, 'a')), ChatterboxError::processingFailed("prefill outputs missing"));
    ASSERT_EQ(t3.prefillRuns().size(), 1u);
    EXPECT_EQ(t3.prefillRuns()[0].inputLength, 256);

    // One letter more gives 221 framed tokens against room for 220. The unchanged run count shows
    // the refusal comes before the prefill.
    EXPECT_EQ(speakError(synthesizer, std::string(217, 'a')), ChatterboxError::textTooLong(221, 220));
    EXPECT_EQ(t3.prefillRuns().size(), 1u);

    // The shortest text, ".", is the tag and the period: 250 conditioning rows leave it room, 251
    // none, which is why a voice with more than 250 is refused at load.
    const ChatterboxSynthesizer fullest(modelSet(geometry, t3, 250), geometry);
    EXPECT_EQ(speakError(fullest, "."), ChatterboxError::processingFailed("prefill outputs missing"));
    ASSERT_EQ(t3.prefillRuns().size(), 2u);
    EXPECT_EQ(t3.prefillRuns()[1].inputLength, 256);
    // 256 - 251 - 2 leaves 3 rows, one fewer than the four framed tokens of ".".
    const ChatterboxSynthesizer overfull(modelSet(geometry, t3, 251), geometry);
    EXPECT_EQ(speakError(overfull, "."), ChatterboxError::textTooLong(4, 3));
}

// A pasted run of letters far over the prefill is refused from its scalar count alone: the tag,
// 32000 letters and the full stop are 32005 scalars, at most seven per id ("[SPACE]"), so at
// least 4573 ids and 4575 framed, the count reported; encoding would have found 32004.
TEST_F(ChatterboxSynthesizerTest, ATextCertainlyOverThePrefillIsRefusedBeforeEncoding) {
    ChatterboxGeometry geometry = smallGeometry();
    geometry.prefillLength = 256;
    geometry.maxContext = 1024;
    const ChatterboxT3Models t3(geometry, {});
    const ChatterboxSynthesizer synthesizer(modelSet(geometry, t3, 34), geometry);
    std::string run;
    while (run.size() < 32000) run += "thequickbrown";
    // The loop adds 13 letters at a time and overshoots to 32006, so the text is cut back to
    // exactly 32000 for the expected count to hold.
    run.resize(32000);
    EXPECT_EQ(speakError(synthesizer, run), ChatterboxError::textTooLong(4575, 220));
    EXPECT_TRUE(t3.prefillRuns().empty());
}

TEST_F(ChatterboxSynthesizerTest, MissingOrShortOutputsFail) {
    const ChatterboxGeometry geometry = smallGeometry();
    struct Case {
        std::string prefillMissing, decodeMissing;
        std::int64_t prefillLogits, decodeLogits;
        std::string message;
    };
    // Logits and alignment attention are required from both models, the cache arrays from the
    // prefill, which seeds the decode state. The last two rows have their outputs but with too few
    // logits, and the message names the model that fell short.
    const Case cases[] = {
        {"logits", "", 16388, 16388, "prefill outputs missing"},
        {"align_attn", "", 16388, 16388, "prefill outputs missing"},
        {"kv_k", "", 16388, 16388, "prefill outputs missing"},
        {"kv_v", "", 16388, 16388, "prefill outputs missing"},
        {"", "logits", 16388, 16388, "decode outputs missing"},
        {"", "align_attn", 16388, 16388, "decode outputs missing"},
        {"", "", 100, 16388, "prefill logits hold 100 values, expected 16388"},
        {"", "", 16388, 16387, "decode logits hold 16387 values, expected 16388"},
    };
    for (const Case& c : cases) {
        ChatterboxT3Options options;
        // The first scripted token is not the stop token, so the loop goes on to the decode model
        // and the decode failures can occur.
        options.script = chatterboxtest::scriptedTokens({5, 6});
        options.prefillMissing = c.prefillMissing;
        options.decodeMissing = c.decodeMissing;
        options.prefillLogits = c.prefillLogits;
        options.decodeLogits = c.decodeLogits;
        const ChatterboxT3Models t3(geometry, options);
        const ChatterboxSynthesizer synthesizer(modelSet(geometry, t3), geometry);
        EXPECT_EQ(speakError(synthesizer, "a"), ChatterboxError::processingFailed(c.message)) << c.message;
    }
}

TEST_F(ChatterboxSynthesizerTest, AFirstStopTokenGeneratesNothing) {
    const ChatterboxGeometry geometry = smallGeometry();
    ChatterboxT3Options options;
    options.script = chatterboxtest::scriptedTokens({});
    const ChatterboxT3Models t3(geometry, options);
    const ChatterboxSynthesizer synthesizer(modelSet(geometry, t3), geometry);
    // The first token is sampled from the prefill logits, so a stop there ends the synthesis with
    // one prefill run and no decode run.
    EXPECT_EQ(speakError(synthesizer, "a"), ChatterboxError::processingFailed("no speech tokens generated"));
    EXPECT_EQ(t3.prefillRuns().size(), 1u);
    EXPECT_TRUE(t3.decodeRuns().empty());
}

TEST_F(ChatterboxSynthesizerTest, SampledTokensAreFedBackAndOnlySpeechTokensHandedOn) {
    // Five prompt tokens in a bucket of seven leave room for two: the three speech tokens among
    // the six sampled ones exceed it, which tells how many were handed on.
    ChatterboxGeometry geometry = smallGeometry();
    geometry.flowTokenBucket = 7;
    const Tokens script = {5, 6561, 7, 6563, 8193, 9};
    ChatterboxT3Options options;
    options.script = chatterboxtest::scriptedTokens(script);
    const ChatterboxT3Models t3(geometry, options);
    const ChatterboxSynthesizer synthesizer(modelSet(geometry, t3, 3, 5), geometry);
    // Tokens 5, 7 and 9 are handed on; 6561, 6563 and 8193 are dropped. The room is 7 - 5 = 2, so
    // the error reports 3 against 2.
    EXPECT_EQ(speakError(synthesizer, "a"), ChatterboxError::generationTooLong(3, 2));

    const std::int64_t L = 3 + 5 + 2;
    const auto runs = t3.decodeRuns();
    // The dropped tokens are still fed to the decode model: six sampled tokens make six runs, and
    // the stop token that follows makes none.
    ASSERT_EQ(runs.size(), script.size());
    const ChatterboxTables& tables = *synthesizer.models().tables;
    for (std::size_t step = 0; step < runs.size(); ++step) {
        // The prefill filled cache rows 0 to L - 1, so the first decoded token goes to L = 10 and
        // each later one a row further.
        EXPECT_EQ(runs[step].curLen, L + static_cast<std::int64_t>(step));
        std::vector<float> expected;
        for (int row = 0; row < 2; ++row) {
            for (std::int64_t j = 0; j < geometry.hiddenSize; ++j) {
                // Position step + 1, since position 0 was used by the start-of-speech rows. Both
                // batch rows get the same vector, unlike the text rows of the prefill.
                expected.push_back(tables.speechEmb.row(script[step])[j] +
                                   tables.speechPos.row(static_cast<std::int64_t>(step) + 1)[j]);
            }
        }
        EXPECT_EQ(runs[step].embeddings, expected) << step;
    }
}

TEST_F(ChatterboxSynthesizerTest, TheStepBudgetLeavesRoomInTheContext) {
    struct Case {
        std::int64_t prefillLength, maxContext, maxNewTokens, condRows, letters;
        std::int64_t length, steps;
    };
    // L = C + letters + 6 (tag, period, two framing tokens, two start-of-speech rows).
    const Case cases[] = {
        {256, 1024, 1000, 34, 216, 256, 767},
        {256, 1024, 1000, 30, 2, 38, 985},
        {256, 1024, 20, 30, 2, 38, 20},
        {16, 30, 1000, 2, 2, 10, 19},
    };
    for (const Case& c : cases) {
        ChatterboxGeometry geometry = smallGeometry();
        geometry.prefillLength = c.prefillLength;
        geometry.maxContext = c.maxContext;
        geometry.maxNewTokens = c.maxNewTokens;
        geometry.flowTokenBucket = 1;  // the budget error reports the speech tokens handed on
        ChatterboxT3Options options;
        // This script brings no stop token, so the budget alone ends the generation.
        options.script = chatterboxtest::alternatingTokens(10, 11);
        const ChatterboxT3Models t3(geometry, options);
        const ChatterboxSynthesizer synthesizer(modelSet(geometry, t3, c.condRows, 1), geometry);
        EXPECT_EQ(speakError(synthesizer, std::string(static_cast<std::size_t>(c.letters), 'a')),
                  ChatterboxError::generationTooLong(c.steps, 0))
            << c.length;
        const auto runs = t3.decodeRuns();
        ASSERT_EQ(static_cast<std::int64_t>(runs.size()), c.steps) << c.length;
        EXPECT_EQ(t3.prefillRuns()[0].inputLength, c.length);
        // The last run of the first case is at 256 + 767 - 1 = 1022, inside the context of 1024.
        EXPECT_EQ(runs.back().curLen, c.length + c.steps - 1);
    }
}

TEST_F(ChatterboxSynthesizerTest, AttentionRestingOnTheTextEndForcesTheStop) {
    // "." frames as four tokens; attention on the second of them completes the text at step 1,
    // and a tail of five rows forces the stop token at step 6.
    ChatterboxGeometry geometry = smallGeometry();
    geometry.flowTokenBucket = 1;
    ChatterboxT3Options options;
    options.script = chatterboxtest::alternatingTokens(10, 11);
    // The key index counts prefill rows: the three conditioning rows come first, then 1 selects
    // the second framed token.
    options.attentionKey = 3 + 1;
    const ChatterboxT3Models t3(geometry, options);
    const ChatterboxSynthesizer synthesizer(modelSet(geometry, t3, 3, 1), geometry);
    // Steps 0 to 5 yield six speech tokens before the forced stop. The budget of 40 steps is far
    // off, so the attention is what ended the run.
    EXPECT_EQ(speakError(synthesizer, "."), ChatterboxError::generationTooLong(6, 0));
    EXPECT_EQ(t3.decodeRuns().size(), 6u);
}

TEST_F(ChatterboxSynthesizerTest, TheFlowBudgetCountsPromptAndSpeechTokens) {
    ChatterboxGeometry geometry = smallGeometry();
    geometry.flowTokenBucket = 10;
    ChatterboxT3Options options;
    options.script = chatterboxtest::scriptedTokens({1, 2, 3, 4, 5, 6, 7});
    const ChatterboxT3Models t3(geometry, options);
    const ChatterboxSynthesizer synthesizer(modelSet(geometry, t3, 3, 4), geometry);
    // The bucket of 10 holds 4 prompt tokens and leaves 6, so seven speech tokens are one too
    // many.
    EXPECT_EQ(speakError(synthesizer, "a"), ChatterboxError::generationTooLong(7, 6));
}

TEST_F(ChatterboxSynthesizerTest, TheDecodeStateIsSeededLayerByLayer) {
    ChatterboxGeometry geometry = smallGeometry();
    geometry.layerCount = 3;
    geometry.kvValuesPerLayer = 11;
    ChatterboxT3Options options;
    // 6563 is neither the stop token nor a speech token. It causes exactly one decode run, whose
    // seeded state can be inspected, and then the synthesis ends without reaching the audio
    // stages.
    options.script = chatterboxtest::scriptedTokens({6563});
    options.kvType = platform::ml::MultiArrayDataType::float16;
    const ChatterboxT3Models t3(geometry, options);
    const ChatterboxSynthesizer synthesizer(modelSet(geometry, t3), geometry);
    EXPECT_EQ(speakError(synthesizer, "a"), ChatterboxError::processingFailed("no speech tokens generated"));
    const auto runs = t3.decodeRuns();
    ASSERT_EQ(runs.size(), 1u);
    // The first and last of the 11 values of each layer are compared, for keys and values
    // separately, so a wrong layer offset, a short copy or swapped arrays would show.
    for (std::int64_t l = 0; l < 3; ++l) {
        const auto i = static_cast<std::size_t>(l);
        EXPECT_EQ(runs[0].firstKeys.at(i), chatterboxtest::kvValue(l, 0, false)) << l;
        EXPECT_EQ(runs[0].firstValues.at(i), chatterboxtest::kvValue(l, 0, true)) << l;
        EXPECT_EQ(runs[0].lastKeys.at(i), chatterboxtest::kvValue(l, 10, false)) << l;
        EXPECT_EQ(runs[0].lastValues.at(i), chatterboxtest::kvValue(l, 10, true)) << l;
    }
}

// The one run at the model's own sizes: 30 layers of 2 097 152 cache values each way.
TEST_F(ChatterboxSynthesizerTest, FullSizeCachesSeedTheDecodeState) {
    const ChatterboxGeometry geometry = ChatterboxGeometry::full();
    ChatterboxT3Options options;
    options.script = chatterboxtest::scriptedTokens({6563});
    options.kvType = platform::ml::MultiArrayDataType::float16;
    const ChatterboxT3Models t3(geometry, options);
    // Leaves out the geometry argument, so the constructor's default has to match the full sizes
    // the T3 models were built with.
    const ChatterboxSynthesizer synthesizer(modelSet(geometry, t3, ChatterboxConstants::condLength, 10));
    EXPECT_EQ(speakError(synthesizer, "a"), ChatterboxError::processingFailed("no speech tokens generated"));
    const auto runs = t3.decodeRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].curLen, 34 + 5 + 2);
    ASSERT_EQ(runs[0].firstKeys.size(), 30u);
    for (std::int64_t l = 0; l < 30; ++l) {
        const auto i = static_cast<std::size_t>(l);
        EXPECT_EQ(runs[0].firstKeys[i], chatterboxtest::kvValue(l, 0, false)) << l;
        EXPECT_EQ(runs[0].firstValues[i], chatterboxtest::kvValue(l, 0, true)) << l;
        // 2097151 is the last index of a layer's 2097152 values, so a copy that stops early is
        // caught.
        EXPECT_EQ(runs[0].lastKeys[i], chatterboxtest::kvValue(l, 2097151, false)) << l;
        EXPECT_EQ(runs[0].lastValues[i], chatterboxtest::kvValue(l, 2097151, true)) << l;
    }
}

TEST_F(ChatterboxSynthesizerTest, SpeechTokensBecomeSamplesAndTheSeedFixesThem) {
    const ChatterboxGeometry geometry = smallGeometry();
    ChatterboxT3Options options;
    options.script = chatterboxtest::scriptedTokens({5, 6561, 7, 6563, 9});
    const ChatterboxT3Models t3(geometry, options);
    const ChatterboxSynthesizer synthesizer(modelSet(geometry, t3, 3, 4), geometry);

    const ChatterboxSynthesizer::Result first = speak(synthesizer, "a", "en", 7);
    EXPECT_EQ(first.speechTokenCount, 3);
    EXPECT_EQ(first.decodeSteps, 6);  // five tokens, then the stop token
    // Tokens 5, 7 and 9 are spoken, six mel frames in all, or 2880 samples. The prompt's own
    // frames are not part of the result.
    ASSERT_EQ(first.samples.size(), 6u * 480);  // two mel frames per speech token
    // The vocoder echoes its noise, yet the first 480 samples, one mel frame, are expected to be
    // exactly silent.
    for (std::size_t i = 0; i < 480; ++i) ASSERT_EQ(first.samples[i], 0.0f) << i;
    for (const double seconds : {first.prefillSeconds, first.decodeSeconds, first.flowSeconds, first.vocoderSeconds}) {
        EXPECT_GE(seconds, 0.0);
    }

    const auto flowCalls = flow_.log->calls();
    ASSERT_EQ(flowCalls.size(), 1u);
    // The flow model has a fixed input of 20 tokens: the four prompt tokens, the three speech
    // tokens, then zeros. The token length of 7 marks where the real ones end.
    std::vector<std::int32_t> tokens(20, 0);
    const std::vector<std::int32_t> handedOn = {100, 101, 102, 103, 5, 7, 9};
    std::copy(handedOn.begin(), handedOn.end(), tokens.begin());
    EXPECT_EQ(flowCalls[0].tokens, tokens);
    EXPECT_EQ(flowCalls[0].tokenLength, 7);
    EXPECT_EQ(flowCalls[0].promptLength, 4);
    // The flow noise continues the stream after one draw per sampling step.
    std::uint64_t rng = 7;
    // Six draws: five for the scripted tokens and one for the stop token, which is sampled like
    // the others.
    for (int step = 0; step < 6; ++step) splitMix64NextDouble(rng);
    EXPECT_EQ(flowCalls[0].z.at(0), ChatterboxStages::standardNormal(rng));

    // The random state starts from the seed in each call, so a second call on the same synthesizer
    // repeats the samples exactly.
    const ChatterboxSynthesizer::Result again = speak(synthesizer, "a", "en", 7);
    EXPECT_EQ(again.samples, first.samples);
    const ChatterboxSynthesizer::Result other = speak(synthesizer, "a", "en", 8);
    // The script fixes the tokens and with them the length; the seed changes the noise, which the
    // echoing vocoder makes audible in the samples.
    EXPECT_EQ(other.samples.size(), first.samples.size());
    EXPECT_NE(other.samples, first.samples);
}

TEST_F(ChatterboxSynthesizerTest, PromptAndSpeechTokensMayFillTheFlowBucket) {
    ChatterboxGeometry geometry = smallGeometry();
    geometry.flowTokenBucket = 10;
    ChatterboxT3Options options;
    options.script = chatterboxtest::scriptedTokens({1, 2, 3, 4, 5, 6});
    const ChatterboxT3Models t3(geometry, options);
    const ChatterboxSynthesizer synthesizer(modelSet(geometry, t3, 3, 4), geometry);
    const ChatterboxSynthesizer::Result result = speak(synthesizer, "a");
    EXPECT_EQ(result.speechTokenCount, 6);
    const auto flowCalls = flow_.log->calls();
    ASSERT_EQ(flowCalls.size(), 1u);
    // 4 + 6 = 10 fills the bucket exactly, which is allowed, and leaves no zero padding behind the
    // speech tokens.
    EXPECT_EQ(flowCalls[0].tokens, (std::vector<std::int32_t>{100, 101, 102, 103, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(result.samples.size(), 12u * 480);
}

TEST_F(ChatterboxSynthesizerTest, ARunOutBudgetIsSynthesisedAsItStands) {
    ChatterboxGeometry geometry = smallGeometry();
    geometry.maxNewTokens = 5;
    ChatterboxT3Options options;
    options.script = chatterboxtest::alternatingTokens(10, 11);
    const ChatterboxT3Models t3(geometry, options);
    const ChatterboxSynthesizer synthesizer(modelSet(geometry, t3, 3, 4), geometry);
    const ChatterboxSynthesizer::Result result = speak(synthesizer, "a");
    // Running out of steps is not an error: the five tokens sampled so far go on to the flow and
    // vocoder stages.
    EXPECT_EQ(result.decodeSteps, 5);
    EXPECT_EQ(result.speechTokenCount, 5);
    // The last token is fed to the decode model too, so runs and steps are equal here. When a stop
    // token ends the loop there is one run fewer than steps.
    EXPECT_EQ(t3.decodeRuns().size(), 5u);
}

}  // namespace chatterbox_synthesizer_test
}  // namespace coravox
