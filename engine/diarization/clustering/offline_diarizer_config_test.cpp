/*
 * Pins the configuration's presets, the mapping of the flat constructor and shortcuts, the checks
 * with their exact messages and order, the sample counts and the speaker-count copies. The
 * validation tests share one table runner, which applies each row's change to a fresh preset and
 * compares the error with the expected text. Changing a message or the order of the checks in
 * validate() therefore means changing rows here. The last test covers the error type itself, whose
 * prefixes the validation rows depend on.
 */
#include "engine/diarization/clustering/offline_diarizer_config.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/diarization/offline_diarization_error.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using Config = OfflineDiarizerConfig;
using Kind = OfflineDiarizationError::Kind;

// NaN compares false with everything, itself included, which is what the rows using it put to the
// test.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// A double can't hold this value exactly: converted, it rounds up to 2^63. The saturated rows of
// the sample count test depend on that.
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();
// A power of two, so the double is exact, and the smallest positive value that no longer fits a
// signed 64-bit integer.
constexpr double twoTo63 = 9223372036854775808.0;

// The expected values are written out instead of being read from the presets, so changing a
// default in the header fails here. Exact comparison of floating-point values works because both
// sides come from the same literals.
TEST(OfflineDiarizerConfigTest, PresetHoldsTheCommunityValuesAndValidates) {
    const Config config = Config::defaults();
    EXPECT_EQ(config.segmentation.windowDurationSeconds, 10.0);
    EXPECT_EQ(config.segmentation.sampleRate, 16000);
    EXPECT_EQ(config.segmentation.minDurationOn, 0.0);
    EXPECT_EQ(config.segmentation.minDurationOff, 0.0);
    EXPECT_EQ(config.segmentation.stepRatio, 0.2);
    EXPECT_EQ(config.segmentation.speechOnsetThreshold, 0.5f);
    EXPECT_EQ(config.segmentation.speechOffsetThreshold, 0.5f);
    EXPECT_EQ(config.embedding.batchSize, 32);
    EXPECT_TRUE(config.embedding.excludeOverlap);
    EXPECT_EQ(config.embedding.minSegmentDurationSeconds, 1.0);
    EXPECT_EQ(config.embedding.skipStrategy.kind, EmbeddingSkipStrategy::Kind::none);
    EXPECT_EQ(config.clustering.threshold, 0.6);
    EXPECT_EQ(config.clustering.warmStartFa, 0.07);
    EXPECT_EQ(config.clustering.warmStartFb, 0.8);
    EXPECT_FALSE(config.clustering.minSpeakers);
    EXPECT_FALSE(config.clustering.maxSpeakers);
    EXPECT_FALSE(config.clustering.numSpeakers);
    EXPECT_TRUE(config.clustering.constrainedAssignment);
    EXPECT_EQ(config.vbx.maxIterations, 20);
    EXPECT_EQ(config.vbx.convergenceTolerance, 0.0001);
    EXPECT_EQ(config.postProcessing.minGapDurationSeconds, 0.1);
    EXPECT_TRUE(config.postProcessing.exclusiveSegments);
    EXPECT_FALSE(config.zeroVoteReembed.enabled);
    EXPECT_EQ(config.zeroVoteReembed.minDurationSeconds, 0.4);
    EXPECT_FALSE(config.exports.embeddingsPath);
    EXPECT_FALSE(config.exposeChunkEmbeddings);

    // Whole-object equality ties the two ways of getting the presets together: a default that
    // changes in only one of them shows up here.
    EXPECT_EQ(config, Config());
    EXPECT_EQ(config.segmentation, Config::Segmentation::community());
    EXPECT_EQ(config.clustering, Config::Clustering::community());
    EXPECT_NO_THROW(config.validate());
    // 16000 * 10.0 gives 160000 samples a window, and 160000 * 0.2 gives a step of 32000.
    EXPECT_EQ(config.samplesPerWindow(), 160000);
    EXPECT_EQ(config.samplesPerStep(), 32000);
}

// Every number passed below differs from the others, so two swapped arguments can't cancel out.
// The two flags are both false, the opposite of their presets, which shows that they are taken
// from the arguments.
TEST(OfflineDiarizerConfigTest, FlatFormAndShortcutsAddressTheirFields) {
    const Config flat(1.1, 0.2, 0.3, 5.0, 8000, 0.5, 16, false, EmbeddingSkipStrategy::maskSimilarity(0.9f), 0.7, 0.25,
                      false, 0.6f, 0.4f, 0.05, 0.06, 7, 0.01, std::string("/tmp/x.json"));
    EXPECT_EQ(flat.clustering.threshold, 1.1);
    EXPECT_EQ(flat.clustering.warmStartFa, 0.2);
    EXPECT_EQ(flat.clustering.warmStartFb, 0.3);
    // The braces list the fields in declaration order, which is not the order of the flat
    // arguments. The outer parentheses keep the macro from splitting the list at its commas.
    EXPECT_EQ(flat.segmentation, (Config::Segmentation{5.0, 8000, 0.05, 0.06, 0.5, 0.6f, 0.4f}));
    EXPECT_EQ(flat.embedding, (Config::Embedding{16, false, 0.7, EmbeddingSkipStrategy::maskSimilarity(0.9f)}));
    // Checked apart from the group's equality, which leaves the threshold out when both strategies
    // are of kind none.
    EXPECT_EQ(flat.embedding.skipStrategy.threshold, 0.9f);
    EXPECT_EQ(flat.vbx, (Config::VBx{7, 0.01}));
    EXPECT_EQ(flat.postProcessing, (Config::PostProcessing{0.25, false}));
    EXPECT_EQ(flat.exports.embeddingsPath, "/tmp/x.json");
    // What the flat form does not take.
    EXPECT_FALSE(flat.clustering.minSpeakers || flat.clustering.maxSpeakers || flat.clustering.numSpeakers);
    // These values come from the constructor itself, as the flat form has no argument for them.
    EXPECT_TRUE(flat.clustering.constrainedAssignment);
    EXPECT_EQ(flat.zeroVoteReembed, (Config::ZeroVoteReembed{false, 0.4}));
    EXPECT_FALSE(flat.exposeChunkEmbeddings);

    // Each shortcut reads the field the flat form wrote, and writes it back.
    EXPECT_EQ(flat.windowDuration(), 5.0);
    // As flat is const, these calls pick the const overloads; the mutable ones are tried further
    // down.
    EXPECT_EQ(flat.sampleRate(), 8000);
    EXPECT_EQ(flat.segmentationMinDurationOn(), 0.05);
    EXPECT_EQ(flat.segmentationMinDurationOff(), 0.06);
    EXPECT_EQ(flat.segmentationStepRatio(), 0.5);
    EXPECT_EQ(flat.speechOnsetThreshold(), 0.6f);
    EXPECT_EQ(flat.speechOffsetThreshold(), 0.4f);
    EXPECT_EQ(flat.embeddingBatchSize(), 16);
    EXPECT_FALSE(flat.embeddingExcludeOverlap());
    EXPECT_EQ(flat.minSegmentDuration(), 0.7);
    EXPECT_EQ(flat.embeddingSkipStrategy(), EmbeddingSkipStrategy::maskSimilarity(0.9f));
    EXPECT_EQ(flat.clusteringThreshold(), 1.1);
    EXPECT_EQ(flat.Fa(), 0.2);
    EXPECT_EQ(flat.Fb(), 0.3);
    EXPECT_EQ(flat.maxVBxIterations(), 7);
    EXPECT_EQ(flat.convergenceTolerance(), 0.01);
    EXPECT_EQ(flat.minGapDuration(), 0.25);
    EXPECT_FALSE(flat.exclusiveSegments());
    EXPECT_EQ(flat.embeddingExportPath(), "/tmp/x.json");

    // On a non-const object the same names return references, so assigning to the call must change
    // the field in its group. One shortcut is tried in each of four groups.
    Config config;
    config.windowDuration() = 4.0;
    config.Fb() = 0.9;
    config.speechOffsetThreshold() = 0.25f;
    config.embeddingExportPath() = "/tmp/y.json";
    EXPECT_EQ(config.segmentation.windowDurationSeconds, 4.0);
    EXPECT_EQ(config.clustering.warmStartFb, 0.9);
    EXPECT_EQ(config.segmentation.speechOffsetThreshold, 0.25f);
    EXPECT_EQ(config.exports.embeddingsPath, "/tmp/y.json");
}

// One row of a validation table: a label for failure output, the edit to make on a preset
// configuration, and the full error text expected.
struct ValidationCase {
    std::string name;
    // A std::function, so that plain lambdas and ones that capture a local helper fit the same row
    // type.
    std::function<void(Config&)> change;
    // Empty when the configuration must pass.
    std::string description;
};

// Runs each row on its own configuration, so an edit in one row can't leak into the next. A
// failing expectation doesn't stop the loop, and the remaining rows still run.
void expectValidation(const std::vector<ValidationCase>& cases) {
    for (const ValidationCase& row : cases) {
        // Adds the row's name to any failure reported below, which would otherwise show only the
        // shared line.
        SCOPED_TRACE(row.name);
        Config config;
        row.change(config);
        // Rows that must pass end here, since there is no error to inspect.
        if (row.description.empty()) {
            EXPECT_NO_THROW(config.validate());
            continue;
        }
        const auto error = testsupport::thrownBy<OfflineDiarizationError>([&] { config.validate(); });
        // Compares the whole text, so the prefix, the wording and the way numbers are printed are
        // all fixed by the rows.
        EXPECT_EQ(error.errorDescription(), row.description);
        EXPECT_STREQ(error.what(), row.description.c_str());
        // The expected kind is worked out from the prefix of the expected text. Text without the
        // batch prefix counts as invalidConfiguration, so a check that throws a third kind would
        // need another case here.
        const bool batch = row.description.starts_with("Invalid batch size: ");
        EXPECT_EQ(error.kind(), batch ? Kind::invalidBatchSize : Kind::invalidConfiguration);
    }
}

// Mostly one bad field a row, with the others left at their valid presets, so the message can only
// come from that field's check. Rows on a limit, such as threshold 2, step ratio 1 and batch 1,
// show which ends of a range are included.
TEST(OfflineDiarizerConfigTest, ValidationChecksEachFieldWithItsText) {
    const std::string invalid = "Invalid configuration: ";
    expectValidation({
        {"threshold 2", [](Config& c) { c.clustering.threshold = 2; }, ""},
        {"threshold 0", [](Config& c) { c.clustering.threshold = 0; },
         invalid + "clustering.threshold must be within (0, 2], got 0.0"},
        {"threshold 2.0000001", [](Config& c) { c.clustering.threshold = 2.0000001; },
         invalid + "clustering.threshold must be within (0, 2], got 2.0000001"},
        {"threshold NaN", [](Config& c) { c.clustering.threshold = nan; },
         invalid + "clustering.threshold must be within (0, 2], got nan"},
        {"Fa 0", [](Config& c) { c.clustering.warmStartFa = 0; },
         invalid + "clustering warm-start Fa/Fb must be positive (Fa=0.0, Fb=0.8)"},
        {"Fb NaN", [](Config& c) { c.clustering.warmStartFb = nan; },
         invalid + "clustering warm-start Fa/Fb must be positive (Fa=0.07, Fb=nan)"},
        {"window 0", [](Config& c) { c.segmentation.windowDurationSeconds = 0; },
         invalid + "segmentation.windowDurationSeconds must be positive, got 0.0"},
        {"window NaN", [](Config& c) { c.segmentation.windowDurationSeconds = nan; },
         invalid + "segmentation.windowDurationSeconds must be positive, got nan"},
        {"sample rate 0", [](Config& c) { c.segmentation.sampleRate = 0; }, invalid + "sampleRate must be positive"},
        {"step ratio 1", [](Config& c) { c.segmentation.stepRatio = 1; }, ""},
        {"step ratio 1.5", [](Config& c) { c.segmentation.stepRatio = 1.5; },
         invalid + "segmentation.stepRatio must be within (0, 1], got 1.5"},
        {"batch 0", [](Config& c) { c.embedding.batchSize = 0; },
         "Invalid batch size: embeddingBatchSize must be > 0"},
        {"batch 1", [](Config& c) { c.embedding.batchSize = 1; }, ""},
        {"batch 33", [](Config& c) { c.embedding.batchSize = 33; },
         "Invalid batch size: embeddingBatchSize must be <= 32 to fit PLDA batch limits"},
        {"iterations 0", [](Config& c) { c.vbx.maxIterations = 0; },
         invalid + "maxVBxIterations must be > 0, got 0"},
        {"iterations -3", [](Config& c) { c.vbx.maxIterations = -3; },
         invalid + "maxVBxIterations must be > 0, got -3"},
        {"tolerance 0", [](Config& c) { c.vbx.convergenceTolerance = 0; },
         invalid + "convergenceTolerance must be positive"},
        {"min segment NaN", [](Config& c) { c.embedding.minSegmentDurationSeconds = nan; },
         invalid + "embedding.minSegmentDuration must be >= 0"},
        {"min gap -0.1", [](Config& c) { c.postProcessing.minGapDurationSeconds = -0.1; },
         invalid + "minGapDuration must be >= 0"},
        {"zero-vote -1", [](Config& c) { c.zeroVoteReembed.minDurationSeconds = -1; },
         invalid + "zeroVoteReembed.minDurationSeconds must be >= 0, got -1.0"},
        {"min on -0.5", [](Config& c) { c.segmentation.minDurationOn = -0.5; },
         invalid + "segmentation.minDurationOn must be >= 0"},
        {"min off NaN", [](Config& c) { c.segmentation.minDurationOff = nan; },
         invalid + "segmentation.minDurationOff must be >= 0"},
        {"onset 1.5", [](Config& c) { c.segmentation.speechOnsetThreshold = 1.5f; },
         invalid + "speechOnsetThreshold must be within [0, 1], got 1.5"},
        {"offset equal to onset", [](Config& c) { c.segmentation.speechOffsetThreshold = 0.5f; }, ""},
        {"offset above onset", [](Config& c) { c.segmentation.speechOffsetThreshold = 0.6f; },
         invalid + "speechOffsetThreshold must be within [0, speechOnsetThreshold], got 0.6"},
        {"offset NaN", [](Config& c) { c.segmentation.speechOffsetThreshold = std::nanf(""); },
         invalid + "speechOffsetThreshold must be within [0, speechOnsetThreshold], got nan"},
        // Not checked at all.
        {"unchecked fields", [](Config& c) {
             // A minimum of 9 above a maximum of 2 still passes, because validate() doesn't look
             // at the speaker counts.
             c = c.withSpeakers(9, 2);
             c.clustering.constrainedAssignment = false;
             c.embedding.excludeOverlap = false;
             // The similarity threshold isn't examined either, so even NaN goes through.
             c.embedding.skipStrategy = EmbeddingSkipStrategy::maskSimilarity(std::nanf(""));
             c.postProcessing.exclusiveSegments = false;
             c.zeroVoteReembed.enabled = true;
             c.exports.embeddingsPath = "";
             c.exposeChunkEmbeddings = true;
         }, ""},
    });
}

// With several fields wrong at once, the text that comes back shows which check ran first. Moving
// a check in validate() changes the outcome of these rows.
TEST(OfflineDiarizerConfigTest, ValidationStopsAtTheFirstFailingCheck) {
    const std::string invalid = "Invalid configuration: ";
    // Spoils the fields that are checked after the step ratio and leaves the earlier ones valid.
    // If any of those checks moved ahead of the step ratio, its message would appear instead.
    const auto everythingAfterTheStepWrong = [](Config& c) {
        c.embedding.batchSize = 0;
        c.vbx.maxIterations = 0;
        c.vbx.convergenceTolerance = 0;
        c.embedding.minSegmentDurationSeconds = -1;
        c.postProcessing.minGapDurationSeconds = -1;
        c.zeroVoteReembed.minDurationSeconds = -1;
        c.segmentation.minDurationOn = -1;
        c.segmentation.minDurationOff = -1;
        c.segmentation.speechOnsetThreshold = 2;
        c.segmentation.speechOffsetThreshold = 3;
    };
    expectValidation({
        {"step ratio 0 before every later check",
         [&](Config& c) {
             everythingAfterTheStepWrong(c);
             // The helper leaves the ratio at its valid preset, so this line is what makes the
             // step ratio check fail.
             c.segmentation.stepRatio = 0;
         },
         invalid + "segmentation.stepRatio must be within (0, 1], got 0.0"},
        {"threshold before Fa and the window",
         [](Config& c) {
             // All three values are out of range, and the threshold's message must win over the
             // other two.
             c.clustering.threshold = -1;
             c.clustering.warmStartFa = -1;
             c.segmentation.windowDurationSeconds = -1;
         },
         invalid + "clustering.threshold must be within (0, 2], got -1.0"},
        {"window before sample rate",
         [](Config& c) {
             c.segmentation.windowDurationSeconds = -2;
             c.segmentation.sampleRate = -1;
         },
         invalid + "segmentation.windowDurationSeconds must be positive, got -2.0"},
        {"batch size 0 before 33's check and the iterations",
         [](Config& c) {
             // A size of 0 satisfies the upper limit of 32, so only the lower bound can report it,
             // and it must do so before the iterations are looked at.
             c.embedding.batchSize = 0;
             c.vbx.maxIterations = 0;
         },
         "Invalid batch size: embeddingBatchSize must be > 0"},
        {"negative onset before the offset",
         [](Config& c) {
             // With a negative onset no offset could lie between 0 and the onset, so checking the
             // offset first would blame the wrong field.
             c.segmentation.speechOnsetThreshold = -0.1f;
             c.segmentation.speechOffsetThreshold = 0.9f;
         },
         invalid + "speechOnsetThreshold must be within [0, 1], got -0.1"},
    });
}

// An endless or huge window has no sample count: validate() refuses it rather
// than letting samplesPerWindow overflow.
TEST(OfflineDiarizerConfigTest, WindowWithoutA64BitSampleCountIsRefused) {
    const std::string invalid = "Invalid configuration: ";
    // Shared start of the product check's message; each row adds the product as it is printed, not
    // the window length.
    const std::string tooLong =
        invalid + "segmentation.windowDurationSeconds * sampleRate must fit a 64-bit sample count, got ";
    expectValidation({
        {"infinite window", [](Config& c) { c.segmentation.windowDurationSeconds = inf; },
         invalid + "segmentation.windowDurationSeconds must be finite, got inf"},
        {"negative infinite window", [](Config& c) { c.segmentation.windowDurationSeconds = -inf; },
         invalid + "segmentation.windowDurationSeconds must be positive, got -inf"},
        {"infinite window before the sample rate",
         [](Config& c) {
             // The window must be refused before the rate is looked at; multiplying infinity by a
             // rate of 0 would only give NaN.
             c.segmentation.windowDurationSeconds = inf;
             c.segmentation.sampleRate = 0;
         },
         invalid + "segmentation.windowDurationSeconds must be finite, got inf"},
        {"huge window", [](Config& c) { c.segmentation.windowDurationSeconds = 1e300; }, tooLong + "1.6e+304"},
        {"sample rate before the product",
         [](Config& c) {
             // The product here is -1.6e304, which is below 2^63 and would pass the product check.
             // Only checking the rate first refuses it under the right name.
             c.segmentation.windowDurationSeconds = 1e300;
             c.segmentation.sampleRate = -16000;
         },
         invalid + "sampleRate must be positive"},
        {"product exactly 2^63",
         [](Config& c) {
             // A rate of 1 makes the product equal to the window, so the limit can be hit exactly.
             c.segmentation.sampleRate = 1;
             c.segmentation.windowDurationSeconds = twoTo63;
         },
         tooLong + "9223372036854775808.0"},
        {"product just below 2^63",
         [](Config& c) {
             c.segmentation.sampleRate = 1;
             // The closest double below the limit is 2^63 - 1024, which still fits, so this row
             // must pass. Together with the row above it fixes the comparison as strictly less.
             c.segmentation.windowDurationSeconds = std::nextafter(twoTo63, 0.0);
             c.segmentation.stepRatio = 1;
         },
         ""},
        {"product before the step ratio",
         [](Config& c) {
             // The window gives 1e300 * 16000 = 1.6e304, and that has to be reported before the
             // ratio of 0.
             c.segmentation.windowDurationSeconds = 1e300;
             c.segmentation.stepRatio = 0;
         },
         tooLong + "1.6e+304"},
    });
}

// Covers values validate() would refuse as well, because the count methods promise a defined
// result without it.
TEST(OfflineDiarizerConfigTest, SampleCountsTruncateAndSaturate) {
    // Inputs first, then the two counts expected from them.
    struct Row {
        std::string name;
        std::int64_t sampleRate;
        double window;
        double stepRatio;
        std::int64_t perWindow;
        std::int64_t perStep;
    };
    // Equals 9223372036854774784, as doubles of this size lie 1024 apart. It is a whole number, so
    // the casts in the row using it lose nothing.
    const double largestBelow = std::nextafter(twoTo63, 0.0);
    // Some rows in numbers: 16000 * 0.00010625 is 1.7 and truncates to 1; half of that truncates
    // to 0 and is raised to 1. -3 * 0.5 is -1.5, which gives -1 and not -2. In the huge window row
    // the count saturates to int64Max, which turns into 2^63 as a double; half of it is 2^62, or
    // int64Max / 2 + 1. A negative or NaN step also ends at 1.
    const std::vector<Row> rows{
        {"preset", 16000, 10, 0.2, 160000, 32000},
        {"step below one sample", 16000, 10, 0.000001, 160000, 1},
        {"truncated toward zero", 16000, 0.00010625, 0.5, 1, 1},
        {"negative rate truncates toward zero", -3, 0.5, 0.5, -1, 1},
        {"largest fitting window", 1, largestBelow, 1, static_cast<std::int64_t>(largestBelow),
         static_cast<std::int64_t>(largestBelow)},
        {"infinite window", 16000, inf, 1, int64Max, int64Max},
        {"huge window", 16000, 1e300, 0.5, int64Max, int64Max / 2 + 1},
        {"exactly 2^63", 1, twoTo63, 1, int64Max, int64Max},
        {"negative infinite window", 16000, -inf, 0.2, int64Min, 1},
        {"NaN window", 16000, nan, 0.2, 0, 1},
        {"NaN step ratio", 16000, 10, nan, 160000, 1},
        {"infinite step ratio", 16000, 10, inf, 160000, int64Max},
    };
    // validate() is left out on purpose, since it would throw for several of these rows.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Config config;
        config.segmentation.sampleRate = row.sampleRate;
        config.segmentation.windowDurationSeconds = row.window;
        config.segmentation.stepRatio = row.stepRatio;
        EXPECT_EQ(config.samplesPerWindow(), row.perWindow);
        EXPECT_EQ(config.samplesPerStep(), row.perStep);
    }
}

// Starts from a base with one bound and one unrelated setting changed, to show that the first is
// replaced and the second survives.
TEST(OfflineDiarizerConfigTest, WithSpeakersReplacesTheCountsOnly) {
    Config base;
    base.clustering.minSpeakers = 2;
    base.clustering.threshold = 0.9;

    // The base's minimum of 2 must disappear, as an exact count and bounds are not kept together.
    const Config exact = base.withSpeakers(std::int64_t{3});
    EXPECT_EQ(exact.clustering.numSpeakers, 3);
    EXPECT_FALSE(exact.clustering.minSpeakers);
    EXPECT_FALSE(exact.clustering.maxSpeakers);
    EXPECT_EQ(exact.clustering.threshold, 0.9);

    // Built from the copy with the exact count, so this shows the opposite direction: setting a
    // bound clears the 3.
    const Config bounded = exact.withSpeakers(2, std::nullopt);
    EXPECT_EQ(bounded.clustering.minSpeakers, 2);
    EXPECT_FALSE(bounded.clustering.maxSpeakers);
    EXPECT_FALSE(bounded.clustering.numSpeakers);

    // Every other field is kept, and the counts are not checked.
    Config expected = base;
    // The expected object is the base with only the two bounds edited, so the comparison below
    // covers the fields that must not change. A minimum of 5 above a maximum of 1 is stored as
    // given.
    expected.clustering.minSpeakers = 5;
    expected.clustering.maxSpeakers = 1;
    EXPECT_EQ(base.withSpeakers(5, 1), expected);
    EXPECT_EQ(base.withSpeakers(std::int64_t{-4}).clustering.numSpeakers, -4);
    // The base still has its own minimum after all the calls, so they worked on copies.
    EXPECT_EQ(base.clustering.minSpeakers, 2);
}

// The texts contain spaces and a line break on purpose: they must come through untrimmed, which is
// why the first description has two spaces after its colon.
TEST(OfflineDiarizationErrorTest, DescriptionsArePrefixAndTextUnchanged) {
    // Holds a ready-made error beside the kind and full description it should report.
    struct Row {
        OfflineDiarizationError error;
        Kind kind;
        std::string description;
    };
    const std::vector<Row> rows{
        {OfflineDiarizationError::modelNotLoaded(" seg "), Kind::modelNotLoaded, "Model not loaded:  seg "},
        {OfflineDiarizationError::invalidConfiguration("x"), Kind::invalidConfiguration, "Invalid configuration: x"},
        {OfflineDiarizationError::invalidBatchSize("y"), Kind::invalidBatchSize, "Invalid batch size: y"},
        {OfflineDiarizationError::processingFailed("z\n"), Kind::processingFailed, "Processing failed: z\n"},
        {OfflineDiarizationError::exportFailed(""), Kind::exportFailed, "Failed to export data: "},
        {OfflineDiarizationError::noSpeechDetected(), Kind::noSpeechDetected, "No speech detected in audio"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.description);
        // Kind, description and what() are checked on the same object, so the text seen by a
        // generic std::exception handler can't drift from errorDescription().
        EXPECT_EQ(row.error.kind(), row.kind);
        EXPECT_EQ(row.error.errorDescription(), row.description);
        EXPECT_STREQ(row.error.what(), row.description.c_str());
    }
}

}  // namespace
}  // namespace coravox
