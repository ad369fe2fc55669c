#include "engine/diarization-offline/campplus_embedder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <memory>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/diarization-offline/testing/synthetic_campplus_models.h"
#include "engine/foundation/audio/audio_converter.h"
#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/ml/ml_model_configuration_utils.h"
#include "engine/foundation/ml/testing/models_directory_refusal.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/download_types.h"
#include "platform/audio/audio_format.h"
#include "engine/hub/models/model_registry.h"
#include "engine/streaming/testing/wav_fixtures.h"
#include "platform/audio/audio_file.h"
#include "platform/ml/ml_error.h"
#include "tests/support/loopback_model_hub.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using campplustest::CampEmbeddingOptions;
using campplustest::CampOutputForm;
using campplustest::CampPreprocessorOptions;
using campplustest::CampScriptedEmbedding;
using campplustest::CampScriptedPreprocessor;
using platform::ml::ComputeUnits;
using platform::ml::ModelConfiguration;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// The name the local hub serves the bundles under. It must equal the repository the engine asks
// for, or the hub tests would find nothing to download.
constexpr std::string_view kCampRepository = "Quarnel/campplus-coreml";

// Built from the defaults with one field changed, so comparing for equality also notices any other
// setting that the engine might touch.
ModelConfiguration campConfiguration(ComputeUnits units) {
    ModelConfiguration configuration;
    configuration.computeUnits = units;
    return configuration;
}

// A tone of `frequency` Hz at amplitude `level`, 16 kHz.
std::vector<float> campTone(std::size_t samples, double frequency, double level = 0.5) {
    std::vector<float> audio(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        // The phase is worked out afresh from i in double, so a long tone gathers no error. At 500
        // Hz a cycle takes 32 samples, and sample 8 holds the peak, 0.5 at the default level.
        audio[i] = static_cast<float>(level * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / 16000));
    }
    return audio;
}

double campNorm(const std::vector<float>& print) {
    double squares = 0;
    for (const float value : print) squares += static_cast<double>(value) * value;
    return std::sqrt(squares);
}

// The reference print: the stand-ins' raw values for the audio, normalised.
std::vector<float> campExpectedPrint(const std::vector<float>& audio) {
    // The reference stays in double up to the last step, so its own rounding is far below the
    // tolerances used in the tests.
    const std::vector<double> raw = campplustest::referenceRawPrint(campplustest::referenceFeatures(audio));
    double squares = 0;
    for (const double value : raw) squares += value * value;
    // The same floor as the embedder's: for audio without a full frame the raw print is zeros, and
    // 0 / 1e-9 keeps it so.
    const double divisor = std::max(std::sqrt(squares), 1e-9);
    std::vector<float> print;
    for (const double value : raw) print.push_back(static_cast<float>(value / divisor));
    return print;
}

// Both members have the same handle type, so a swapped pair would compile; the order here is
// preprocessor, then network. The scripted objects stay with the test, which reads the recorded
// arrays from them afterwards.
CampPlusModels campModels(const CampScriptedPreprocessor& preprocessor, const CampScriptedEmbedding& embedding) {
    return CampPlusModels{preprocessor.model(), embedding.model()};
}

std::vector<std::string> campModelsInfo(const ScopedAppLogTap& tap) { return tap.messages(AppLogger::Level::info); }

TEST(CampPlusModelsFolders, TheCacheLivesInTheUsersDataFolderOnly) {
    EXPECT_EQ(CampPlusModels::defaultCacheRoot(fs::path("/home/ada/.local/share")),
              fs::path("/home/ada/.local/share/Coravox/Models"));
    EXPECT_EQ(CampPlusModels::modelFolder("/data/Coravox/Models"), fs::path("/data/Coravox/Models/campplus"));
    // No per-user folder: a clear refusal, never the shared temporary folder.
    EXPECT_THROW(CampPlusModels::defaultCacheRoot(std::nullopt), MLModelConfigurationUtils::ModelsDirectoryError);

    const testsupport::TempDir data;
    const testsupport::ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", data.path().string());
    // A default argument is evaluated at each call, so this one sees the variable set just above.
    EXPECT_EQ(CampPlusModels::defaultCacheRoot(), data.path() / "Coravox" / "Models");

    EXPECT_EQ(CampPlusModels::preprocessorConfiguration(), campConfiguration(ComputeUnits::cpuOnly));
    EXPECT_EQ(CampPlusModels::modelConfiguration(), campConfiguration(ComputeUnits::cpuAndGPU));
    EXPECT_EQ(CampPlusEmbedder::embeddingDim, 192);
}

// Gives each test an empty folder and a registry that decides which model opens for which bundle
// path. Nothing is served until a test asks for it, so missing bundles need no extra set-up.
class CampPlusModelsTest : public ::testing::Test {
protected:
    fs::path folder() const { return temp.path() / "campplus"; }

    // Serves a stand-in at where/name (the preprocessor for "CamPlusPreprocessor…", the
    // embedding network otherwise); with `onDisk` the bundle exists there too.
    void serve(const fs::path& where, std::string_view name, bool onDisk = true) {
        // The name still carries its extension, hence a prefix test and not a comparison.
        const bool isPreprocessor = name.starts_with("CamPlusPreprocessor");
        registry.add(where / name, [isPreprocessor](const ModelConfiguration&) -> CampPlusModels::ModelHandle {
            if (isPreprocessor) return CampScriptedPreprocessor().model();
            return CampScriptedEmbedding().model();
        });
        // Without files on disk the registry still knows how to open the path. That serves bundles
        // which are to arrive later, from a compile or a download.
        if (onDisk) testsupport::SyntheticModelRegistry::writeBundle(where, name);
    }
    void serveBoth(const fs::path& where, bool onDisk = true) {
        serve(where, "CamPlusPreprocessor.mlmodelc", onDisk);
        serve(where, "CamPlusPlus.mlmodelc", onDisk);
    }

    // Declared before the registry and so destroyed after it: the folder outlives the
    // registrations that point into it.
    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
};

TEST_F(CampPlusModelsTest, LoadsThePreprocessorOnTheCpuAndTheNetworkOnCpuAndGpu) {
    serveBoth(folder());
    const ScopedAppLogTap tap("CampPlusModels");
    const CampPlusModels models = CampPlusModels::load(folder());
    ASSERT_NE(models.preprocessor, nullptr);
    ASSERT_NE(models.model, nullptr);
    // The registry remembers the configuration of the latest opening of each path, which shows
    // from outside where a network was asked to run.
    EXPECT_EQ(registry.lastConfiguration(folder() / "CamPlusPreprocessor.mlmodelc"),
              campConfiguration(ComputeUnits::cpuOnly));
    EXPECT_EQ(registry.lastConfiguration(folder() / "CamPlusPlus.mlmodelc"), campConfiguration(ComputeUnits::cpuAndGPU));
    EXPECT_EQ(campModelsInfo(tap), std::vector<std::string>{"Loaded CAM++ speaker-embedding models"});

    // The loaded pair embeds: the preprocessor's input and the network's output are the contract's.
    CampPlusEmbedder embedder(models);
    const std::vector<float> audio = campTone(8000, 440);
    const std::vector<float> print = embedder.embed(audio);
    EXPECT_EQ(print.size(), 192u);
    // Both prints have unit length, so a dot product of 1 means that they point the same way.
    EXPECT_NEAR(CampPlusEmbedder::cosine(print, campExpectedPrint(audio)), 1.0f, 1e-5f);
    // A copy shares the models.
    const CampPlusModels copy = models;
    EXPECT_EQ(copy.model.get(), models.model.get());
}

TEST_F(CampPlusModelsTest, APackageIsCompiledForTheLoadAndAMissingModelIsNamed) {
    // The preprocessor only as a package: compiled outside the folder, which stays as it was.
    const fs::path compiled = temp.path() / "compiled";
    // The package folder can stay empty: the registry, not its content, says what compiling it
    // yields.
    fs::create_directories(folder() / "CamPlusPreprocessor.mlpackage");
    registry.addPackage(folder() / "CamPlusPreprocessor.mlpackage", compiled / "CamPlusPreprocessor.mlmodelc");
    // Registered where the compiled copy will appear, without writing a bundle there.
    serve(compiled, "CamPlusPreprocessor.mlmodelc", false);
    serve(folder(), "CamPlusPlus.mlmodelc");
    CampPlusModels::load(folder());
    EXPECT_EQ(registry.compileCount(folder() / "CamPlusPreprocessor.mlpackage"), 1u);
    EXPECT_EQ(registry.lastConfiguration(compiled / "CamPlusPreprocessor.mlmodelc"),
              campConfiguration(ComputeUnits::cpuOnly));
    // A compiled bundle left in the folder would be preferred at the next load, and the second
    // compile counted below would not happen.
    EXPECT_FALSE(fs::exists(folder() / "CamPlusPreprocessor.mlmodelc"));
    // The compiled copy is not kept: the next load compiles again.
    CampPlusModels::load(folder());
    EXPECT_EQ(registry.compileCount(folder() / "CamPlusPreprocessor.mlpackage"), 2u);

    struct Case {
        std::vector<std::string> present;
        std::string missing;
    };
    const std::vector<Case> cases{
        {{"CamPlusPlus.mlmodelc"}, "CamPlusPreprocessor"},
        {{"CamPlusPreprocessor.mlmodelc"}, "CamPlusPlus"},
        {{}, "CamPlusPreprocessor"},
    };
    // Each case gets its own folder, so bundles written for one cannot satisfy the next.
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const fs::path where = temp.path() / ("case" + std::to_string(index));
        for (const std::string& name : cases[index].present) serve(where, name);
        const ScopedAppLogTap tap("CampPlusModels");
        const ASRError error = testsupport::thrownBy<ASRError>([&] { CampPlusModels::load(where); });
        EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed);
        // The text before the colon comes from ASRError; the model name after it has no extension.
        EXPECT_EQ(error.errorDescription(), "ASR processing failed: CAM++ model not found: " + cases[index].missing);
        // The first failure stops the load: the network is not opened after a missing preprocessor.
        if (cases[index].missing == "CamPlusPreprocessor") {
            EXPECT_EQ(registry.loadCount(where / "CamPlusPlus.mlmodelc"), 0u);
        }
        // Holds for a missing network too, where the preprocessor did open: the message is logged
        // after both are there.
        EXPECT_TRUE(campModelsInfo(tap).empty());
    }

    // A bundle that no backend opens fails with the platform's error.
    const fs::path other = temp.path() / "unopenable";
    // The bundle is on disk but not registered. It is found, so the error is not "not found", and
    // opening it is what fails.
    testsupport::SyntheticModelRegistry::writeBundle(other, "CamPlusPreprocessor.mlmodelc");
    EXPECT_EQ(testsupport::thrownBy<platform::ml::MLError>([&] { CampPlusModels::load(other); }).kind(),
              platform::ml::MLError::Kind::unsupportedModel);
}

TEST_F(CampPlusModelsTest, PresenceNeedsBothCompiledBundlesComplete) {
    serveBoth(folder());
    EXPECT_TRUE(CampPlusModels::modelsExist(folder()));
    // One leftover partial file is enough to make a bundle incomplete, even beside files that are
    // all in place. Removing it brings the answer back to true.
    testsupport::writeFile(folder() / "CamPlusPlus.mlmodelc" / "weights.bin.partial", "half");
    EXPECT_FALSE(CampPlusModels::modelsExist(folder()));
    fs::remove(folder() / "CamPlusPlus.mlmodelc" / "weights.bin.partial");
    EXPECT_TRUE(CampPlusModels::modelsExist(folder()));
    fs::remove_all(folder() / "CamPlusPreprocessor.mlmodelc");
    EXPECT_FALSE(CampPlusModels::modelsExist(folder()));
    // A package is not a compiled bundle.
    fs::create_directories(folder() / "CamPlusPreprocessor.mlpackage");
    // load would accept this package, but the presence check looks for what a download delivers,
    // so download would still fetch.
    EXPECT_FALSE(CampPlusModels::modelsExist(folder()));
    // A folder that does not exist is a plain false; modelsExist is noexcept and has no other way
    // to answer.
    EXPECT_FALSE(CampPlusModels::modelsExist(temp.path() / "nowhere"));
}

TEST(CampPlusEmbedderTest, TheWaveformIsScaledUnclippedAndTheFeaturesHandedOnAsTheyAre) {
    CampScriptedPreprocessor preprocessor;
    CampScriptedEmbedding embedding;
    CampPlusEmbedder embedder(campModels(preprocessor, embedding));
    std::vector<float> audio = campTone(480, 300);
    // The first two values lie outside ±1 on purpose. Clipping would turn them into about 32767
    // and -32768 instead of 49152 and -65536.
    audio[0] = 1.5f;
    audio[1] = -2.0f;
    audio[2] = 0.25f;
    const std::vector<float> print = embedder.embed(audio);

    // ASSERT and not EXPECT, because the next line indexes the list.
    ASSERT_EQ(preprocessor.waveforms().size(), 1u);
    const std::vector<float> waveform = preprocessor.waveforms()[0];
    ASSERT_EQ(waveform.size(), audio.size());
    EXPECT_EQ(waveform[0], 49152.0f);
    EXPECT_EQ(waveform[1], -65536.0f);
    EXPECT_EQ(waveform[2], 8192.0f);
    // Exact equality is right here: multiplying by 32768, a power of two, changes the exponent of
    // a float and loses no digits.
    for (std::size_t i = 0; i < audio.size(); ++i) ASSERT_EQ(waveform[i], audio[i] * 32768.0f) << i;

    // The network got the preprocessor's own array.
    ASSERT_EQ(embedding.feats().size(), 1u);
    // The same array, not an equal copy: features cross from one network to the other without
    // conversion or reordering.
    EXPECT_TRUE(embedding.feats()[0].isSameArray(preprocessor.features()[0]));
    EXPECT_EQ(print.size(), 192u);
    const std::vector<float> expected = campExpectedPrint(audio);
    for (std::size_t k = 0; k < print.size(); ++k) ASSERT_NEAR(print[k], expected[k], 1e-6f) << k;
    EXPECT_NEAR(campNorm(print), 1.0, 1e-6);
}

TEST(CampPlusEmbedderTest, EitherElementTypeAndAPaddedLayoutGiveTheSamePrint) {
    struct Case {
        MultiArrayDataType features, print;
        std::int64_t rows, padding;
        // float16 keeps about three decimal digits, hence 5e-3 wherever one of the arrays has that
        // type, against 1e-6 for float32 throughout.
        float tolerance;
    };
    // Between them the rows reach each way the print is read: a straight copy for contiguous
    // float32, a bulk conversion for contiguous float16, and value by value for padded arrays.
    // With 12 rows, 192 values make 16 to a row, each followed by 16 of padding, so a straight
    // copy would go wrong from value 16 on.
    const std::vector<Case> cases{
        {MultiArrayDataType::float32, MultiArrayDataType::float32, 1, 0, 1e-6f},
        {MultiArrayDataType::float16, MultiArrayDataType::float32, 1, 0, 5e-3f},
        {MultiArrayDataType::float32, MultiArrayDataType::float16, 1, 0, 5e-3f},
        {MultiArrayDataType::float16, MultiArrayDataType::float16, 1, 0, 5e-3f},
        // Rows 16 values longer than they are wide: the padding (1000) must not leak in.
        {MultiArrayDataType::float32, MultiArrayDataType::float32, 12, 16, 1e-6f},
        {MultiArrayDataType::float32, MultiArrayDataType::float16, 12, 16, 5e-3f},
    };
    const std::vector<float> audio = campTone(16000, 220, 0.3);
    const std::vector<float> expected = campExpectedPrint(audio);
    for (const Case& c : cases) {
        const std::string label = std::string(platform::ml::dataTypeName(c.features)) + " → " +
                                  std::string(platform::ml::dataTypeName(c.print)) + ", rows " + std::to_string(c.rows);
        CampScriptedPreprocessor preprocessor({.dataType = c.features});
        CampScriptedEmbedding embedding(
            {.dataType = c.print, .rows = c.rows, .padding = c.padding, .featuresType = c.features});
        CampPlusEmbedder embedder(campModels(preprocessor, embedding));
        const std::vector<float> print = embedder.embed(audio);
        ASSERT_EQ(print.size(), 192u) << label;
        // The embedder must hand features on in the type it got, float16 included.
        EXPECT_EQ(embedding.feats()[0].dataType(), c.features) << label;
        for (std::size_t k = 0; k < print.size(); ++k) ASSERT_NEAR(print[k], expected[k], c.tolerance) << label << " " << k;
        EXPECT_NEAR(campNorm(print), 1.0, 1e-5) << label;
    }
}

// The override fixes the network's raw output, so the expected prints can be worked out by hand:
// {3, 4} has the length 5 and becomes {0.6, 0.8}.
TEST(CampPlusEmbedderTest, ThePrintIsTheNetworksOutputNormalised) {
    struct Case {
        std::string name;
        std::vector<float> raw;
        MultiArrayDataType type;
        std::vector<float> print;
    };
    std::vector<float> zeros(192, 0.0f);
    std::vector<float> single(192, 0.0f);
    // A single value of -1e-3 gives the length 1e-3, well above the floor, so the print becomes
    // exactly one -1 and the sign survives.
    single[7] = -1e-3f;
    std::vector<float> singlePrint(192, 0.0f);
    singlePrint[7] = -1.0f;
    const std::vector<Case> cases{
        {"3-4-5", {3, 4}, MultiArrayDataType::float32, {0.6f, 0.8f}},
        {"3-4-5 in float16", {3, 4}, MultiArrayDataType::float16, {0.6f, 0.8f}},
        {"3-4-5 in float64", {0, 3, 0, 4}, MultiArrayDataType::float64, {0, 0.6f, 0, 0.8f}},
        // No division by zero: the divisor is then 1e-9.
        {"all zeros", zeros, MultiArrayDataType::float32, zeros},
        {"all zeros in float16", zeros, MultiArrayDataType::float16, zeros},
        {"a tiny print is scaled up", single, MultiArrayDataType::float32, singlePrint},
        {"below the floor the divisor is 1e-9", {1e-10f}, MultiArrayDataType::float32, {0.1f}},
        // The length is the network's, not compared with 192.
        {"five values", {1, 1, 1, 1, 1}, MultiArrayDataType::float32, std::vector<float>(5, 1 / std::sqrt(5.0f))},
        {"empty", {}, MultiArrayDataType::float32, {}},
    };
    for (const Case& c : cases) {
        CampScriptedPreprocessor preprocessor;
        // The callback holds c by reference, which is fine as the embedding ends within the same
        // turn of the loop.
        CampScriptedEmbedding embedding({.embeddingOverride = [&](const MultiArray&) {
            return campplustest::printArray(c.raw, c.type);
        }});
        CampPlusEmbedder embedder(campModels(preprocessor, embedding));
        const std::vector<float> print = embedder.embed(campTone(1600, 500));
        // The sizes must agree before the loop below indexes both prints. In the empty case the
        // loop does not run, and this is the whole check.
        ASSERT_EQ(print.size(), c.print.size()) << c.name;
        for (std::size_t k = 0; k < print.size(); ++k) {
            EXPECT_FALSE(std::isnan(print[k])) << c.name;
            EXPECT_NEAR(print[k], c.print[k], 1e-6f) << c.name << " " << k;
        }
    }
}

TEST(CampPlusEmbedderTest, SilenceStaysZerosThroughBothNetworks) {
    for (const MultiArrayDataType type : {MultiArrayDataType::float32, MultiArrayDataType::float16}) {
        CampScriptedPreprocessor preprocessor({.dataType = type});
        CampScriptedEmbedding embedding({.dataType = type});
        CampPlusEmbedder embedder(campModels(preprocessor, embedding));
        // Compared exactly: 0 scaled is 0, and 0 divided by the floor is 0 again, so no tolerance
        // is needed in either type.
        const std::vector<float> print = embedder.embed(std::vector<float>(32000, 0.0f));
        EXPECT_EQ(print, std::vector<float>(192, 0.0f)) << platform::ml::dataTypeName(type);
    }
}

TEST(CampPlusEmbedderTest, EveryLengthGoesWholeThroughOnePredictionOfEach) {
    // No chunking, no minimum or maximum, no added silence: 0 samples reach the preprocessor as
    // [1, 0], a tenth of a frame as it is, two minutes in one piece.
    struct Case {
        std::size_t samples;
        bool silentPrint;  // fewer than one 10 ms frame: the stand-in has no frames to average
    };
    // 100 samples fall short of one 160-sample frame and 160 make exactly one, so these two sit on
    // either side of the edge. 1'920'000 samples at 16 kHz are 120 seconds.
    const std::vector<Case> cases{{0, true}, {100, true}, {160, false}, {16000, false}, {1'920'000, false}};
    for (const Case& c : cases) {
        CampScriptedPreprocessor preprocessor;
        CampScriptedEmbedding embedding;
        CampPlusEmbedder embedder(campModels(preprocessor, embedding));
        const std::vector<float> audio = campTone(c.samples, 330);
        const std::vector<float> print = embedder.embed(audio);
        ASSERT_EQ(preprocessor.waveforms().size(), 1u) << c.samples;
        EXPECT_EQ(preprocessor.waveforms()[0].size(), c.samples);
        ASSERT_EQ(embedding.feats().size(), 1u) << c.samples;
        EXPECT_EQ(embedding.feats()[0].shape(), (MultiArray::Shape{1, static_cast<std::int64_t>(c.samples / 160), 80}));
        ASSERT_EQ(print.size(), 192u) << c.samples;
        // With no frames the raw print is zeros, and its length is 0 rather than 1, so the norm
        // check would not fit.
        if (c.silentPrint) {
            EXPECT_EQ(print, std::vector<float>(192, 0.0f)) << c.samples;
        } else {
            EXPECT_NEAR(campNorm(print), 1.0, 1e-5) << c.samples;
        }
    }
}

TEST(CampPlusEmbedderTest, AMissingOutputIsAProcessingFailureAndAModelErrorPassesOn) {
    struct Case {
        // An output can be absent or be there as something other than an array. Both must lead to
        // the same error, so each network is tried with both.
        CampOutputForm features, print;
        std::string description;
        // 0 when the preprocessor's output is at fault: the error must come before the second
        // network runs.
        std::size_t networkCalls;
    };
    const std::vector<Case> cases{
        {CampOutputForm::absent, CampOutputForm::multiArray,
         "ASR processing failed: CAM++ preprocessor produced no `features`", 0},
        {CampOutputForm::notMultiArray, CampOutputForm::multiArray,
         "ASR processing failed: CAM++ preprocessor produced no `features`", 0},
        {CampOutputForm::multiArray, CampOutputForm::absent, "ASR processing failed: CAM++ produced no `embedding`", 1},
        {CampOutputForm::multiArray, CampOutputForm::notMultiArray, "ASR processing failed: CAM++ produced no `embedding`",
         1},
    };
    for (const Case& c : cases) {
        CampScriptedPreprocessor preprocessor({.form = c.features});
        CampScriptedEmbedding embedding({.form = c.print});
        CampPlusEmbedder embedder(campModels(preprocessor, embedding));
        const ASRError error = testsupport::thrownBy<ASRError>([&] { embedder.embed(campTone(1600, 200)); });
        EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed);
        EXPECT_EQ(error.errorDescription(), c.description);
        EXPECT_EQ(embedding.feats().size(), c.networkCalls) << c.description;
    }

    CampScriptedPreprocessor preprocessor;
    // Throws from inside the network's prediction. The embedder must let this error through with
    // its own type, not wrap it in an ASRError.
    CampScriptedEmbedding failing({.onCall = [](const MultiArray&) {
        throw platform::ml::MLError(platform::ml::MLError::Kind::predictionFailed, "out of memory");
    }});
    CampPlusEmbedder embedder(campModels(preprocessor, failing));
    EXPECT_EQ(testsupport::thrownBy<platform::ml::MLError>([&] { embedder.embed(campTone(1600, 200)); }).kind(),
              platform::ml::MLError::Kind::predictionFailed);
    // The embedder holds no state: the next call is unaffected by the failure.
    CampScriptedEmbedding working;
    CampPlusEmbedder next(campModels(preprocessor, working));
    EXPECT_EQ(next.embed(campTone(1600, 200)).size(), 192u);
}

TEST(CampPlusEmbedderTest, CosineIsTheDotProductOverTheShorterLength) {
    struct Case {
        std::vector<float> a, b;
        float cosine;
    };
    // In the first row 1 * 4 + 2 * 5 = 14 and the 3 is ignored; the second swaps the arguments.
    // {0.6, 0.8} against {0.8, -0.6} gives 0.48 - 0.48 = 0.
    const std::vector<Case> cases{
        {{1, 2, 3}, {4, 5}, 14},
        {{4, 5}, {1, 2, 3}, 14},
        {{}, {}, 0},
        {{1, 2}, {}, 0},
        {{0.6f, 0.8f}, {0.8f, -0.6f}, 0},
        {{0.6f, 0.8f}, {-0.6f, -0.8f}, -1},
        // No normalisation here.
        {{2, 0}, {3, 0}, 6},
    };
    for (const Case& c : cases) EXPECT_NEAR(CampPlusEmbedder::cosine(c.a, c.b), c.cosine, 1e-6f);

    CampScriptedPreprocessor preprocessor;
    CampScriptedEmbedding embedding;
    CampPlusEmbedder embedder(campModels(preprocessor, embedding));
    const std::vector<float> low = embedder.embed(campTone(16000, 150));
    const std::vector<float> high = embedder.embed(campTone(16000, 1900));
    EXPECT_NEAR(CampPlusEmbedder::cosine(low, low), 1.0f, 1e-5f);
    // Prints do not depend on earlier calls or on the level.
    EXPECT_EQ(embedder.embed(campTone(16000, 150)), low);
    // A tenth of the level used above. Dividing by the length leaves the direction, so the prints
    // still agree.
    EXPECT_NEAR(CampPlusEmbedder::cosine(embedder.embed(campTone(16000, 150, 0.05)), low), 1.0f, 1e-5f);
    EXPECT_LT(CampPlusEmbedder::cosine(low, high), 0.5f);
}

// Proves the lock by its effect: two threads, a network that blocks on request, and a count of
// what reached the preprocessor.
TEST(CampPlusEmbedderTest, EmbeddingsOnOneInstanceRunOneAtATime) {
    // The first call is held inside the embedding network; a second caller must not reach even
    // the preprocessor until it is released.
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> calls{0};
    CampScriptedPreprocessor preprocessor;
    CampScriptedEmbedding embedding({.onCall = [&](const MultiArray&) {
        // fetch_add returns the count before the addition, so the first call alone signals and
        // blocks. Without this test the second would call set_value on a promise already
        // satisfied, which throws.
        if (calls.fetch_add(1) == 0) {
            entered.set_value();
            released.wait();
        }
    }});
    CampPlusEmbedder embedder(campModels(preprocessor, embedding));
    // The async policy is needed: a deferred task would run at get(), and the wait below would
    // hang.
    auto first = std::async(std::launch::async, [&] { return embedder.embed(campTone(1600, 200)); });
    // Once this returns, the first call is inside the network and holds the mutex. Starting the
    // second earlier would leave open which of them goes first.
    entered.get_future().wait();
    auto second = std::async(std::launch::async, [&] { return embedder.embed(campTone(1600, 900)); });
    // The waiting caller stays out; a bounded look is the only way to see that it waits.
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    EXPECT_EQ(preprocessor.waveforms().size(), 1u);
    // Must come before the two get() calls, since the first thread waits for it and the second
    // waits for the first.
    release.set_value();
    const std::vector<float> a = first.get();
    const std::vector<float> b = second.get();
    ASSERT_EQ(preprocessor.waveforms().size(), 2u);
    std::vector<float> secondWaveform = campTone(1600, 900);
    for (float& value : secondWaveform) value *= 32768.0f;
    // The order of the recorded waveforms shows that the second caller went in after the first,
    // with its own audio.
    EXPECT_EQ(preprocessor.waveforms()[1], secondWaveform);
    // Each caller gets the print of its own tone, so nothing was mixed up between the threads.
    EXPECT_NEAR(CampPlusEmbedder::cosine(a, campExpectedPrint(campTone(1600, 200))), 1.0f, 1e-5f);
    EXPECT_NEAR(CampPlusEmbedder::cosine(b, campExpectedPrint(campTone(1600, 900))), 1.0f, 1e-5f);
}

// `source` resampled by sox to `rate` Hz, 16-bit mono, as a recorder at that rate would save it.
fs::path campWavAt(const fs::path& source, int rate) {
    // The rate becomes part of the name, as in hello-22050.wav, so versions at several rates sit
    // side by side and the source is not overwritten.
    const fs::path file = source.parent_path() / (source.stem().string() + "-" + std::to_string(rate) + ".wav");
    return streamingtest::resampledWav(source, file, rate);
}

TEST(CampPlusEmbedderFileTest, FilesAtAnyRateAreConvertedTo16kHzThenEmbeddedWhole) {
    const testsupport::TempDir temp;
    const fs::path hello = streamingtest::speechWav(temp.path(), "hello.wav", "Hello there, this is a speaker test.");
    const fs::path tone =
        streamingtest::joinedWav(temp.path(), "tone.wav", {{8000, 0}, {24000, 1200}, {8000, 0}});
    const AudioConverter converter(16000.0, false);

    std::vector<std::vector<float>> speechPrints;
    for (const int rate : {22050, 44100}) {
        const fs::path file = campWavAt(hello, rate);
        // Makes sure that the file really has the other rate; at 16 kHz the conversion would not
        // be put to the test.
        ASSERT_EQ(platform::AudioFile::openForReading(file).processingFormat().sampleRate(), rate);
        CampScriptedPreprocessor preprocessor;
        CampScriptedEmbedding embedding;
        CampPlusEmbedder embedder(campModels(preprocessor, embedding));
        const std::vector<float> print = embedder.embed(file);

        // One prediction over the whole converted recording, exactly what the converter gives.
        const std::vector<float> converted = converter.resampleAudioFile(file);
        // The length scales with the rates: 44100 samples at 44100 Hz become 16000. The resampler
        // may round at the ends, hence the two samples of slack.
        const double expectedSamples = static_cast<double>(streamingtest::wavSampleCount(file)) * 16000.0 / rate;
        EXPECT_NEAR(static_cast<double>(converted.size()), expectedSamples, 2.0) << rate;
        ASSERT_EQ(preprocessor.waveforms().size(), 1u);
        EXPECT_EQ(preprocessor.waveforms()[0].size(), converted.size()) << rate;
        // The samples go in through the other overload. Equal prints show that the path overload
        // adds nothing beyond the conversion.
        EXPECT_EQ(print, embedder.embed(converted)) << rate;
        EXPECT_NEAR(campNorm(print), 1.0, 1e-5) << rate;
        speechPrints.push_back(print);
    }
    // The same speech recorded at either rate gives nearly the same print; a tone does not.
    EXPECT_GT(CampPlusEmbedder::cosine(speechPrints[0], speechPrints[1]), 0.99f);
    // A fresh pair, so that the count at the end covers the tone and the two failing files alone.
    CampScriptedPreprocessor preprocessor;
    CampScriptedEmbedding embedding;
    CampPlusEmbedder embedder(campModels(preprocessor, embedding));
    const std::vector<float> tonePrint = embedder.embed(campWavAt(tone, 44100));
    EXPECT_LT(CampPlusEmbedder::cosine(speechPrints[1], tonePrint), 0.5f);

    // A file that cannot be read fails with the converter's error, before any model runs.
    EXPECT_THROW(embedder.embed(temp.path() / "missing.wav"), platform::AudioFileError);
    // This file exists but holds no audio, while the one before is not there at all; both must end
    // in the same error type.
    testsupport::writeFile(temp.path() / "noise.wav", "not a recording");
    EXPECT_THROW(embedder.embed(temp.path() / "noise.wav"), platform::AudioFileError);
    // One waveform, from the tone: the failing files did not get as far as the preprocessor.
    EXPECT_EQ(preprocessor.waveforms().size(), 1u);
}

// The hub on 127.0.0.1 serves the repository; the data folder is the test's own.
class CampPlusModelsHubTest : public CampPlusModelsTest {
protected:
    void SetUp() override {
        // The base URL is global to the process, so TearDown has to clear it; otherwise later
        // tests would ask a hub that is gone.
        ModelRegistry::setBaseURL(hub.baseURL());
        // The last argument is the text that ends up in the bundle's coremldata.bin, by which a
        // test can tell a downloaded file from one already there.
        hub.addBundle(kCampRepository, "main", "CamPlusPreprocessor.mlmodelc", "preprocessor");
        hub.addBundle(kCampRepository, "main", "CamPlusPlus.mlmodelc", "network");
        // Not part of either bundle. It is there to show that a download takes just what the
        // models need.
        hub.addFile(kCampRepository, "main", testsupport::HubFile::of("README.md", "not a model"));
    }
    void TearDown() override { ModelRegistry::setBaseURL(std::nullopt); }

    // Written out by hand and not taken from modelFolder, so the tests also notice a change of the
    // cache's place.
    fs::path cache() const { return temp.path() / "data" / "Coravox" / "Models" / "campplus"; }

    std::size_t fetches(std::string_view path) const {
        std::size_t count = 0;
        // Adds 1 for each request whose target contains the path, so repeated fetches of one file
        // show up as 2 or more.
        for (const auto& request : hub.fileRequests()) count += request.target.find(path) != std::string::npos;
        return count;
    }

    testsupport::LoopbackModelHub hub;
    // temp belongs to the base class and so exists before this member is initialised. The variable
    // is in place before the test body asks for the cache root.
    const testsupport::ScopedEnvironmentVariable dataHome{"XDG_DATA_HOME", (temp.path() / "data").string()};
};

TEST_F(CampPlusModelsHubTest, DownloadFetchesBothNetworksOnceIntoTheCache) {
    const ScopedAppLogTap tap("CampPlusModels");
    std::vector<double> progress;
    const ProgressHandler handler = [&](const DownloadProgress& p) { progress.push_back(p.fractionCompleted); };
    EXPECT_EQ(CampPlusModels::download(false, handler), cache());
    EXPECT_EQ(fetches("CamPlusPreprocessor.mlmodelc/coremldata.bin"), 1u);
    EXPECT_EQ(fetches("CamPlusPlus.mlmodelc/coremldata.bin"), 1u);
    EXPECT_EQ(fetches("README.md"), 0u);
    EXPECT_FALSE(progress.empty());
    // The content is the one given to the hub in SetUp, so the file arrived unaltered and under
    // the right bundle.
    EXPECT_EQ(testsupport::readFile(cache() / "CamPlusPlus.mlmodelc" / "coremldata.bin"), "network");
    EXPECT_TRUE(CampPlusModels::modelsExist(cache()));
    EXPECT_EQ(campModelsInfo(tap), std::vector<std::string>{"Downloading CAM++ models from HuggingFace..."});

    // Present: the folder comes back without the network.
    const std::size_t before = hub.fileRequests().size() + hub.hubRequests().size();
    EXPECT_EQ(CampPlusModels::download(false), cache());
    EXPECT_EQ(hub.fileRequests().size() + hub.hubRequests().size(), before);
    EXPECT_EQ(campModelsInfo(tap).back(), "CAM++ models already present at: " + cache().string());
}

TEST_F(CampPlusModelsHubTest, ForceRemovesTheFolderAndDownloadsAgain) {
    // A complete cache, for which download(false) would return at once. The fetches below are
    // therefore due to force.
    serveBoth(cache());
    // A file the hub does not know. A download over the old folder would leave it lying there, so
    // its absence shows that the folder was removed first.
    testsupport::writeFile(cache() / "stale.bin", "left over");
    const ScopedAppLogTap tap("CampPlusModels");
    EXPECT_EQ(CampPlusModels::download(true), cache());
    EXPECT_FALSE(fs::exists(cache() / "stale.bin"));
    EXPECT_EQ(fetches("CamPlusPreprocessor.mlmodelc/coremldata.bin"), 1u);
    EXPECT_EQ(fetches("CamPlusPlus.mlmodelc/coremldata.bin"), 1u);
    EXPECT_EQ(testsupport::readFile(cache() / "CamPlusPreprocessor.mlmodelc" / "coremldata.bin"), "preprocessor");
    EXPECT_EQ(campModelsInfo(tap), std::vector<std::string>{"Downloading CAM++ models from HuggingFace..."});
}

TEST_F(CampPlusModelsHubTest, LoadingThroughTheHubFillsTheCacheThenEmbeds) {
    // Registers how to open both paths but writes no files, so the cache counts as empty and the
    // hub has to fill it.
    serveBoth(cache(), false);
    std::vector<double> progress;
    const std::shared_ptr<CampPlusEmbedder> embedder =
        CampPlusEmbedder::load([&](const DownloadProgress& p) { progress.push_back(p.fractionCompleted); });
    // Exactly one fetch of each: the first load succeeded and the hub's second attempt was not
    // used.
    EXPECT_EQ(fetches("CamPlusPreprocessor.mlmodelc/coremldata.bin"), 1u);
    EXPECT_EQ(fetches("CamPlusPlus.mlmodelc/coremldata.bin"), 1u);
    EXPECT_FALSE(progress.empty());
    EXPECT_EQ(registry.lastConfiguration(cache() / "CamPlusPreprocessor.mlmodelc"),
              campConfiguration(ComputeUnits::cpuOnly));
    EXPECT_EQ(registry.lastConfiguration(cache() / "CamPlusPlus.mlmodelc"), campConfiguration(ComputeUnits::cpuAndGPU));
    const std::vector<float> audio = campTone(16000, 260);
    EXPECT_NEAR(CampPlusEmbedder::cosine(embedder->embed(audio), campExpectedPrint(audio)), 1.0f, 1e-5f);

    // A complete cache loads without the network.
    const std::size_t before = hub.fileRequests().size();
    const CampPlusModels models = CampPlusModels::downloadAndLoad();
    EXPECT_NE(models.model, nullptr);
    // The second load opens the bundles that the first one stored, so no further file is asked
    // for.
    EXPECT_EQ(hub.fileRequests().size(), before);
}

TEST_F(CampPlusModelsHubTest, AFailedDownloadPassesTheHubsErrorOn) {
    // One file of the second bundle is answered with a 404 page instead of its content.
    hub.failNext("CamPlusPlus.mlmodelc/coremldata.bin", testsupport::LoopbackModelHub::htmlPage(404));
    EXPECT_THROW(CampPlusModels::download(false), DownloadError);
    // What did arrive must not pass for a complete cache, or the next call would skip the download
    // and fail at loading.
    EXPECT_FALSE(CampPlusModels::modelsExist(cache()));
}

// Run as a user without a data folder (no XDG_DATA_HOME, no HOME, no password entry): every
// operation that needs the cache refuses before it touches the disk or the network, and nothing
// appears in the temporary folder.
TEST_F(CampPlusModelsHubTest, WithoutAUserDataFolderNothingIsDownloadedAnywhere) {
    // The forced download is in the list because it deletes: the cache root is resolved before the
    // removal, so the refusal comes before anything is touched.
    modelstest::expectRefusedWithoutUserDataFolder(temp.path(), {
        [] { CampPlusModels::defaultCacheRoot(); },
        [] { CampPlusModels::download(false); },
        [] { CampPlusModels::download(true); },
        [] { CampPlusModels::downloadAndLoad(); },
        [] { CampPlusEmbedder::load(); },
    });
    // SetUp has pointed the base URL at this hub, so a request sent in spite of the refusal would
    // be counted here.
    EXPECT_TRUE(hub.fileRequests().empty());
    EXPECT_TRUE(hub.hubRequests().empty());
}

}  // namespace
}  // namespace coravox
