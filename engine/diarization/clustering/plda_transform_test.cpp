/*
 * Exercises PLDATransform against a synthetic rho model that records the size of each prediction
 * and can be told to misbehave. Most tests build a fresh model and transform, project rows from
 * pldaRows, and compare with expectedRho or with the recorded calls. Since each non-empty call to
 * transform begins with a one-row warm-up, the expected sizes and counts include that extra
 * prediction. The rest covers the length and batch limits, cancellation and the cosine score.
 */
#include "engine/diarization/clustering/plda_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/diarization-offline/testing/synthetic_offline_models.h"
#include "engine/diarization/offline_diarization_error.h"
#include "engine/foundation/system/app_logger.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/ml/ml_error.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using offlinetest::SyntheticOfflineModel;
using offlinetest::SyntheticOfflineOptions;

// Lets a test state its one deviation from the default options inside the expression that builds
// the model.
template <class Change>
SyntheticOfflineOptions rhoOptions(Change change) {
    SyntheticOfflineOptions options;
    change(options);
    return options;
}

// Row i: value (i + 1) at position i % 256 and −0.5 at the next one, so every row projects apart.
std::vector<std::vector<float>> pldaRows(std::size_t count, std::size_t length = 256) {
    std::vector<std::vector<float>> rows(count, std::vector<float>(length, 0.0f));
    for (std::size_t i = 0; i < count; ++i) {
        // Row 0 gets 1 at position 0 and −0.5 at position 1; row 4 gets 5 at position 4 and −0.5
        // at position 5. The different values make a swapped or repeated row visible.
        rows[i][i % length] = static_cast<float>(i + 1);
        // The modulo wraps the neighbour of the last position round to position 0, which keeps the
        // write inside the row.
        rows[i][(i + 1) % length] = -0.5f;
    }
    return rows;
}

TEST(PLDATransformTest, ConstructionStoresTheModelAndPsiWithTheFixedDimensions) {
    const auto rho = SyntheticOfflineModel::pldaRho();
    const PLDATransform transform(rho->model(), {0.5, 2.0});
    EXPECT_EQ(transform.pldaRhoModel, rho->model());
    EXPECT_EQ(transform.psi, (std::vector<double>{0.5, 2.0}));
    ASSERT_NE(transform.memoryOptimizer, nullptr);
    EXPECT_EQ(transform.logger.category(), "OfflinePLDA");
    EXPECT_EQ(transform.embeddingDimension, 256u);
    EXPECT_EQ(transform.rhoDimension, 128u);
    EXPECT_EQ(transform.maxBatchSize, 32u);
    // Copies share the optimizer, a new value has its own.
    const PLDATransform copy = transform;
    // Comparing the pointers shows that the optimizer, and with it the pool, is shared by a copy
    // and not rebuilt.
    EXPECT_EQ(copy.memoryOptimizer, transform.memoryOptimizer);
    EXPECT_NE(PLDATransform(rho->model(), {}).memoryOptimizer, transform.memoryOptimizer);
}

TEST(PLDATransformTest, RowsGoInBatchesOfAtMost32AfterOneWarmUp) {
    struct Case {
        std::size_t rows;
        std::vector<std::int64_t> batches;  // the warm-up's single row first
    };
    // The sizes sit on both sides of the limit: 32 rows still fit one batch, 33 leave a batch of a
    // single row, and 64 must not produce an empty third batch.
    const std::vector<Case> cases{
        {1, {1, 1}},
        {32, {1, 32}},
        {33, {1, 32, 1}},
        {64, {1, 32, 32}},
    };
    for (const Case& c : cases) {
        // A new model for each case, so that the recorded batch sizes start out empty.
        const auto rho = SyntheticOfflineModel::pldaRho();
        const PLDATransform transform(rho->model(), {});
        const auto rows = pldaRows(c.rows);
        const std::vector<std::vector<double>> projected = transform.transform(rows);
        EXPECT_EQ(rho->batchSizes(), c.batches) << c.rows;
        ASSERT_EQ(projected.size(), c.rows);
        for (std::size_t i = 0; i < c.rows; ++i) {
            // Comparing by index also proves the order across batches: in the 33-row case, row 32
            // comes from the second batch and must land last.
            EXPECT_EQ(projected[i], SyntheticOfflineModel::expectedRho(rows[i])) << c.rows << " row " << i;
        }
    }
}

TEST(PLDATransformTest, TheWarmUpBufferIsPooledAndZeroedOnEveryCall) {
    const auto rho = SyntheticOfflineModel::pldaRho();
    const PLDATransform transform(rho->model(), {});
    transform.transform(pldaRows(2));
    // Only the warm-up buffer is in the pool; the input array of the batch does not add to it.
    ASSERT_EQ(transform.memoryOptimizer->pooledBufferCount(), 1u);
    // Dirty the pooled buffer: the next warm-up clears it before it runs.
    platform::ml::MultiArray pooled = transform.memoryOptimizer->getPooledBuffer(
        "offline_plda_warmup_embedding_256", {1, 256}, platform::ml::MultiArrayDataType::float32);
    // The key, shape and type match those used by transform, so this handle refers to the very
    // buffer the next warm-up takes.
    pooled.setValue(0, 7.0);
    transform.transform(pldaRows(1));
    // Read through the handle obtained before the call, so a 0 here means that the shared buffer
    // itself was cleared.
    EXPECT_EQ(pooled.value(0), 0.0);
    EXPECT_EQ(transform.memoryOptimizer->pooledBufferCount(), 1u);
    // Two calls, each with one warm-up and one batch.
    EXPECT_EQ(rho->predictionCount(), 4u);
}

TEST(PLDATransformTest, EmptyInputAndWrongLengthsNeverReachTheModel) {
    const auto rho = SyntheticOfflineModel::pldaRho();
    const PLDATransform transform(rho->model(), {});
    // The written-out type picks the list overload; an empty list returns before the warm-up, as
    // the final count of 0 confirms.
    EXPECT_TRUE(transform.transform(std::vector<std::vector<float>>{}).empty());

    auto rows = pldaRows(4);
    // The bad row follows two good ones, so the zero prediction count below shows that the whole
    // list is checked before anything runs.
    rows[2].resize(255);
    const auto plural = testsupport::thrownBy<OfflineDiarizationError>([&] { transform.transform(rows); });
    EXPECT_EQ(plural.kind(), OfflineDiarizationError::Kind::invalidConfiguration);
    EXPECT_STREQ(plural.what(), "Invalid configuration: Expected 256-dim embeddings, got 255");

    // A vector of floats selects the single form, whose message says "embedding" where the list
    // form says "embeddings".
    const auto singular = testsupport::thrownBy<OfflineDiarizationError>(
        [&] { transform.transform(std::vector<float>(128, 1.0f)); });
    EXPECT_EQ(singular.kind(), OfflineDiarizationError::Kind::invalidConfiguration);
    EXPECT_STREQ(singular.what(), "Invalid configuration: Expected 256-dim embedding, got 128");
    EXPECT_EQ(rho->predictionCount(), 0u);
}

TEST(PLDATransformTest, OneEmbeddingProjectsThroughTheListForm) {
    const auto rho = SyntheticOfflineModel::pldaRho();
    const PLDATransform transform(rho->model(), {});
    const std::vector<float> row = pldaRows(5).back();
    EXPECT_EQ(transform.transform(row), SyntheticOfflineModel::expectedRho(row));
    // One warm-up and one batch, both of a single row: the single form skips neither.
    EXPECT_EQ(rho->batchSizes(), (std::vector<std::int64_t>{1, 1}));
}

TEST(PLDATransformTest, ABatchStepOfMoreThan32RowsIsRefused) {
    const auto rho = SyntheticOfflineModel::pldaRho();
    const PLDATransform transform(rho->model(), {});
    const auto rows = pldaRows(33);
    // Called directly because transform never hands over more than 32 rows, which leaves this
    // limit out of its reach.
    const auto error = testsupport::thrownBy<OfflineDiarizationError>([&] { transform.transformBatch(rows); });
    EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::invalidBatchSize);
    EXPECT_STREQ(error.what(), "Invalid batch size: PldaRho batch size must be <= 32, got 33");
    EXPECT_TRUE(transform.transformBatch({}).empty());
    // The step on its own checks the rows it copies too.
    auto shortRow = pldaRows(2);
    shortRow[1].resize(255);
    const auto length = testsupport::thrownBy<OfflineDiarizationError>([&] { transform.transformBatch(shortRow); });
    EXPECT_STREQ(length.what(), "Invalid configuration: Expected 256-dim embeddings, got 255");
    // transformBatch has no warm-up of its own, and both refusals come before its prediction, so
    // the model was never called.
    EXPECT_EQ(rho->predictionCount(), 0u);
}

TEST(PLDATransformTest, ModelFaults) {
    {
        // Another output name: every batch fails, the warm-up only logs.
        const auto rho = SyntheticOfflineModel::pldaRho(rhoOptions([](auto& o) { o.outputName = "projection"; }));
        const PLDATransform transform(rho->model(), {});
        // The prediction itself succeeds here; the error arises when transformBatch looks up "rho"
        // and finds no such feature.
        const auto error = testsupport::thrownBy<OfflineDiarizationError>([&] { transform.transform(pldaRows(3)); });
        EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::processingFailed);
        EXPECT_STREQ(error.what(), "Processing failed: PldaRho model did not produce rho output");
    }
    {
        // A failing warm-up is logged at debug level and the projection goes on.
        const auto rho = SyntheticOfflineModel::pldaRho(rhoOptions([](auto& o) { o.failingCall = 0; }));
        const PLDATransform transform(rho->model(), {});
        // The tap is in place before transform runs, so the debug message of the warm-up falls
        // within its lifetime.
        const ScopedAppLogTap tap("OfflinePLDA");
        const auto rows = pldaRows(2);
        const auto projected = transform.transform(rows);
        ASSERT_EQ(projected.size(), 2u);
        EXPECT_EQ(projected[1], SyntheticOfflineModel::expectedRho(rows[1]));
        EXPECT_EQ(tap.messages(AppLogger::Level::debug),
                  std::vector<std::string>{"PLDA warmup skipped due to error: " +
                                           std::string(platform::ml::MLError(platform::ml::MLError::Kind::predictionFailed,
                                                                             "the synthetic offline model failed on purpose")
                                                           .what())});
    }
    {
        // A failing batch: the model's own error.
        const auto rho = SyntheticOfflineModel::pldaRho(rhoOptions([](auto& o) { o.failingCall = 2; }));
        const PLDATransform transform(rho->model(), {});
        // The expected type is the model's MLError, not OfflineDiarizationError: transform does
        // not wrap it, and the finished first batch is not returned.
        const auto error = testsupport::thrownBy<platform::ml::MLError>([&] { transform.transform(pldaRows(40)); });
        EXPECT_EQ(error.kind(), platform::ml::MLError::Kind::predictionFailed);
    }
}

TEST(PLDATransformTest, TheOutputIsReadThroughItsStridesAndNeverPastItsEnd) {
    const auto rows = pldaRows(3);
    {
        // Padding between the output rows means a plain block copy would pick up filler from the
        // second row on, so all three rows are compared.
        const auto rho = SyntheticOfflineModel::pldaRho(rhoOptions([](auto& o) { o.paddedOutput = true; }));
        const PLDATransform transform(rho->model(), {});
        const auto projected = transform.transform(rows);
        ASSERT_EQ(projected.size(), 3u);
        for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(projected[i], SyntheticOfflineModel::expectedRho(rows[i]));
    }
    {
        // Rows one value short: too few values for the rows asked for, and nothing read beyond them.
        const auto rho = SyntheticOfflineModel::pldaRho(rhoOptions([](auto& o) { o.rhoWidth = 127; }));
        const PLDATransform transform(rho->model(), {});
        const auto error = testsupport::thrownBy<OfflineDiarizationError>([&] { transform.transform(rows); });
        EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::processingFailed);
        // 3 rows of 127 values make 381, below the 3 × 128 = 384 that transformBatch requires.
        EXPECT_STREQ(error.what(), "Processing failed: PldaRho model produced 381 rho values for 3 rows");
    }
}

TEST(PLDATransformTest, AStopEndsTheCallBeforeTheNextBatch) {
    const auto rho = SyntheticOfflineModel::pldaRho();
    const PLDATransform transform(rho->model(), {});
    std::stop_source stop;
    // The stop is requested before the call, so the first check in the batch loop already throws.
    stop.request_stop();
    EXPECT_THROW(transform.transform(pldaRows(3), stop.get_token()), platform::CancellationError);
    // Only the warm-up ran.
    EXPECT_EQ(rho->batchSizes(), (std::vector<std::int64_t>{1}));
}

TEST(PLDATransformTest, ScoreIsTheCosineOfTwoRhoVectors) {
    // score makes no prediction; the model is only needed to construct the transform.
    const PLDATransform transform(SyntheticOfflineModel::pldaRho()->model(), {});
    std::vector<double> a(128);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = std::sin(static_cast<double>(i) + 0.3);
    std::vector<double> negated = a;
    for (double& v : negated) v = -v;
    std::vector<double> orthogonal(128, 0.0);
    // With (a[1], −a[0]) in the first two places and zeros elsewhere, the dot product is a[0]·a[1]
    // − a[1]·a[0] = 0 although neither vector is zero.
    orthogonal[0] = a[1];
    orthogonal[1] = -a[0];
    struct Case {
        const char* name;
        std::vector<double> b;
        double expected;
    };
    const std::vector<Case> cases{
        {"itself", a, 1.0},
        {"negation", negated, -1.0},
        {"orthogonal", orthogonal, 0.0},
        {"another length", std::vector<double>(127, 1.0), 0.0},
        {"zero vector", std::vector<double>(128, 0.0), 0.0},
    };
    // The tolerance absorbs the rounding of the sums and square roots, which may leave the score
    // of a vector with itself slightly off 1.
    for (const Case& c : cases) EXPECT_NEAR(transform.score(a, c.b), c.expected, 1e-12) << c.name;
    // `a` must hold exactly 128 values even when both lengths agree.
    EXPECT_EQ(transform.score(std::vector<double>(64, 1.0), std::vector<double>(64, 1.0)), 0.0);
}

}  // namespace
}  // namespace coravox
