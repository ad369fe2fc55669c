/*
 * Exercises array reading, decode-state seeding and the load, delete, re-fetch sequence against
 * small in-memory arrays and synthetic models. Array tests give padding the value -99 or leave
 * gaps in the counting, so a wrong stride shows up in the result. Seeding tests read the state
 * back buffer by buffer. The auxiliary-asset tests share a fixture that counts loads and
 * re-fetches, since how often each step runs matters as much as the outcome.
 */
#include "engine/tts-chatterbox/chatterbox_coreml_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/hub/download/model_hub.h"
#include "engine/tts-chatterbox/testing/chatterbox_support_models.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/ml/feature_provider.h"
#include "platform/ml/ml_error.h"
#include "platform/ml/model_loader.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
namespace fs = std::filesystem;

// Takes the prefix from the factory, so these tests pin only the part of the message written by
// the support code.
std::string chatterboxProcessingText(const std::string& message) {
    return ChatterboxError::processingFailed(message).errorDescription();
}

TEST(ChatterboxCoreMLSupportFloats, ReadsPaddedRowsInOrderForBothFloatTypes) {
    for (MultiArrayDataType type : {MultiArrayDataType::float16, MultiArrayDataType::float32}) {
        MultiArray storage({8}, type);
        // Row 0 at elements 0..2, row 1 at 4..6; elements 3 and 7 are padding.
        const std::vector<double> raw = {1.0, 2.0, 3.0, -99.0, 4.5, 5.0, -6.25, -99.0};
        for (std::size_t i = 0; i < raw.size(); ++i) storage.setValue(i, raw[i]);
        // Two rows of three values with row starts four elements apart: the view skips elements 3
        // and 7, and a reader that ignored the strides would return -99.
        const MultiArray padded = storage.view(0, {2, 3}, {4, 1});
        EXPECT_EQ(ChatterboxCoreMLSupport::floats(padded), (std::vector<float>{1, 2, 3, 4.5f, 5, -6.25f}))
            << platform::ml::dataTypeName(type);
    }
}

TEST(ChatterboxCoreMLSupportFloats, ReadsThreeDimensionsWithPaddedOuterStrides) {
    // Every element holds its own index, so the expected values below are the storage positions
    // that were read. The last one is 8 + 3 + 1 = 12.
    MultiArray storage({2 * 8}, MultiArrayDataType::float32);
    for (std::size_t i = 0; i < 16; ++i) storage.setValue(i, static_cast<double>(i));
    // [2, 2, 2] with strides [8, 3, 1]: rows start at 0, 3, 8, 11.
    EXPECT_EQ(ChatterboxCoreMLSupport::floats(storage.view(0, {2, 2, 2}, {8, 3, 1})),
              (std::vector<float>{0, 1, 3, 4, 8, 9, 11, 12}));
}

TEST(ChatterboxCoreMLSupportFloats, RefusesLayoutsAndTypesItCannotRead) {
    MultiArray storage({6}, MultiArrayDataType::float32);
    // Strides [1, 2] describe a transposed layout, where neighbours in a row are two elements
    // apart and a line cannot be copied as one run.
    const auto stride = testsupport::thrownBy<ChatterboxError>(
        [&] { ChatterboxCoreMLSupport::floats(storage.view(0, {2, 3}, {1, 2})); });
    EXPECT_EQ(stride.kind(), ChatterboxError::Kind::processingFailed);
    EXPECT_EQ(stride.errorDescription(), chatterboxProcessingText("innermost stride [1, 2] unsupported"));

    // A shape without dimensions has an empty stride list, which is refused like a wrong stride
    // instead of being read as a single value.
    const auto noStride = testsupport::thrownBy<ChatterboxError>(
        [&] { ChatterboxCoreMLSupport::floats(MultiArray(MultiArray::Shape{}, MultiArrayDataType::float32)); });
    EXPECT_EQ(noStride.errorDescription(), chatterboxProcessingText("innermost stride [] unsupported"));

    const struct {
        MultiArrayDataType type;
        const char* raw;
    } types[] = {{MultiArrayDataType::int32, "131104"}, {MultiArrayDataType::float64, "65600"}};
    // These arrays have a readable layout, so the stride check passes and the type alone causes
    // the error. The message carries the type's raw number, not its name.
    for (const auto& c : types) {
        const auto error = testsupport::thrownBy<ChatterboxError>(
            [&] { ChatterboxCoreMLSupport::floats(MultiArray({2, 2}, c.type)); });
        EXPECT_EQ(error.errorDescription(), chatterboxProcessingText(std::string("unexpected MLMultiArray dataType ") + c.raw));
    }
}

// A one-dimensional cache is a single line, so value i is base + i and each layer lies within that
// line.
MultiArray chatterboxCache(std::size_t count, float base) {
    MultiArray cache({static_cast<std::int64_t>(count)}, MultiArrayDataType::float32);
    for (std::size_t i = 0; i < count; ++i) cache.setValue(i, base + static_cast<double>(i));
    return cache;
}

TEST(ChatterboxCoreMLSupportSeed, WritesEachLayerSliceAsHalfPrecision) {
    chatterboxtest::DecodeStateModelOptions options;
    options.layers = 2;
    options.stateShape = {2, 3};
    options.spacedBuffer = "kv_v_1";
    const auto model = chatterboxtest::makeDecodeStateModel(options);
    auto state = model->makeState();
    // Two layers of six; the key cache is padded along its outer dimension.
    MultiArray keyStorage({2 * 8}, MultiArrayDataType::float16);
    for (std::size_t i = 0; i < 16; ++i) keyStorage.setValue(i, static_cast<double>(i));
    // Lines start at elements 0 and 8, and 6 and 7 are padding. Layer 1 must therefore hold 8 to
    // 13, where a copy that ignored the stride would give 6 to 11.
    const MultiArray keys = keyStorage.view(0, {2, 6}, {8, 1});
    // Starting at 100 keeps values apart from keys, so swapped caches would be noticed. Being
    // float32, this cache also takes the converting path while the float16 keys are copied.
    const MultiArray values = chatterboxCache(12, 100.0f);

    ChatterboxCoreMLSupport::seedDecodeState(*state, keys, values, 2, 6);

    EXPECT_EQ(state->multiArray("kv_k_0").floatValues(), (std::vector<float>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(state->multiArray("kv_k_1").floatValues(), (std::vector<float>{8, 9, 10, 11, 12, 13}));
    EXPECT_EQ(state->multiArray("kv_v_0").floatValues(), (std::vector<float>{100, 101, 102, 103, 104, 105}));
    EXPECT_EQ(state->multiArray("kv_v_1").floatValues(), (std::vector<float>{106, 107, 108, 109, 110, 111}));
    // The model sees the seeded cache through its state.
    platform::ml::DictionaryFeatureProvider input(
        {{"x", platform::ml::FeatureValue(MultiArray({1}, MultiArrayDataType::float32))}});
    const auto output = model->prediction(input, *state);
    // The first value of each buffer, with key before value and layer 0 before layer 1.
    EXPECT_EQ(output->multiArrayValue("kv_first")->floatValues(),
              (std::vector<float>{0, 100, 8, 106}));
}

// Each layer is written from the cache's own storage: a layer may start inside a line of a
// padded cache, either element type goes into contiguous or spaced buffers, and float16 values
// arrive unchanged.
TEST(ChatterboxCoreMLSupportSeed, LayersStraddlingPaddedLinesArriveWhateverTheTypes) {
    for (const MultiArrayDataType type : {MultiArrayDataType::float16, MultiArrayDataType::float32}) {
        // One key buffer of layer 1 and one value buffer of layer 0 take turns being spaced, so
        // with both element types every combination of source type and buffer layout is covered.
        for (const char* spaced : {"kv_k_1", "kv_v_0"}) {
            SCOPED_TRACE(std::string(platform::ml::dataTypeName(type)) + ", " + spaced);
            chatterboxtest::DecodeStateModelOptions options;
            options.spacedBuffer = spaced;
            const auto model = chatterboxtest::makeDecodeStateModel(options);
            auto state = model->makeState();
            // Three lines of four values, each padded by two: value j sits at (j / 4) × 6 + j % 4.
            MultiArray keyStorage({18}, type);
            MultiArray valueStorage({18}, type);
            for (std::size_t i = 0; i < 18; ++i) {
                const bool padding = i % 6 >= 4;
                const double j = static_cast<double>((i / 6) * 4 + i % 6);
                // Halves and quarters of this size are exact in float16, so the results can be
                // compared for equality. The opposite signs tell keys from values.
                keyStorage.setValue(i, padding ? -99.0 : j + 0.5);
                valueStorage.setValue(i, padding ? -99.0 : -j - 0.25);
            }
            ChatterboxCoreMLSupport::seedDecodeState(*state, keyStorage.view(0, {3, 4}, {6, 1}),
                                                     valueStorage.view(0, {3, 4}, {6, 1}), 2, 6);
            EXPECT_EQ(state->multiArray("kv_k_0").floatValues(), (std::vector<float>{0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f}));
            EXPECT_EQ(state->multiArray("kv_k_1").floatValues(),
                      (std::vector<float>{6.5f, 7.5f, 8.5f, 9.5f, 10.5f, 11.5f}));
            EXPECT_EQ(state->multiArray("kv_v_0").floatValues(),
                      (std::vector<float>{-0.25f, -1.25f, -2.25f, -3.25f, -4.25f, -5.25f}));
            EXPECT_EQ(state->multiArray("kv_v_1").floatValues(),
                      (std::vector<float>{-6.25f, -7.25f, -8.25f, -9.25f, -10.25f, -11.25f}));
        }
    }
}

// Covers the checks in the order they run: cache lengths first, then each state buffer as it is
// reached.
TEST(ChatterboxCoreMLSupportSeed, RefusesShortCachesNamingBothCounts) {
    const auto model = chatterboxtest::makeDecodeStateModel({});
    auto state = model->makeState();
    const struct {
        std::size_t keys, values;
        const char* message;
    } cases[] = {
        {11, 12, "key cache holds 11 values, expected at least 12"},
        {12, 7, "value cache holds 7 values, expected at least 12"},
    };
    for (const auto& c : cases) {
        const auto error = testsupport::thrownBy<ChatterboxError>([&] {
            ChatterboxCoreMLSupport::seedDecodeState(*state, chatterboxCache(c.keys, 1), chatterboxCache(c.values, 1),
                                                     2, 6);
        });
        EXPECT_EQ(error.kind(), ChatterboxError::Kind::processingFailed);
        EXPECT_EQ(error.errorDescription(), chatterboxProcessingText(c.message));
    }
    // Nothing was written before the check.
    EXPECT_EQ(state->multiArray("kv_k_0").floatValues(), std::vector<float>(6, 0.0f));
    // A buffer smaller than a layer is refused too.
    const auto small = testsupport::thrownBy<ChatterboxError>([&] {
        // 14 values are enough for 2 layers of 7, so the cache check passes and the refusal comes
        // from the six-value buffer.
        ChatterboxCoreMLSupport::seedDecodeState(*state, chatterboxCache(14, 0), chatterboxCache(14, 0), 2, 7);
    });
    EXPECT_EQ(small.errorDescription(),
              chatterboxProcessingText("state kv_k_0 holds 6 float16 values, expected at least 7 float16"));
    // No layers write nothing, and a missing buffer passes the state's error through.
    EXPECT_NO_THROW(ChatterboxCoreMLSupport::seedDecodeState(*state, chatterboxCache(0, 0), chatterboxCache(0, 0), 0,
                                                             6));
    // 18 values cover three layers, but the state has buffers for only two. The lookup of the
    // third fails with the platform's MLError, which is not turned into a ChatterboxError.
    EXPECT_THROW(ChatterboxCoreMLSupport::seedDecodeState(*state, chatterboxCache(18, 0), chatterboxCache(18, 0), 3, 6),
                 platform::ml::MLError);
}

// Holds a temporary folder with the two auxiliary assets and counts every load and re-fetch. Tests
// decide whether the bundle is damaged and what the re-fetch writes.
class ChatterboxAuxAssets : public ::testing::Test {
protected:
    // Offline mode is a static setting that outlives a test, so it is cleared before and after
    // each one. Otherwise a test that stopped early would leave the next one offline.
    void SetUp() override { ModelHub::setOfflineMode(false); }
    void TearDown() override { ModelHub::setOfflineMode(false); }

    fs::path bundle() const { return folder.path() / "tables" / "Aux.mlmodelc"; }
    fs::path tokenizer() const { return folder.path() / "tokenizer.json"; }

    // Loads the fragile bundle; the tokenizer file only has to exist.
    std::shared_ptr<platform::ml::Model> load() {
        // Counted before anything can throw, so failed attempts are included.
        ++loads;
        // Checked ahead of the bundle, so when both assets are absent the error is this
        // runtime_error and not the loader's MLError.
        if (!fs::exists(tokenizer())) throw std::runtime_error("tokenizer missing");
        return platform::ml::loadModel(bundle(), {});
    }
    // Passes names relative to the folder, as loadAuxAssets joins them to the repository directory
    // when it deletes.
    std::shared_ptr<platform::ml::Model> run(std::function<void()> refetch) {
        return ChatterboxCoreMLSupport::loadAuxAssets<std::shared_ptr<platform::ml::Model>>(
            folder.path(), {"tables/Aux.mlmodelc", "tokenizer.json"}, logger, std::move(refetch),
            [this] { return load(); });
    }
    // Stands in for a successful download: it writes a sound bundle and a fresh tokenizer file,
    // and counts the call.
    void restore() {
        ++refetches;
        chatterboxtest::writeFragileBundle(bundle(), true);
        testsupport::writeFile(tokenizer(), "{}");
    }

    testsupport::TempDir folder;
    testsupport::SyntheticModelRegistry registry;
    AppLogger logger{"ChatterboxModels"};
    int loads = 0;
    int refetches = 0;
};

TEST_F(ChatterboxAuxAssets, RefetchesOnceAfterADamagedLoad) {
    chatterboxtest::addFragileBundle(registry, bundle());
    chatterboxtest::writeFragileBundle(bundle(), false);
    // The tokenizer file exists, so it does not cause the failure. It is there to show that all
    // listed files are replaced, not just the damaged one.
    testsupport::writeFile(tokenizer(), "stale");
    ScopedAppLogTap tap("ChatterboxModels");
    bool cleanedBeforeRefetch = false;

    const auto model = run([&] {
        // Looked at inside the re-fetch, since this is the only moment when the old files must be
        // gone and the new ones are not there yet.
        cleanedBeforeRefetch = !fs::exists(bundle()) && !fs::exists(tokenizer());
        restore();
    });

    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(cleanedBeforeRefetch);
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(refetches, 1);
    // Both attempts got as far as the model loader, so the second was a real load from disk.
    EXPECT_EQ(registry.loadCount(bundle()), 2u);
    // Exactly one warning is expected, with the cause of the first failure in it.
    EXPECT_EQ(tap.messages(AppLogger::Level::warning),
              std::vector<std::string>{"Aux assets failed to load (damaged bundle at " + bundle().string() +
                                       "); re-fetching"});
    EXPECT_EQ(testsupport::readFile(tokenizer()), "{}");
}

TEST_F(ChatterboxAuxAssets, SoundAssetsLoadWithoutRefetch) {
    chatterboxtest::addFragileBundle(registry, bundle());
    restore();
    // restore() was used here only to set up the files and counted itself, so the counter goes
    // back to 0 before the run.
    refetches = 0;
    EXPECT_NE(run([&] { ++refetches; }), nullptr);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(refetches, 0);
}

TEST_F(ChatterboxAuxAssets, RefetchAndSecondLoadFailuresAreFinal) {
    chatterboxtest::addFragileBundle(registry, bundle());
    chatterboxtest::writeFragileBundle(bundle(), false);
    testsupport::writeFile(tokenizer(), "{}");
    // The re-fetch runs outside the try block of loadAuxAssets, so its error reaches the caller
    // directly and replaces that of the first load. The second load never starts, which leaves the
    // count at 1.
    const auto refetchError = testsupport::thrownBy<std::runtime_error>(
        [&] { run([] { throw std::runtime_error("hub unreachable"); }); });
    EXPECT_STREQ(refetchError.what(), "hub unreachable");
    EXPECT_EQ(loads, 1);

    // The previous run deleted both assets before its re-fetch failed. The first load below
    // therefore fails on the missing tokenizer, and only the second meets the damaged bundle.
    loads = 0;
    // The re-fetch brings the damaged bundle back: the second load's error ends the call.
    const auto second = testsupport::thrownBy<platform::ml::MLError>([&] {
        run([&] {
            chatterboxtest::writeFragileBundle(bundle(), false);
            testsupport::writeFile(tokenizer(), "{}");
        });
    });
    // An MLError shows that the final error comes from the second load, as the first one threw a
    // runtime_error.
    EXPECT_EQ(second.kind(), platform::ml::MLError::Kind::unsupportedModel);
    EXPECT_EQ(loads, 2);
}

TEST_F(ChatterboxAuxAssets, OfflineOrCancelledLoadsDeleteNothing) {
    chatterboxtest::addFragileBundle(registry, bundle());
    chatterboxtest::writeFragileBundle(bundle(), false);
    testsupport::writeFile(tokenizer(), "{}");

    ModelHub::setOfflineMode(true);
    {
        // The inner scope ends this tap before the cancellation part, which sets up its own and
        // expects no warnings.
        ScopedAppLogTap tap("ChatterboxModels");
        const auto error = testsupport::thrownBy<platform::ml::MLError>([&] { run([&] { restore(); }); });
        // The load's own error comes back unchanged, not one about being offline.
        EXPECT_EQ(error.kind(), platform::ml::MLError::Kind::unsupportedModel);
        EXPECT_EQ(tap.messages(AppLogger::Level::warning),
                  std::vector<std::string>{"Offline mode: aux assets failed to load and re-fetch blocked. damaged "
                                           "bundle at " + bundle().string()});
    }
    ModelHub::setOfflineMode(false);
    // The zero count shows that restore() never ran, so the files found below are the original
    // ones.
    EXPECT_EQ(refetches, 0);
    EXPECT_TRUE(fs::exists(bundle() / "coremldata.bin"));
    EXPECT_TRUE(fs::exists(tokenizer()));

    // A cancellation wrapped in another error is still recognised.
    loads = 0;
    ScopedAppLogTap tap("ChatterboxModels");
    bool sawCancellation = false;
    try {
        // An int result is enough here because the lambda always throws; the template works with
        // any value type the load returns.
        ChatterboxCoreMLSupport::loadAuxAssets<int>(
            folder.path(), {"tables/Aux.mlmodelc", "tokenizer.json"}, logger, [&] { restore(); },
            [&]() -> int {
                ++loads;
                try {
                    throw platform::CancellationError();
                } catch (...) {
                    // Throws a runtime_error that carries the CancellationError inside it, so a
                    // check of the outermost type alone would miss the cancellation and delete the
                    // files.
                    std::throw_with_nested(std::runtime_error("loading tables"));
                }
            });
    } catch (const std::runtime_error& outer) {
        // Matching the outer text proves that the wrapped error is rethrown as it was, not
        // unwrapped to the cancellation within.
        sawCancellation = std::string(outer.what()) == "loading tables";
    }
    EXPECT_TRUE(sawCancellation);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(refetches, 0);
    EXPECT_TRUE(tap.messages(AppLogger::Level::warning).empty());
    EXPECT_TRUE(fs::exists(bundle() / "coremldata.bin"));
    EXPECT_TRUE(fs::exists(tokenizer()));
}

}  // namespace
}  // namespace coravox
