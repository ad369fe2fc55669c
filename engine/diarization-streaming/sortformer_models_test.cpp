/*
 * Runs SortformerModels against a toy network, a synthetic model registry and a loopback hub, so
 * no real weights are needed. The first tests drive runMainModel and compare its input arrays and
 * outputs with values worked out from the same rows by the toy helpers. The next ones check the
 * geometry read from model metadata and the choice of compute units. The last load a model from a
 * local package and then through the hub; the registry records which units reached the loader, and
 * the hub's request lists show whether anything was asked for.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/diarization-streaming/sortformer_error.h"
#include "engine/diarization-streaming/sortformer_models.h"
#include "engine/diarization-streaming/testing/sortformer_toy_voices.h"
#include "engine/diarization-streaming/testing/toy_sortformer_model.h"
#include "engine/foundation/core/repo.h"
#include "engine/foundation/system/environment.h"
#include "engine/hub/models/model_registry.h"
#include "engine/hub/testing/loopback_hub_session.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using ModelNames::Sortformer::ModelPrecision;
using ModelNames::Sortformer::Variant;
using platform::ml::ComputeUnits;
using sortformertest::ToySortformerOptions;

// Kept as an integer because one row below tests a single byte under 8 GiB.
constexpr std::uint64_t kSortformerGiB = 1ull << 30;

// A small geometry: chunks of 2 + 1 + 1 output frames (32 mel frames), a FIFO of 3 and a cache
// of 16 embedding frames.
SortformerConfig smallSortformerConfig() {
    // Eight mel frames make one output frame, so the chunk array takes (2 + 1 + 1) * 8 = 32 mel
    // frames. The tests write 32, 3, 16 and the total of 23 prediction rows as plain numbers, so
    // changing a size here means changing them too.
    return SortformerConfig::make(std::nullopt, ModelPrecision::fp16, 2, 1, 1, 3, 16, 2, 0.2f, 3, 0.25f, 0.05f,
                                  0.75f, 1.5f, 0.5f, false);
}

SortformerModels toySortformerModels(const SortformerConfig& config, const ToySortformerOptions& options = {}) {
    // The same config goes to the wrapper and to the toy network, so the arrays filled by the one
    // have the sizes the other is built for.
    return SortformerModels(config, sortformertest::makeToySortformerModel(config, options), 0.0);
}

// `frames` rows of `width` values; row r is the mel frame of voice r % 4 (so its embedding is
// loud in that group), or counts up when `counting`.
std::vector<float> sortformerRows(std::int64_t frames, std::int64_t width, float base) {
    // The background of -16 lies far below the marked values, which are 1 or more for the bases
    // used in these tests.
    std::vector<float> rows(static_cast<std::size_t>(frames * width), -16.0f);
    for (std::int64_t r = 0; r < frames; ++r) {
        // Band 32g + 5 of the row's group g, with a value that tells the rows apart.
        rows[static_cast<std::size_t>(r * width + (r % 4) * 32 + 5)] = base + static_cast<float>(r);
        // The last column differs by row too, at half the step. Row 5 with base 1 gets 1 + 5 = 6
        // in column (5 % 4) * 32 + 5 = 37 and 1 + 2.5 = 3.5 in the last column, so a shifted row
        // shows up in a comparison.
        rows[static_cast<std::size_t>(r * width + width - 1)] = base + 0.5f * static_cast<float>(r);
    }
    return rows;
}

std::vector<float> sortformerArrayValues(const platform::ml::MultiArray& array) {
    // Reads the whole array, padding included, so the comparisons also catch stale values behind
    // the rows in use.
    const float* data = array.dataAs<float>();
    return std::vector<float>(data, data + array.count());
}

// `values` zero-padded or cut to `count`.
std::vector<float> sortformerFittedTo(std::vector<float> values, std::size_t count) {
    // One resize covers both cases: it appends zeros when the vector is short and drops the tail
    // when it is long.
    values.resize(count, 0.0f);
    return values;
}

TEST(SortformerModelsTest, InputsAreZeroPaddedOrCutAndPredictionsFollowThemAndTheLengths) {
    const SortformerConfig config = smallSortformerConfig();
    // Capacities of the three input arrays in values: mel rows are 128 wide and embedding rows
    // 512.
    const std::size_t chunkValues = 32 * 128, fifoValues = 3 * 512, cacheValues = 16 * 512;
    const struct {
        std::int64_t chunkFrames, chunkLength, fifoFrames, fifoLength, cacheFrames, cacheLength;
    } rows[] = {
        {10, 10, 2, 2, 5, 5},     // all shorter than their arrays
        {32, 32, 3, 3, 16, 16},   // exactly their size
        {40, 32, 5, 3, 20, 16},   // longer: cut
        {17, 17, 0, 0, 0, 0},     // empty FIFO and cache
        {1, 1, 3, 1, 16, 2},      // lengths below the frames given
    };
    // One instance serves all the rows, so its arrays are reused. The empty FIFO and cache of the
    // fourth row would show leftovers of the third if a run did not clear what it does not fill.
    SortformerModels models = toySortformerModels(config);
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.chunkFrames << " " << row.fifoFrames << " " << row.cacheFrames);
        const std::vector<float> chunk = sortformerRows(row.chunkFrames, 128, 1.0f);
        const std::vector<float> fifo = sortformerRows(row.fifoFrames, 512, 2.0f);
        const std::vector<float> cache = sortformerRows(row.cacheFrames, 512, 3.0f);
        // The cache goes before the FIFO in this call, though the table lists them the other way
        // round. Both are float vectors followed by a length, so a swap would still compile.
        const SortformerModels::MainModelOutput output =
            models.runMainModel(chunk, row.chunkLength, cache, row.cacheLength, fifo, row.fifoLength, config);

        const std::vector<float> chunkIn = sortformerFittedTo(chunk, chunkValues);
        const std::vector<float> fifoIn = sortformerFittedTo(fifo, fifoValues);
        const std::vector<float> cacheIn = sortformerFittedTo(cache, cacheValues);
        EXPECT_EQ(sortformerArrayValues(models.chunkArray), chunkIn);
        EXPECT_EQ(sortformerArrayValues(models.fifoArray), fifoIn);
        EXPECT_EQ(sortformerArrayValues(models.spkcacheArray), cacheIn);
        // Lengths are passed on as given and not derived from the data. The last row hands over 3
        // FIFO frames with length 1: all 3 are copied, while the length array says 1.
        EXPECT_EQ(models.chunkLengthArray.dataAs<std::int32_t>()[0], row.chunkLength);
        EXPECT_EQ(models.fifoLengthArray.dataAs<std::int32_t>()[0], row.fifoLength);
        EXPECT_EQ(models.spkcacheLengthArray.dataAs<std::int32_t>()[0], row.cacheLength);

        // Rounds up to whole output frames: 32 mel frames give 4, 17 give 3 and 1 gives 1.
        const std::int64_t chunkRows = (row.chunkLength + 7) / 8;
        EXPECT_EQ(output.chunkLength, chunkRows);
        EXPECT_EQ(output.chunkEmbeddings, sortformertest::toySortformerChunkEmbeddings(config, chunkIn));
        // The size follows from the capacities, 23 rows of 4 speakers or 92 values, however few
        // rows are in use.
        ASSERT_EQ(output.predictions.size(), (16u + 3u + 4u) * 4u);
        EXPECT_EQ(output.predictions, sortformertest::toySortformerPredictions(config, chunkIn, row.chunkLength,
                                                                                cacheIn, row.cacheLength, fifoIn,
                                                                                row.fifoLength));
        // The packed rows: cache, FIFO, chunk, each active in its row's group; zeros after.
        std::vector<std::int64_t> expectedGroups;
        for (std::int64_t r = 0; r < row.cacheLength; ++r) expectedGroups.push_back(r % 4);
        for (std::int64_t r = 0; r < row.fifoLength; ++r) expectedGroups.push_back(r % 4);
        // Output row r belongs to mel row 8r, and 8r % 4 is 0, so all chunk rows are expected in
        // group 0.
        for (std::int64_t r = 0; r < chunkRows; ++r) expectedGroups.push_back((8 * r) % 4);
        for (std::size_t r = 0; r < 23; ++r) {
            for (std::size_t k = 0; k < 4; ++k) {
                const float p = output.predictions[r * 4 + k];
                // In the last table row, 2 cache rows, 1 FIFO row and 1 chunk row fill rows 0 to
                // 3, and the remaining 19 must be exactly zero.
                if (r >= expectedGroups.size()) {
                    EXPECT_EQ(p, 0.0f) << r;
                } else if (static_cast<std::int64_t>(k) == expectedGroups[r]) {
                    EXPECT_GE(p, 0.9f) << r;
                } else {
                    EXPECT_LE(p, 0.1f) << r;
                }
            }
        }
    }
}

TEST(SortformerModelsTest, AnEmptyCacheAndFifoLeaveZeroArraysWithLengthZeroAfterFullOnes) {
    const SortformerConfig config = smallSortformerConfig();
    SortformerModels models = toySortformerModels(config);
    const std::vector<float> chunk = sortformerRows(32, 128, 1.0f);
    // Fills both arrays first, so the zeros expected below have to come from the second run
    // clearing them.
    models.runMainModel(chunk, 32, sortformerRows(16, 512, 3.0f), 16, sortformerRows(3, 512, 2.0f), 3, config);
    const auto output = models.runMainModel(chunk, 32, {}, 0, {}, 0, config);
    EXPECT_EQ(sortformerArrayValues(models.fifoArray), std::vector<float>(3 * 512, 0.0f));
    EXPECT_EQ(sortformerArrayValues(models.spkcacheArray), std::vector<float>(16 * 512, 0.0f));
    EXPECT_EQ(models.fifoLengthArray.dataAs<std::int32_t>()[0], 0);
    EXPECT_EQ(models.spkcacheLengthArray.dataAs<std::int32_t>()[0], 0);
    // Only the four chunk rows are predicted, from the front.
    for (std::size_t r = 0; r < 23; ++r) {
        // With no cache or FIFO rows packed ahead of them, the 32 / 8 = 4 chunk rows sit at rows 0
        // to 3 and not behind 19 reserved ones.
        float sum = 0;
        for (std::size_t k = 0; k < 4; ++k) sum += output.predictions[r * 4 + k];
        EXPECT_EQ(sum > 0, r < 4) << r;
    }
}

TEST(SortformerModelsTest, PlainOutputNamesAndAnEmptyOutLengthWorkAsTheOutNames) {
    const SortformerConfig config = smallSortformerConfig();
    const std::vector<float> chunk = sortformerRows(21, 128, 1.0f);
    const std::vector<float> fifo = sortformerRows(2, 512, 2.0f);
    const std::vector<float> cache = sortformerRows(7, 512, 3.0f);
    SortformerModels reference = toySortformerModels(config);
    const auto expected = reference.runMainModel(chunk, 21, cache, 7, fifo, 2, config);
    // (21 + 7) / 8 = 3, one less than the 4 rows the chunk array can hold, so a length taken from
    // the array size would be noticed.
    ASSERT_EQ(expected.chunkLength, 3);

    ToySortformerOptions plain;
    plain.withoutOutSuffix = true;
    ToySortformerOptions emptyOut;
    emptyOut.emptyOutLengths = true;
    // The first variant names its outputs without the _out suffix, and the second has an empty
    // suffixed lengths output. Both must reproduce the reference exactly, as EXPECT_EQ allows no
    // tolerance on the floats.
    for (const ToySortformerOptions& options : {plain, emptyOut}) {
        SortformerModels models = toySortformerModels(config, options);
        const auto output = models.runMainModel(chunk, 21, cache, 7, fifo, 2, config);
        EXPECT_EQ(output.predictions, expected.predictions);
        EXPECT_EQ(output.chunkEmbeddings, expected.chunkEmbeddings);
        EXPECT_EQ(output.chunkLength, expected.chunkLength);
    }
}

TEST(SortformerModelsTest, AMissingOutputFailsTheRunWithItsMessageInReadingOrder) {
    const SortformerConfig config = smallSortformerConfig();
    // The flags are positional: predictions, lengths and embeddings left out, then names without
    // the suffix, then an empty lengths output.
    const auto options = [](bool preds, bool lengths, bool embs, bool plain = false, bool emptyLengths = false) {
        ToySortformerOptions o;
        o.omitPredictions = preds;
        o.omitLengths = lengths;
        o.omitEmbeddings = embs;
        o.withoutOutSuffix = plain;
        o.emptyOutLengths = emptyLengths;
        return o;
    };
    // The first three rows leave out one output fewer each time, which pins the order of the
    // checks: predictions are reported first, then lengths, then embeddings.
    const struct {
        ToySortformerOptions options;
        std::string detail;
    } rows[] = {
        {options(true, true, true), "Missing speaker_preds or speaker_preds_out"},
        {options(false, true, true), "Missing chunk_pre_encoder_lengths or chunk_pre_encoder_lengths_out"},
        {options(false, false, true), "Missing chunk_pre_encoder_embs_out"},
        {options(false, false, true, true), "Missing chunk_pre_encoder_embs_out"},
        // Only the plain lengths name, and it is empty.
        {options(false, false, false, true, true),
         "Missing chunk_pre_encoder_lengths or chunk_pre_encoder_lengths_out"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.detail);
        SortformerModels models = toySortformerModels(config, row.options);
        const std::vector<float> chunk = sortformerRows(32, 128, 1.0f);
        const auto error = testsupport::thrownBy<SortformerError>(
            [&] { models.runMainModel(chunk, 32, {}, 0, {}, 0, config); });
        // The error is checked both as a value and by its text, so rewording a message in the code
        // breaks this test.
        EXPECT_EQ(error, SortformerError::inferenceFailed(row.detail));
        EXPECT_EQ(std::string(error.what()), "Inference failed: " + row.detail);
    }
}

TEST(SortformerModelsTest, TheEmbeddedGeometryIsReadOnlyFromFiveSignedDecimals) {
    const SortformerConfig config = smallSortformerConfig();
    // Starts from a complete, valid geometry and changes single entries, so a nullopt result can
    // be put down to the changed key. The value <missing> is a marker that removes the key; it is
    // not text to be parsed.
    const auto geometry = [&](std::map<std::string, std::string> changes) {
        auto metadata = sortformertest::toyGeometryMetadata(SortformerConfig::default_());
        for (auto& [key, value] : changes) {
            if (value == "<missing>") {
                metadata.erase(key);
            } else {
                metadata[key] = value;
            }
        }
        ToySortformerOptions options;
        options.metadata = metadata;
        return toySortformerModels(config, options).embeddedConfig();
    };
    using Embedded = SortformerModels::EmbeddedConfig;
    // The fields come in the order chunk, left context, right context, FIFO and speaker cache.
    EXPECT_EQ(geometry({}), (Embedded{6, 1, 7, 40, 188}));
    EXPECT_EQ(geometry({{"chunk_len", "+12"}}), (Embedded{12, 1, 7, 40, 188}));
    // A negative count is returned as it stands, so reading checks the number format and not
    // whether the geometry makes sense. An unrelated key does no harm when its value is a string.
    EXPECT_EQ(geometry({{"chunk_left_context", "-3"}, {"note", "anything"}}), (Embedded{6, -3, 7, 40, 188}));
    // Both ends of the signed 64-bit range are accepted. The list further down holds the numbers
    // one step beyond each end, which must fail and not wrap or be clamped.
    EXPECT_EQ(geometry({{"fifo_len", "-9223372036854775808"}}),
              (Embedded{6, 1, 7, std::numeric_limits<std::int64_t>::min(), 188}));
    EXPECT_EQ(geometry({{"spkcache_len", "9223372036854775807"}}),
              (Embedded{6, 1, 7, 40, std::numeric_limits<std::int64_t>::max()}));
    // One bad entry voids the whole geometry; no partial result comes back. Apart from range, the
    // list covers trailing letters, an empty value, removed keys, a lone sign, a leading space, a
    // decimal point, two signs and non-ASCII bytes.
    for (const auto& [key, value] :
         std::vector<std::pair<std::string, std::string>>{{"chunk_len", "12a"},
                                                          {"chunk_len", ""},
                                                          {"chunk_len", "<missing>"},
                                                          {"spkcache_len", "<missing>"},
                                                          {"fifo_len", "+"},
                                                          {"fifo_len", " 40"},
                                                          {"fifo_len", "4.0"},
                                                          {"chunk_right_context", "+-7"},
                                                          {"spkcache_len", "9223372036854775808"},
                                                          {"spkcache_len", "-9223372036854775809"},
                                                          {"spkcache_len", "\xd9\xa1"}}) {
        EXPECT_EQ(geometry({{key, value}}), std::nullopt) << key << "=" << value;
    }
    // Without any metadata the geometry is absent, which is not an error.
    EXPECT_EQ(toySortformerModels(config).embeddedConfig(), std::nullopt);
    // These are passed as raw JSON text. The last one has all five keys as good strings and still
    // fails because of the number under an unrelated key, so the object has to map strings to
    // strings throughout.
    for (const std::string raw : {"not json", "[\"chunk_len\"]",
                                  R"({"chunk_len": 6, "chunk_left_context": "1", "chunk_right_context": "7",
                                      "fifo_len": "40", "spkcache_len": "188"})",
                                  R"({"chunk_len": "6", "chunk_left_context": "1", "chunk_right_context": "7",
                                      "fifo_len": "40", "spkcache_len": "188", "other": 3})"}) {
        ToySortformerOptions options;
        options.rawCreatorDefined = raw;
        EXPECT_EQ(toySortformerModels(config, options).embeddedConfig(), std::nullopt) << raw;
    }
}

TEST(SortformerModelsTest, OnlyTheLargeFp16HeadsBelowEightGiBRunOnTheCpuWithOneWarning) {
    const auto withPrecision = [](SortformerConfig config, ModelPrecision precision) {
        config.precision = precision;
        return config;
    };
    // 7.9 GiB truncated to whole bytes. The same variable is compared again below to pick the text
    // of the warning, so the rows must use it and not a fresh calculation.
    const std::uint64_t gib7_9 = static_cast<std::uint64_t>(7.9 * kSortformerGiB);
    // The name is what the warning must print; an empty one marks a row that must log nothing.
    const struct {
        SortformerConfig config;
        std::uint64_t memory;
        ComputeUnits units;
        std::string name;
    } rows[] = {
        {SortformerConfig::highContextV2_1(), gib7_9, ComputeUnits::cpuOnly, "highContextV2_1"},
        {SortformerConfig::highContextV2(), 4 * kSortformerGiB, ComputeUnits::cpuOnly, "highContextV2"},
        {SortformerConfig::highContextV2_1(), 8 * kSortformerGiB, ComputeUnits::all, ""},
        {SortformerConfig::highContextV2_1(), 8 * kSortformerGiB - 1, ComputeUnits::cpuOnly, "highContextV2_1"},
        {withPrecision(SortformerConfig::highContextV2_1(), ModelPrecision::palettized), gib7_9, ComputeUnits::all,
         ""},
        {SortformerConfig::fastV2_1(), 2 * kSortformerGiB, ComputeUnits::all, ""},
        {SortformerConfig::efficientV2_1(), 2 * kSortformerGiB, ComputeUnits::all, ""},
        {smallSortformerConfig(), 2 * kSortformerGiB, ComputeUnits::all, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.name << " " << row.memory);
        // A new tap for each row keeps the lines of one row from being counted in the next.
        const ScopedAppLogTap tap("SortformerModels");
        EXPECT_EQ(SortformerModels::recommendedComputeUnits(row.config, row.memory), row.units);
        if (row.name.empty()) {
            EXPECT_TRUE(tap.lines().empty());
            continue;
        }
        // One byte under 8 GiB is still below the limit, yet it rounds to 8.0 at one decimal, so
        // that row's warning speaks of an 8.0GB device.
        const std::string gib = row.memory == 4 * kSortformerGiB ? "4.0" : row.memory == gib7_9 ? "7.9" : "8.0";
        // Comparing the whole list checks the level and the text, and also that the warning is
        // logged exactly once.
        EXPECT_EQ(tap.lines(),
                  (std::vector<ScopedAppLogTap::Line>{
                      {AppLogger::Level::warning,
                       "Loading large fp16 " + row.name + " head on a " + gib +
                           "GB device with .cpuOnly to avoid the multi-minute ANE compile hang (issue #726). Use "
                           "SortformerConfig.precision = .palettized for an ANE-friendly ~330MB build, or pass "
                           "computeUnits explicitly to override."}}));
    }
}

TEST(SortformerModelsTest, TheDefaultConfigurationAvoidsTheGpuWheneverCiIsSet) {
    // Being set is what counts: an empty CI has the same effect as true. CIRCLE merely begins with
    // the same letters and must not match.
    const struct {
        std::map<std::string, std::string, std::less<>> variables;
        ComputeUnits units;
    } rows[] = {
        {{{"CI", ""}}, ComputeUnits::cpuAndNeuralEngine},
        {{{"CI", "true"}}, ComputeUnits::cpuAndNeuralEngine},
        {{}, ComputeUnits::all},
        {{{"CIRCLE", "1"}}, ComputeUnits::all},
    };
    for (const auto& row : rows) {
        // The environment is handed in, so the result does not change when the tests themselves
        // run where CI is set.
        const auto configuration = SortformerModels::defaultConfiguration(fixedEnvironment(row.variables));
        EXPECT_EQ(configuration.computeUnits, row.units);
        EXPECT_TRUE(configuration.allowLowPrecisionAccumulationOnGPU);
    }
}

TEST(SortformerModelsTest, ALocalModelIsCompiledAndLoadedWithTheRecommendedOrTheGivenUnits) {
    testsupport::SyntheticModelRegistry registry;
    const fs::path package = "/models/Sortformer.mlpackage";
    const fs::path compiled = "/compiled/Sortformer.mlmodelc";
    const SortformerConfig config = SortformerConfig::highContextV2_1();
    registry.addPackage(package, compiled);
    registry.add(compiled, [config](const platform::ml::ModelConfiguration&) {
        ToySortformerOptions options;
        options.metadata = sortformertest::toyGeometryMetadata(config);
        return sortformertest::makeToySortformerModel(config, options);
    });
    // At 4 GiB this head calls for the CPU alone, which the first row gets together with the
    // warning. Units named by the caller win, even all, and then nothing is warned about.
    const struct {
        std::optional<ComputeUnits> given;
        ComputeUnits used;
        std::size_t warnings;
    } rows[] = {
        {std::nullopt, ComputeUnits::cpuOnly, 1},
        {ComputeUnits::cpuAndGPU, ComputeUnits::cpuAndGPU, 0},
        {ComputeUnits::all, ComputeUnits::all, 0},
    };
    std::size_t compiles = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(platform::ml::rawValue(row.used));
        const ScopedAppLogTap tap("SortformerModels");
        const SortformerModels models = SortformerModels::load(config, package, row.given, 4 * kSortformerGiB);
        // The count runs on across the rows: each load compiles the package again.
        EXPECT_EQ(registry.compileCount(package), ++compiles);
        EXPECT_EQ(registry.lastConfiguration(compiled)->computeUnits, row.used);
        EXPECT_EQ(models.embeddedConfig(), (SortformerModels::EmbeddedConfig{340, 1, 40, 40, 188}));
        // The mel frames follow from the embedded geometry: (340 + 1 + 40) * 8 = 3048.
        EXPECT_EQ(models.chunkArray.shape(), (platform::ml::MultiArray::Shape{1, 3048, 128}));
        EXPECT_EQ(models.fifoArray.shape(), (platform::ml::MultiArray::Shape{1, 40, 512}));
        EXPECT_EQ(models.spkcacheArray.shape(), (platform::ml::MultiArray::Shape{1, 188, 512}));
        EXPECT_GE(models.compilationDuration, 0.0);
        EXPECT_EQ(tap.messages(AppLogger::Level::warning).size(), row.warnings);
        const auto info = tap.messages(AppLogger::Level::info);
        // Must be an ASSERT, since the lines below index into the list.
        ASSERT_EQ(info.size(), 4u);
        EXPECT_EQ(info[0], "Loading Sortformer models from local paths (combined pipeline mode)");
        EXPECT_EQ(info[1], "Compiling main model...");
        EXPECT_EQ(info[2],
                  "Loaded main Sortformer model (computeUnits=" + std::to_string(platform::ml::rawValue(row.used)) +
                      ")");
        // The duration differs from run to run, so just the text around it is compared.
        EXPECT_TRUE(info[3].starts_with("Models loaded in ") && info[3].ends_with("s")) << info[3];
    }
}

// Gives each test its own temporary model directory and registry next to the loopback hub. Files
// travel through the hub, but the model itself is built by the registry, so the served bytes can
// be any text.
class SortformerModelsHubTest : public ::testing::Test, protected hubtest::LoopbackHubSession {
protected:
    // Must match the place where the loader puts a file below the directory it is given: the
    // repo's folder name, then the file's path inside the repo.
    fs::path modelLocation(const std::string& fileName) const {
        return temp.path() / std::string(folderName(Repo::sortformer)) / fileName;
    }
    void serve(const fs::path& location, const SortformerConfig& config) {
        // The config is captured by value because the lambda is kept by the registry and runs at
        // load time, after the reference parameter has gone out of scope.
        registry.add(location, [config](const platform::ml::ModelConfiguration&) {
            ToySortformerOptions options;
            options.metadata = sortformertest::toyGeometryMetadata(config);
            return sortformertest::makeToySortformerModel(config, options);
        });
    }

    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
};

TEST_F(SortformerModelsHubTest, AConfigurationWithoutAVariantIsRefusedBeforeAnythingIsFetched) {
    // The hub does offer a model file, so the empty request lists below show a refusal and not a
    // lack of files.
    hub.addFile(std::string(remotePath(Repo::sortformer)), "main",
                testsupport::HubFile::of("v3/fp16/Sortformer_v2.1.mlmodelc/coremldata.bin", "weights"));
    const ScopedAppLogTap tap("SortformerModels");
    const auto error = testsupport::thrownBy<SortformerError>([&] {
        SortformerModels::loadFromHuggingFace(smallSortformerConfig(), temp.path(), ComputeUnits::cpuOnly, {},
                                              context);
    });
    // This config has custom sizes that match no published variant, so there is no file name to
    // ask for.
    EXPECT_EQ(error, SortformerError::modelLoadFailed("Unsupported Sortformer configuration"));
    EXPECT_TRUE(hub.hubRequests().empty());
    EXPECT_TRUE(hub.fileRequests().empty());
    EXPECT_TRUE(fs::is_empty(temp.path()));
    // The opening message is logged before the refusal, and no download message follows it.
    EXPECT_EQ(tap.messages(AppLogger::Level::info),
              std::vector<std::string>{"Loading Sortformer models from HuggingFace..."});
}

TEST_F(SortformerModelsHubTest, TheVariantsFileIsFetchedWhenMissingAndLoadedFromTheCache) {
    SortformerConfig config = SortformerConfig::balancedV2_1();
    // The precision is part of the file's path, which is why the name below lies in the palettized
    // folder.
    config.precision = ModelPrecision::palettized;
    const std::string fileName = "v3/palettized/SortformerNvidiaLow_v2.1.mlmodelc";
    hub.addFile(std::string(remotePath(Repo::sortformer)), "main",
                testsupport::HubFile::of(fileName + "/coremldata.bin", "weights"));
    const fs::path location = modelLocation(fileName);
    // Registered before the load, under the path the download will create.
    serve(location, config);

    const ScopedAppLogTap tap("SortformerModels");
    std::vector<DownloadProgress> progress;
    const SortformerModels models = SortformerModels::loadFromHuggingFace(
        config, temp.path(), std::nullopt, [&](const DownloadProgress& report) { progress.push_back(report); },
        context);
    EXPECT_TRUE(fs::exists(location / "coremldata.bin"));
    EXPECT_FALSE(progress.empty());
    EXPECT_FALSE(hub.fileRequests().empty());
    EXPECT_EQ(registry.lastConfiguration(location)->computeUnits, ComputeUnits::all);
    EXPECT_EQ(models.embeddedConfig(), (SortformerModels::EmbeddedConfig{6, 1, 7, 188, 188}));
    const auto info = tap.messages(AppLogger::Level::info);
    // Further info lines may come between the download message and the closing one, so just the
    // first two and the last are pinned.
    ASSERT_GE(info.size(), 3u);
    EXPECT_EQ(info.front(), "Loading Sortformer models from HuggingFace...");
    EXPECT_EQ(info[1], "Downloading Sortformer models from HuggingFace from bundle: " + fileName + "...");
    EXPECT_TRUE(info.back().starts_with("Sortformer models loaded from HuggingFace in ")) << info.back();

    // Present now: the second load asks nothing of the hub and takes the given units.
    const std::size_t requests = hub.hubRequests().size() + hub.fileRequests().size();
    SortformerModels::loadFromHuggingFace(config, temp.path(), ComputeUnits::cpuOnly, {}, context);
    EXPECT_EQ(hub.hubRequests().size() + hub.fileRequests().size(), requests);
    EXPECT_EQ(registry.lastConfiguration(location)->computeUnits, ComputeUnits::cpuOnly);
    // The files are reused from disk, but the model is loaded anew on each call.
    EXPECT_EQ(registry.loadCount(location), 2u);
}

}  // namespace
}  // namespace coravox
