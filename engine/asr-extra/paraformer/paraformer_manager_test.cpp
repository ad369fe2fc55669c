/*
 * Checks ParaformerManager in two ways: whole transcriptions over synthetic models, and direct
 * calls to its numeric helpers with results worked out by hand. In the whole runs the alphas are
 * written into the audio itself, so a test chooses which frames fire, then reads the recorded
 * encoder and decoder calls to see what reached each model. The timing tests follow the path from
 * repeated alphas to firing times, then through envelope and speech-run search to joined words.
 * Each test builds its own rig, so recorded calls do not mix between tests.
 */
#include "engine/asr-extra/paraformer/paraformer_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/asr-extra/paraformer/testing/paraformer_synthetic_models.h"
#include "engine/foundation/core/asr_error.h"
#include "engine/hub/testing/console_lines.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace paraformer_manager_test {

namespace fs = std::filesystem;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using paraformertest::DecoderOptions;
using paraformertest::NetworkOptions;
using paraformertest::PreprocessorOptions;
using paraformertest::SyntheticParaformer;
using Segments = std::vector<TimestampedSegment>;

// Each entry serves a decoding rule: ids 0–2 are control tokens to be dropped, 3 and 4 carry a
// leading word mark, 5 has none and so attaches to the text before it, 6 is an empty text, and 7
// should appear only if a row past the requested count is read. The table is a function-local
// static, so the returned reference stays valid for the whole run.
const ParaformerModels::Vocabulary& paraformerTestVocabulary() {
    static const ParaformerModels::Vocabulary table{{0, "<blank>"}, {1, "<s>"},      {2, "</s>"},
                                                    {3, "\u2581hello"}, {4, "\u2581world"}, {5, "\u4f60"},
                                                    {6, ""},         {7, "LATE"}};
    return table;
}

// Samples whose sample t × 160 is the alpha of frame t (the stand-ins pass it through).
std::vector<float> samplesForAlphas(const std::vector<float>& alphas) {
    // A frame is 160 samples, 10 ms at 16 kHz. {0.5, 0.25} gives 320 samples with 0.5 at index 0,
    // 0.25 at index 160 and zeros elsewhere.
    std::vector<float> samples(alphas.size() * 160, 0.0f);
    for (std::size_t t = 0; t < alphas.size(); ++t) samples[t * 160] = alphas[t];
    return samples;
}

// Joins the synthetic models and a manager that runs on them, so a test can transcribe through one
// and inspect the recorded calls through the other. The defaults let a test set only the stage it
// is about.
struct ParaformerRig {
    explicit ParaformerRig(PreprocessorOptions pre = {}, NetworkOptions enc = {}, NetworkOptions cif = {},
                           DecoderOptions dec = {})
        : nets(pre, enc, cif, dec),
          manager(ParaformerModels{nets.preprocessor, nets.encoder, nets.cifAlphas, nets.decoder,
                                   paraformerTestVocabulary()}) {}
    // Must stay declared before the manager: members are initialised in declaration order, and the
    // manager is built from the models held here.
    SyntheticParaformer nets;
    ParaformerManager manager;
};

// [1, rows, V] float32 logits whose row k scores ids[k] highest.
MultiArray logitsFor(const std::vector<std::int64_t>& ids, std::int64_t vocabulary = 8) {
    // There is one row per id, so asking for more tokens than ids asks for rows that do not exist.
    // Each id must be below `vocabulary`, since it is used as the last index.
    MultiArray logits({1, static_cast<std::int64_t>(ids.size()), vocabulary}, MultiArrayDataType::float32);
    for (std::size_t k = 0; k < ids.size(); ++k) logits.setValue({0, static_cast<std::int64_t>(k), ids[k]}, 3.0);
    return logits;
}

// Compares positions exactly and embeddings within 1e-6, because the manager sums in single
// precision while the reference values are read as doubles.
TEST(ParaformerCifTest, SumsMatchTheIndependentReference) {
    // The path is taken from this source file's location, so the testdata folder has to be
    // reachable there when the test runs.
    std::ifstream in(fs::path(__FILE__).parent_path() / "testdata" / "cif_reference.json");
    ASSERT_TRUE(in) << "cif_reference.json";
    const nlohmann::json cases = nlohmann::json::parse(in);
    // A fixed count keeps an emptied or shortened reference file from passing with fewer
    // comparisons.
    ASSERT_EQ(cases.size(), 4u);
    for (const nlohmann::json& c : cases) {
        const auto frames = c["frames"].get<std::vector<std::vector<float>>>();
        const auto alphas = c["alphas"].get<std::vector<float>>();
        const auto expected = c["embeddings"].get<std::vector<std::vector<double>>>();
        const CifOutput fired = ParaformerManager::integrateAndFire(frames, alphas);
        EXPECT_EQ(fired.positions, c["positions"].get<std::vector<std::int64_t>>()) << c["name"];
        // Stops the test on a size mismatch, because the loop below indexes both lists with the
        // same k.
        ASSERT_EQ(fired.embeddings.size(), expected.size()) << c["name"];
        for (std::size_t k = 0; k < expected.size(); ++k) {
            ASSERT_EQ(fired.embeddings[k].size(), expected[k].size());
            for (std::size_t d = 0; d < expected[k].size(); ++d) {
                EXPECT_NEAR(fired.embeddings[k][d], expected[k][d], 1e-6) << c["name"] << " token " << k;
            }
        }
    }
    // The issue's case by hand: the second token fires on the tail step (0.8 + 0.45 ≥ 1).
    const CifOutput fired = ParaformerManager::integrateAndFire({{1}, {2}, {4}}, std::vector<float>{0.6f, 0.6f, 0.6f});
    // The sum reaches 1.2 at step 1 and fires there; step 3 equals the frame count and marks the
    // tail.
    EXPECT_EQ(fired.positions, (std::vector<std::int64_t>{1, 3}));
    ASSERT_EQ(fired.embeddings.size(), 2u);
    // The firing frame is split: 0.6 × 1 plus the 0.4 still missing to 1, × 2, makes 1.4. The 0.2
    // left over opens the next token, giving 0.2 × 2 + 0.6 × 4 = 2.8. The tail adds to the sum
    // that decides firing but brings no frame of its own into the embedding.
    EXPECT_NEAR(fired.embeddings[0][0], 1.4, 1e-6);
    EXPECT_NEAR(fired.embeddings[1][0], 2.8, 1e-6);
}

// Tests both sides of the limit. Alphas of 1 at frames 0 and 511 each fire alone, so the last
// permitted frame is shown to count, while the same value at frame 512 would add a third "hello"
// and make tn 3.
TEST(ParaformerManagerTest, FiveHundredTwelveFramesPassAndMoreAreCutWithAWarning) {
    for (const std::int64_t frames : {std::int64_t{512}, std::int64_t{513}}) {
        PreprocessorOptions pre;
        pre.frames = frames;
        ParaformerRig rig(pre);
        std::vector<float> alphas(static_cast<std::size_t>(frames), 0.0f);
        alphas[0] = 1.0f;
        alphas[511] = 1.0f;
        if (frames == 513) alphas[512] = 1.0f;  // beyond the cap: must never fire
        hubtest::ScopedConsoleLines console;
        EXPECT_EQ(rig.manager.transcribe(samplesForAlphas(alphas)), "hello hello") << frames;
        const std::vector<std::string> lines = console.take();
        if (frames == 513) {
            EXPECT_EQ(lines, (std::vector<std::string>{
                                 "[WARN] [Coravox.ParaformerManager] audio too long (513 frames); truncating to 512"}));
        } else {
            // The streamed message is evaluated only when the check fails, which is when there is
            // a first line to read.
            EXPECT_TRUE(lines.empty()) << lines.front();
        }
        ASSERT_EQ(rig.nets.encoderCalls().size(), 1u);
        EXPECT_EQ(rig.nets.encoderCalls()[0].bucket, 512);
        // The length is 512 for 513 frames too, so the cut happens before the encoder and not
        // after it.
        EXPECT_EQ(rig.nets.encoderCalls()[0].length, 512);
        ASSERT_EQ(rig.nets.decoderCalls().size(), 1u);
        EXPECT_EQ(rig.nets.decoderCalls()[0].elen, 512);
        EXPECT_EQ(rig.nets.decoderCalls()[0].tn, 2);
    }
}

// The same alphas must give the same text and decoder inputs whatever the element type and row
// padding of the model outputs. Reading a padded array as if it were dense would shift the later
// rows and change the sums checked here.
TEST(ParaformerManagerTest, EmbeddingsReachTheDecoderWithTheFramesAcrossTypesAndLayouts) {
    struct Case {
        MultiArrayDataType features, encoder, alphas, logits;
        std::int64_t padding;
    };
    const std::vector<Case> cases{
        {MultiArrayDataType::float32, MultiArrayDataType::float32, MultiArrayDataType::float32, MultiArrayDataType::float32, 0},
        {MultiArrayDataType::float16, MultiArrayDataType::float16, MultiArrayDataType::float16, MultiArrayDataType::float16, 3},
        {MultiArrayDataType::float32, MultiArrayDataType::float16, MultiArrayDataType::float32, MultiArrayDataType::float16, 2},
    };
    for (const Case& c : cases) {
        PreprocessorOptions pre;
        pre.dataType = c.features;
        pre.padding = c.padding;
        NetworkOptions enc{c.encoder, c.padding};
        NetworkOptions cif{c.alphas, 0};
        DecoderOptions dec;
        dec.ids = {3, 4};
        dec.dataType = c.logits;
        ParaformerRig rig(pre, enc, cif, dec);
        // 0.5 is exact in float16; frames 0–1 make one token, frames 2–3 another.
        const std::vector<float> alphas{0.5f, 0.5f, 0.5f, 0.5f};
        EXPECT_EQ(rig.manager.transcribe(samplesForAlphas(alphas)), "hello world");
        ASSERT_EQ(rig.nets.encoderCalls().size(), 1u);
        // Four frames run in the 128 bucket, while the decoder is still told the true length of 4.
        EXPECT_EQ(rig.nets.encoderCalls()[0].bucket, 128);
        ASSERT_EQ(rig.nets.decoderCalls().size(), 1u);
        // Kept in a local so that the reference to its first element stays valid for the checks
        // below.
        const auto calls = rig.nets.decoderCalls();
        const auto& call = calls[0];
        EXPECT_EQ(call.elen, 4);
        EXPECT_EQ(call.tn, 2);
        // Embedding value 1 is the alpha-weighted sum of frame numbers; value 511 the weight.
        EXPECT_FLOAT_EQ(call.ac[0 * 512 + 1], 0.5f * 0 + 0.5f * 1);
        // Row k starts at k × 512. The second token is 0.5 × 2 + 0.5 × 3 = 2.5 with weight 1, and
        // the row after the last token, like the encoder row after the last frame, holds zeros.
        EXPECT_FLOAT_EQ(call.ac[1 * 512 + 1], 0.5f * 2 + 0.5f * 3);
        EXPECT_FLOAT_EQ(call.ac[1 * 512 + 511], 1.0f);
        EXPECT_FLOAT_EQ(call.ac[2 * 512 + 511], 0.0f);
        EXPECT_FLOAT_EQ(call.enc[3 * 512 + 1], 3.0f);
        EXPECT_FLOAT_EQ(call.enc[4 * 512 + 511], 0.0f);
    }
}

// Covers values above 1, below 0 and NaN. A NaN left in a running sum would make every later
// threshold comparison false, so no further token could fire.
TEST(ParaformerManagerTest, AlphasOutsideZeroToOneAreTakenIntoIt) {
    DecoderOptions dec;
    dec.ids = {3, 4, 5};
    ParaformerRig rig({}, {}, {}, dec);
    // As 1, 0.25, 0.75, 0, 0, 1: three tokens of weight 1, none negative.
    const std::vector<float> alphas{2.5f, 0.25f, 0.75f, std::numeric_limits<float>::quiet_NaN(), -0.4f, 1.0f};
    // Frame 0 fires alone, frames 1 and 2 add up to 1, and frames 3 and 4 count as 0, so frame 5
    // fires the third token by itself. Id 5 has no word mark, hence no space before the last
    // character.
    EXPECT_EQ(rig.manager.transcribe(samplesForAlphas(alphas)), "hello world\u4f60");
    ASSERT_EQ(rig.nets.decoderCalls().size(), 1u);
    const auto calls = rig.nets.decoderCalls();
    const auto& call = calls[0];
    EXPECT_EQ(call.tn, 3);
    // Value 1 is the alpha-weighted sum of frame numbers, value 511 the weight.
    const std::vector<float> sums{0.0f, 0.25f * 1 + 0.75f * 2, 5.0f};
    for (std::size_t k = 0; k < sums.size(); ++k) {
        EXPECT_FLOAT_EQ(call.ac[k * 512 + 1], sums[k]) << k;
        EXPECT_FLOAT_EQ(call.ac[k * 512 + 511], 1.0f) << k;
    }
}

TEST(ParaformerManagerTest, NothingFiredGivesNoTextAndNoSegmentsWithoutADecoderCall) {
    ParaformerRig rig;
    // Even with the tail the sum is 0.2 + 0.2 + 0.45 = 0.85, below the threshold of 1.
    const std::vector<float> samples = samplesForAlphas({0.2f, 0.2f});
    EXPECT_EQ(rig.manager.transcribe(samples), "");
    EXPECT_EQ(rig.manager.transcribeWithTimestamps(samples), Segments{});
    EXPECT_TRUE(rig.nets.decoderCalls().empty());
}

// With 150 alphas of 1 every frame fires. Row 127 must hold frame 127, which shows that the first
// tokens are kept and the later ones dropped.
TEST(ParaformerManagerTest, OnlyTheFirst128TokensReachTheDecoder) {
    DecoderOptions dec;
    dec.ids = {5};
    ParaformerRig rig({}, {}, {}, dec);
    const std::vector<float> alphas(150, 1.0f);
    std::string expected;
    for (int i = 0; i < 128; ++i) expected += "\u4f60";
    EXPECT_EQ(rig.manager.transcribe(samplesForAlphas(alphas)), expected);
    ASSERT_EQ(rig.nets.decoderCalls().size(), 1u);
    EXPECT_EQ(rig.nets.decoderCalls()[0].tn, 128);
    EXPECT_FLOAT_EQ(rig.nets.decoderCalls()[0].ac[127 * 512 + 1], 127.0f);
    // Integrate-and-fire itself still returns all 150 tokens; the limit of 128 is applied after
    // it.
    EXPECT_EQ(CifOutput(ParaformerManager::integrateAndFire(std::vector<std::vector<float>>(150, {1.0f}), alphas))
                  .embeddings.size(),
              150u);
}

TEST(ParaformerManagerTest, TextDropsControlIdsAndWordMarksAtTheEdges) {
    ParaformerRig rig;
    // Ids 0, 1 and 2 vanish and id 6 adds nothing, leaving two marked words. Their marks become
    // spaces, and the one at the front is trimmed.
    EXPECT_EQ(rig.manager.decodeText(logitsFor({0, 3, 1, 4, 2, 6}), 6), "hello world");
    EXPECT_EQ(rig.manager.decodeText(logitsFor({5, 5, 3}), 3), "\u4f60\u4f60 hello");
    // Only K rows are read.
    EXPECT_EQ(rig.manager.decodeText(logitsFor({3, 7}), 1), "hello");
    // One row cannot supply two tokens, so the call throws instead of reading past the array.
    EXPECT_THROW(rig.manager.decodeText(logitsFor({3}), 2), ASRError);
}

// Replaces one model at a time with one that yields only an output called "other", and expects the
// error to name the stage and the output it lacked. Both alphas are 1, so tokens fire and the
// decoder case is reached.
TEST(ParaformerManagerTest, MissingOutputsAreNamedProcessingFailures) {
    struct Case {
        int model;
        std::string message;
    };
    const std::vector<Case> cases{
        {0, "Paraformer preprocessor produced no `features`"},
        {1, "Paraformer encoder produced no `enc_out`"},
        {2, "Paraformer CifAlphas produced no `alphas`"},
        {3, "Paraformer decoder produced no `logits`"},
    };
    for (const Case& c : cases) {
        ParaformerRig rig;
        // A copy, so swapping one model below leaves the rig's own set whole for the second
        // manager.
        ParaformerModels models = rig.manager.models();
        platform::ml::ModelDescription description;
        description.outputDescriptionsByName =
            platform::ml::describe({platform::ml::multiArrayFeature("other", {1}, MultiArrayDataType::float32)});
        auto broken = std::make_shared<testsupport::SyntheticModel>(
            description, [](const platform::ml::FeatureProvider&, platform::ml::ModelState*,
                            platform::ml::PredictionContext& output) {
                output.makeOutput("other", {1}, MultiArrayDataType::float32);
            });
        (c.model == 0 ? models.preprocessor : c.model == 1 ? models.encoder : c.model == 2 ? models.cifAlphas
                                                                                         : models.decoder) = broken;
        ParaformerManager manager(models);
        const ASRError error = testsupport::thrownBy<ASRError>(
            [&] { manager.transcribe(samplesForAlphas({1.0f, 1.0f})); });
        EXPECT_EQ(std::string(error.what()), "ASR processing failed: " + c.message);
        // Still usable.
        ParaformerManager whole(rig.manager.models());
        EXPECT_EQ(whole.transcribe(samplesForAlphas({1.0f})), "hello");
    }
}

// Since 1 is taken off and at most one firing happens per step, 2.5 fires at step 0 leaving 1.5,
// again at step 1 leaving 0.5, and not at step 2. The threshold just under 1 lets a sum that
// rounding left slightly short still fire.
TEST(ParaformerTimestampsTest, FirePositionsSubtractOneAfterEachFiring) {
    const std::vector<std::pair<std::vector<float>, std::vector<std::int64_t>>> cases{
        {{0.5f, 0.5f, 0.5f, 0.5f}, {1, 3}}, {{0.3f, 0.3f}, {}}, {{}, {}}, {{2.5f, 0.0f, 0.0f}, {0, 1}}};
    for (const auto& [values, positions] : cases) {
        EXPECT_EQ(ParaformerManager::firePositions(values, 0.9999f), positions);
    }
}

TEST(ParaformerTimestampsTest, RepeatedAlphasFireOnTheTwentyMillisecondGrid) {
    const std::vector<float> alphas{0.4f, 0.4f, 0.4f};
    const std::vector<float> repeated = ParaformerManager::repeatedAlphas(alphas);
    ASSERT_EQ(repeated.size(), 10u);
    EXPECT_EQ(repeated.back(), 0.45f);
    // Nine values of 0.4 and the tail: the sum reaches 1.2 at step 2, 1.0 at step 4, 1.2 at step
    // 7, and 0.6 + 0.45 = 1.05 at step 9.
    EXPECT_EQ(ParaformerManager::firePositions(repeated, 0.9999f), (std::vector<std::int64_t>{2, 4, 7, 9}));
    // Three tokens want four firings, which is what the alphas give, so the times are the steps ×
    // 0.02 s without rescaling.
    const std::vector<double> times = ParaformerManager::fireTimes(alphas, 3);
    ASSERT_EQ(times.size(), 4u);
    const double expected[] = {0.04, 0.08, 0.14, 0.18};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(times[i], expected[i], 1e-12);
    // Two tokens want three firings: one rescale (×3 / 4.05), no further correction.
    const std::vector<double> rescaled = ParaformerManager::fireTimes(alphas, 2);
    // The values total 9 × 0.4 + 0.45 = 4.05. Scaled, 0.4 becomes about 0.296 and the tail about
    // 0.333, firing at steps 3, 6 and 9. The last sum is 1 only up to rounding, so it depends on
    // the 0.9999 threshold.
    std::vector<float> scaled = repeated;
    for (float& v : scaled) v *= 3.0f / 4.05f;
    EXPECT_EQ(rescaled.size(), ParaformerManager::firePositions(scaled, 0.9999f).size());
    EXPECT_EQ(rescaled.size(), 3u);
}

TEST(ParaformerTimestampsTest, PercentileEnvelopeAndSmoothing) {
    // For three values the index is ⌊q × 2⌋: 0.5 gives 1, the middle value, and 0.1 gives 0, the
    // smallest.
    EXPECT_EQ(ParaformerManager::percentile(std::vector<float>{3, 1, 2}, 0.5f), 2.0f);
    EXPECT_EQ(ParaformerManager::percentile(std::vector<float>{3, 1, 2}, 0.1f), 1.0f);
    EXPECT_EQ(ParaformerManager::percentile(std::vector<float>{}, 0.5f), 0.0f);
    // One 0.01 s frame is 160 samples, all there are, so the result is empty and not a single
    // value.
    EXPECT_TRUE(ParaformerManager::frameRms(std::vector<float>(160, 1.0f), 16000, 0.01).empty());
    std::vector<float> samples(400, 0.5f);
    // Alternating signs give a mean of 0 but a root mean square of 2. Of the 400 samples, the last
    // 80 do not fill a frame and are left out.
    for (std::size_t i = 160; i < 320; ++i) samples[i] = (i % 2) ? 2.0f : -2.0f;
    EXPECT_EQ(ParaformerManager::frameRms(samples, 16000, 0.01), (std::vector<float>{0.5f, 2.0f}));
    // The ends average only the values that exist: (3 + 6) / 2 = 4.5 and (9 + 12) / 2 = 10.5. The
    // next check has a window equal to the count, so the input comes back unchanged.
    EXPECT_EQ(ParaformerManager::movingAverage(std::vector<float>{3, 6, 9, 12}, 3),
              (std::vector<float>{4.5f, 6.0f, 9.0f, 10.5f}));
    EXPECT_EQ(ParaformerManager::movingAverage(std::vector<float>{1, 2, 3}, 3), (std::vector<float>{1, 2, 3}));
}

TEST(ParaformerTimestampsTest, TheVoicedRunNearestTheCentreWinsAndTheEarlierOnATie) {
    // Holds runs at frames 2–4 (middle 0.03 s) and 6–8 (middle 0.07 s), and a pair at 10–11 that
    // is below the minimum of three.
    const std::vector<float> envelope{0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1};
    struct Case {
        double lo, hi, centre;
        std::optional<std::pair<double, double>> run;
    };
    const std::vector<Case> cases{
        {0.0, 0.11, 0.04, std::pair{0.02, 0.04}},
        {0.0, 0.11, 0.07, std::pair{0.06, 0.08}},
        {0.0, 0.11, 0.05, std::pair{0.02, 0.04}},  // equally far: the earlier
        {0.09, 0.11, 0.1, std::nullopt},           // a run of two is too short
        {0.0, 0.0, 0.0, std::nullopt},
        {0.2, 0.3, 0.2, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto run = ParaformerManager::nearestSpeechRun(envelope, 3, c.lo, c.hi, c.centre, 0.01, 0.5f);
        // Stops on a mismatch, so the expected run read below is present whenever a run was found.
        ASSERT_EQ(run.has_value(), c.run.has_value()) << c.centre;
        if (run) {
            EXPECT_NEAR(run->first, c.run->first, 1e-12);
            EXPECT_NEAR(run->second, c.run->second, 1e-12);
        }
    }
}

// Exact comparison of the times works because joining copies starts and ends and does no
// arithmetic on them. The first word takes its start from "hel@@" and its end from the next piece.
// A lone word mark leaves an empty text and is dropped, and a final "end@@" with nothing after it
// loses its marker and keeps its own span.
TEST(ParaformerTimestampsTest, ContinuationPiecesJoinIntoWords) {
    const Segments raw{{0.1, 0.2, "hel@@"}, {0.2, 0.3, "\u2581lo"}, {0.3, 0.5, "\u2581world"},
                       {0.5, 0.6, "\u2581"}, {0.6, 0.7, "end@@"}};
    EXPECT_EQ(ParaformerManager::joinPieces(raw),
              (Segments{{0.1, 0.3, "hello"}, {0.3, 0.5, "world"}, {0.6, 0.7, "end"}}));
    EXPECT_EQ(ParaformerManager::joinPieces({{-0.5, 0.2, "a"}}), (Segments{{0.0, 0.2, "a"}}));
}

TEST(ParaformerTimestampsTest, SilentAudioGivesFallbackSpansOneAfterAnother) {
    ParaformerRig rig;
    const std::vector<float> alphas{0.4f, 0.4f, 0.4f};
    const Segments segments =
        rig.manager.buildTimestampedSegments(logitsFor({3, 0, 4, 5}), 4, alphas, std::vector<float>(16000, 0.0f));
    // Four tokens give three segments, because the second has id 0 and produces no text. The spans
    // still meet without a gap.
    ASSERT_EQ(segments.size(), 3u);
    const Segments expected{{0.0, 0.1, "hello"}, {0.1, 0.2, "world"}, {0.2, 0.6, "\u4f60"}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(segments[i].text, expected[i].text);
        EXPECT_NEAR(segments[i].startTime, expected[i].startTime, 1e-9) << i;
        EXPECT_NEAR(segments[i].endTime, expected[i].endTime, 1e-6) << i;
    }
    // A voiced stretch of frames 4–9 (0.04–0.1 s) near the first firing point (0.04 s).
    std::vector<float> voiced(16000, 0.0f);
    // There are 16 samples per millisecond, so this fills samples 640 to 1599.
    for (std::size_t i = 40 * 16; i < 100 * 16; ++i) voiced[i] = 0.5f;
    // One token wants two firings. Six values of 0.4 and the tail fire at steps 2 and 4, 0.04 s
    // and 0.08 s, so nothing is rescaled.
    const Segments one = rig.manager.buildTimestampedSegments(logitsFor({3}), 1, std::vector<float>{0.4f, 0.4f}, voiced);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].text, "hello");
    // Smoothing widens the stretch by one frame each side: frames 3–10.
    EXPECT_NEAR(one[0].startTime, 0.03, 1e-12);
    // The end is the last frame's index × 0.01 s, so frame 10 gives 0.10 and not 0.11.
    EXPECT_NEAR(one[0].endTime, 0.10, 1e-12);
}

TEST(ParaformerTimestampsTest, TimedTranscriptionGivesOneInAudioSegmentPerWord) {
    DecoderOptions dec;
    dec.ids = {3, 4};
    ParaformerRig rig({}, {}, {}, dec);
    std::vector<float> samples = samplesForAlphas({0.5f, 0.5f, 0.5f, 0.5f});
    // Lengthens the audio to one second of which only the first four frames have non-zero alphas.
    // After two tokens the sum is 0, and the tail alone cannot fire a third.
    samples.resize(16000, 0.0f);
    const Segments segments = rig.manager.transcribeWithTimestamps(samples);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].text, "hello");
    EXPECT_EQ(segments[1].text, "world");
    // Carries the end of the previous segment, so the loop checks order, no overlap and no
    // negative start together.
    double previous = 0.0;
    for (const TimestampedSegment& segment : segments) {
        EXPECT_GE(segment.startTime, previous);
        EXPECT_LE(segment.startTime, segment.endTime);
        EXPECT_LE(segment.endTime, 1.0);
        previous = segment.endTime;
    }
    ASSERT_EQ(rig.nets.decoderCalls().size(), 1u);
    EXPECT_EQ(rig.nets.decoderCalls()[0].tn, 2);
}

}  // namespace paraformer_manager_test
}  // namespace coravox
