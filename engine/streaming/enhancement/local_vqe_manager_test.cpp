/*
 * Checks the enhancement manager, its configuration and its errors against synthetic models that
 * record the samples they are fed. The first tests hand a model over directly, the next loads one
 * from a folder through a registry keyed by path, and the last ones let the manager download from
 * a loopback hub. Enhanced output is compared with an expected signal within a small tolerance,
 * while the reference the model received is compared exactly. The hub tests point the registry
 * address and the data folder at the test's own before a manager is built, because its constructor
 * does the download and the load.
 */
#include "engine/streaming/enhancement/local_vqe_manager.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/foundation/audio/audio_converter.h"
#include "engine/foundation/ml/ml_model_configuration_utils.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/models/model_names.h"
#include "engine/hub/models/model_registry.h"
#include "engine/streaming/enhancement/local_vqe_error.h"
#include "engine/streaming/enhancement/testing/synthetic_local_vqe.h"
#include "engine/streaming/testing/wav_fixtures.h"
#include "platform/audio/audio_file.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/log/capture_log_sink.h"
#include "platform/ml/ml_error.h"
#include "platform/ml/model_configuration.h"
#include "tests/support/loopback_model_hub.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using localvqetest::SyntheticLocalVqe;
using localvqetest::SyntheticVqeOptions;
using platform::ml::ComputeUnits;
using platform::ml::ModelConfiguration;
using VqeVariant = LocalVqeVariant;
using VqeChunk = LocalVqeChunk;
using VqeSamples = std::vector<float>;

// The fixture serves its files under this repository, so the manager has to ask for the same one
// to find them.
constexpr std::string_view kLocalVqeRepository = "Quarnel/localvqe-coreml";

// Makes the synthetic model's call size match the chunk, 256 or 4096 samples. A stream refuses a
// model of another size when it is made, so a test that streams needs the two to agree.
SyntheticVqeOptions modelFor(VqeChunk chunk) {
    SyntheticVqeOptions options;
    options.samplesPerCall = samplesPerCall(chunk);
    return options;
}

// Counts the captured records of the manager's own category, so the result does not depend on what
// other components log. A record at another level fails the test but is still counted, since
// EXPECT_EQ does not stop the loop.
std::size_t localVqeInfoLines(const platform::ScopedLogCapture& capture) {
    std::size_t count = 0;
    for (const auto& record : capture.records()) {
        if (record.category != "LocalVqeManager") continue;
        EXPECT_EQ(record.level, platform::LogLevel::info);
        ++count;
    }
    return count;
}

TEST(LocalVqeConfigTest, TheDefaultAndTheFourModels) {
    const LocalVqeConfig defaults = LocalVqeConfig::defaults();
    EXPECT_EQ(defaults.variant, VqeVariant::v13);
    EXPECT_EQ(defaults.chunk, VqeChunk::batch256ms);
    // Pins the number behind the default, so renumbering the enumeration fails here.
    EXPECT_EQ(platform::ml::rawValue(defaults.computeUnits), 0);
    EXPECT_EQ(ModelNames::LocalVQE::modelFile(defaults.variant, defaults.chunk), "localvqe-v1.3-4.8M-256ms.mlmodelc");
    EXPECT_EQ(samplesPerCall(defaults.chunk), 4096);
    EXPECT_EQ(LocalVqeManager::sampleRate, 16000);
    EXPECT_EQ(LocalVqeManager::hopSize, 256);
    EXPECT_EQ(LocalVqeManager::outputDelaySamples, 256);

    // The last two columns hang together through the hop of 256 samples: 16 frames make 16 * 256 =
    // 4096 samples, which last 256 ms at 16 kHz, and one frame lasts 16 ms.
    struct Case {
        VqeVariant variant;
        VqeChunk chunk;
        std::string file, key;
        int frames, samples;
    };
    const std::vector<Case> cases{
        {VqeVariant::v13, VqeChunk::realtime16ms, "localvqe-v1.3-4.8M-16ms.mlmodelc", "v1.3-16ms", 1, 256},
        {VqeVariant::v13, VqeChunk::batch256ms, "localvqe-v1.3-4.8M-256ms.mlmodelc", "v1.3-256ms", 16, 4096},
        {VqeVariant::v12, VqeChunk::realtime16ms, "localvqe-v1.2-1.3M-16ms.mlmodelc", "v1.2-16ms", 1, 256},
        {VqeVariant::v12, VqeChunk::batch256ms, "localvqe-v1.2-1.3M-256ms.mlmodelc", "v1.2-256ms", 16, 4096},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModelNames::LocalVQE::modelFile(c.variant, c.chunk), c.file);
        EXPECT_EQ(ModelNames::LocalVQE::variantKey(c.variant, c.chunk), c.key);
        EXPECT_EQ(framesPerCall(c.chunk), c.frames) << c.key;
        EXPECT_EQ(samplesPerCall(c.chunk), c.samples) << c.key;
    }
    // The arrays are compared element by element, so the order of the cases is pinned as well as
    // their set.
    EXPECT_EQ(allCases<VqeVariant>(), (std::array{VqeVariant::v13, VqeVariant::v12}));
    EXPECT_EQ(allCases<VqeChunk>(), (std::array{VqeChunk::realtime16ms, VqeChunk::batch256ms}));
    EXPECT_EQ(fromRaw<VqeVariant>("v1.2"), VqeVariant::v12);
    // Raw values have to match exactly: an unknown length, an inner space or capital letters give
    // no value rather than the nearest chunk.
    for (const char* raw : {"32ms", "256 ms", "", "16MS"}) EXPECT_EQ(fromRaw<VqeChunk>(raw), std::nullopt) << raw;
}

TEST(LocalVqeErrorTest, DescriptionsAndPayloads) {
    struct Case {
        LocalVqeError error;
        LocalVqeError::Kind kind;
        std::string description;
    };
    // A count of zero gets no special treatment: an empty microphone signal against 16000
    // reference samples is a mismatch like 480 against 320.
    const std::vector<Case> cases{
        {LocalVqeError::modelLoadingFailed("gone"), LocalVqeError::Kind::modelLoadingFailed,
         "Failed to load LocalVQE model: gone"},
        {LocalVqeError::lengthMismatch(480, 320), LocalVqeError::Kind::lengthMismatch,
         "LocalVQE mic (480) and reference (320) sample counts differ"},
        {LocalVqeError::lengthMismatch(0, 16000), LocalVqeError::Kind::lengthMismatch,
         "LocalVQE mic (0) and reference (16000) sample counts differ"},
        {LocalVqeError::modelProcessingFailed("boom"), LocalVqeError::Kind::modelProcessingFailed,
         "LocalVQE processing failed: boom"},
        {LocalVqeError::notInitialized(), LocalVqeError::Kind::notInitialized, "LocalVQE not initialized"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_EQ(std::string(c.error.what()), c.description);
        EXPECT_EQ(c.error.errorDescription(), c.description);
    }
    // The counts stay available as numbers, microphone first, so a caller need not parse them out
    // of the text.
    const LocalVqeError mismatch = LocalVqeError::lengthMismatch(480, 320);
    EXPECT_EQ(mismatch.mic(), 480);
    EXPECT_EQ(mismatch.reference(), 320);
    // The message is only the detail that was passed in; the description puts the prefix for the
    // error's kind before it.
    EXPECT_EQ(LocalVqeError::modelProcessingFailed("boom").message(), "boom");
}

TEST(LocalVqeManagerTest, TheLoadedLineAndTheModelsFolder) {
    EXPECT_EQ(LocalVqeManager::loadedMessage(LocalVqeConfig::defaults(), 0.84), "LocalVQE v1.3/256ms loaded in 0.84s");
    // Seconds are printed with two decimals: 12.0 gains a zero and 0.004 rounds to 0.00 rather
    // than switching to a smaller unit.
    EXPECT_EQ(LocalVqeManager::loadedMessage({VqeVariant::v12, VqeChunk::realtime16ms, ComputeUnits::all}, 12.0),
              "LocalVQE v1.2/16ms loaded in 12.00s");
    EXPECT_EQ(LocalVqeManager::loadedMessage(LocalVqeConfig::defaults(), 0.004), "LocalVQE v1.3/256ms loaded in 0.00s");

    EXPECT_EQ(LocalVqeManager::modelsDirectory(fs::path("/home/ada/.local/share")),
              fs::path("/home/ada/.local/share/Coravox/Models"));
    // No per-user folder: refused, never the shared temporary folder.
    EXPECT_THROW(LocalVqeManager::modelsDirectory(std::nullopt), MLModelConfigurationUtils::ModelsDirectoryError);
    const testsupport::TempDir data;
    // Has to be set before the call below, because the default argument of modelsDirectory() is
    // evaluated at each call that leaves it out. Being declared after the folder, it is also
    // destroyed before it.
    const testsupport::ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", data.path().string());
    EXPECT_EQ(LocalVqeManager::modelsDirectory(), data.path() / "Coravox" / "Models");
}

TEST(LocalVqeManagerTest, AGivenModelMakesStreamsOfTheConfiguredChunk) {
    for (const VqeChunk chunk : allCases<VqeChunk>()) {
        const SyntheticLocalVqe vqe(modelFor(chunk));
        // The variant differs from the default one, so a manager that ignored its argument would
        // fail the comparison below.
        const LocalVqeConfig config{VqeVariant::v12, chunk, ComputeUnits::cpuAndGPU};
        LocalVqeManager manager(config, vqe.model());
        EXPECT_TRUE(manager.isAvailable());
        EXPECT_EQ(manager.config(), config);
        const auto stream = manager.makeStream();
        EXPECT_EQ(stream->samplesPerCall(), samplesPerCall(chunk));
        // Streams keep their own state: one can stream while another starts fresh.
        const auto other = manager.makeStream();
        // Both streams are still alive here, so equal addresses could only mean that one stream
        // was handed out twice.
        EXPECT_NE(stream.get(), other.get());
    }
    // The model is not looked at until a stream is made.
    const SyntheticLocalVqe small(modelFor(VqeChunk::realtime16ms));
    // The default configuration wants 4096 samples per call and this model takes 256. The manager
    // accepts it, and the error comes only from the stream's constructor.
    LocalVqeManager mismatched(LocalVqeConfig::defaults(), small.model());
    EXPECT_TRUE(mismatched.isAvailable());
    EXPECT_EQ(testsupport::thrownBy<LocalVqeError>([&] { mismatched.makeStream(); }).message(),
              "model consumes 256 samples per call, expected 4096");

    // The typed null pointer selects the constructor that takes a loaded model. Such a manager can
    // be built, but making a stream and one-shot processing both report notInitialized.
    LocalVqeManager empty(LocalVqeConfig::defaults(), std::shared_ptr<platform::ml::Model>{});
    EXPECT_FALSE(empty.isAvailable());
    EXPECT_EQ(testsupport::thrownBy<LocalVqeError>([&] { empty.makeStream(); }).kind(),
              LocalVqeError::Kind::notInitialized);
    EXPECT_EQ(testsupport::thrownBy<LocalVqeError>([&] { empty.process(VqeSamples(10, 0.0f)); }).kind(),
              LocalVqeError::Kind::notInitialized);
}

TEST(LocalVqeManagerTest, OneShotProcessingReturnsTheWholeSignal) {
    for (const VqeChunk chunk : allCases<VqeChunk>()) {
        // The lengths cover no input, a single sample, one less than a hop, one more than the
        // large chunk, and several chunks with a remainder. With 4096 samples per call, 10000
        // samples fill two chunks (8192) and leave 1808 that come out only through padding; with
        // 256 they fill 39 chunks (9984) and leave 16.
        for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{255}, std::size_t{4097},
                                         std::size_t{10000}}) {
            const std::string label = std::string(rawValue(chunk)) + " " + std::to_string(length);
            const SyntheticLocalVqe vqe(modelFor(chunk));
            LocalVqeManager manager({VqeVariant::v13, chunk, ComputeUnits::cpuOnly}, vqe.model());
            const VqeSamples mic = localvqetest::testSignal(length, 6);
            const VqeSamples reference = localvqetest::testSignal(length, 7);
            const VqeSamples expected = localvqetest::expectedEnhancement(mic, samplesPerCall(chunk));
            const VqeSamples enhanced = manager.process(mic, reference);
            ASSERT_EQ(enhanced.size(), length) << label;
            for (std::size_t i = 0; i < length; ++i) ASSERT_NEAR(enhanced[i], expected[i], 1e-4f) << label << " " << i;
            // The model receives whole chunks, so it may have been sent more than the input. Only
            // the first `length` samples are compared, and without a tolerance, because the
            // reference has to arrive unaltered.
            VqeSamples sent = vqe.joinedReference();
            ASSERT_GE(sent.size(), length) << label;
            EXPECT_EQ(VqeSamples(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(length)), reference) << label;

            // Without a reference the model hears silence there.
            const SyntheticLocalVqe silent(modelFor(chunk));
            LocalVqeManager alone({VqeVariant::v13, chunk, ComputeUnits::cpuOnly}, silent.model());
            EXPECT_EQ(alone.process(mic).size(), length) << label;
            // Comparing with zeros of the same size as what was sent covers the padding as well as
            // the signal's own length.
            sent = silent.joinedReference();
            EXPECT_EQ(sent, VqeSamples(sent.size(), 0.0f)) << label;
        }
    }
    const SyntheticLocalVqe vqe(modelFor(VqeChunk::batch256ms));
    LocalVqeManager manager(LocalVqeConfig::defaults(), vqe.model());
    const auto error = testsupport::thrownBy<LocalVqeError>([&] { manager.process(VqeSamples(480), VqeSamples(320)); });
    EXPECT_EQ(std::string(error.what()), "LocalVQE mic (480) and reference (320) sample counts differ");
    // The mismatch has to be found before the model runs, so no call is recorded.
    EXPECT_EQ(vqe.callCount(), 0u);
}

TEST(LocalVqeManagerTest, AudioFilesAreEnhancedAgainstTheirReferenceCutOrPadded) {
    const testsupport::TempDir temp;
    const fs::path mic = streamingtest::speechWav(temp.path(), "mic.wav", "turn the lights off", 1600, 2400);
    const auto micLength = static_cast<std::size_t>(streamingtest::wavSampleCount(mic));
    const std::vector<streamingtest::WavPiece> shortPieces{{2000, 0}, {3000, 440}, {1000, 0}};
    // One piece is as long as the microphone file itself, which makes this reference the longer
    // one whatever length the speech fixture has.
    const std::vector<streamingtest::WavPiece> longPieces{
        {1000, 0}, {4000, 660}, {static_cast<std::int64_t>(micLength), 0}, {3000, 220}};
    const fs::path shorter = streamingtest::joinedWav(temp.path(), "short.wav", shortPieces);
    const fs::path longer = streamingtest::joinedWav(temp.path(), "long.wav", longPieces);
    const AudioConverter converter;
    const VqeSamples micSamples = converter.resampleAudioFile(mic);
    // Reading the file must neither add nor lose samples, since micLength serves below as the
    // expected output length.
    ASSERT_EQ(micSamples.size(), micLength);

    struct Case {
        std::string label;
        std::optional<fs::path> reference;
    };
    for (const Case& c : std::vector<Case>{{"longer", longer}, {"shorter", shorter}, {"none", std::nullopt}}) {
        // A new model for each case, so that its recorded reference holds only that case's
        // samples.
        const SyntheticLocalVqe vqe(modelFor(VqeChunk::batch256ms));
        LocalVqeManager manager(LocalVqeConfig::defaults(), vqe.model());
        const VqeSamples enhanced = manager.process(mic, c.reference);
        EXPECT_EQ(enhanced.size(), micLength) << c.label;
        const VqeSamples expected = localvqetest::expectedEnhancement(micSamples, 4096);
        for (std::size_t i = 0; i < micLength; ++i) ASSERT_NEAR(enhanced[i], expected[i], 1e-3f) << c.label << " " << i;

        // Builds the expected reference from the file's samples. The resize below then cuts the
        // longer one and fills the shorter one with zeros, and without a file the empty vector
        // becomes micLength zeros.
        VqeSamples reference = c.reference ? converter.resampleAudioFile(*c.reference) : VqeSamples{};
        // These assertions guard the fixtures: with a file of the wrong length the case would pass
        // without any cutting or padding being tried.
        if (c.label == "longer") {
            ASSERT_GT(reference.size(), micLength);
        } else if (c.label == "shorter") {
            ASSERT_LT(reference.size(), micLength);
        }
        reference.resize(micLength, 0.0f);
        const VqeSamples sent = vqe.joinedReference();
        ASSERT_GE(sent.size(), micLength) << c.label;
        EXPECT_EQ(VqeSamples(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(micLength)), reference) << c.label;
        // Past the microphone's end only padding.
        EXPECT_EQ(VqeSamples(sent.begin() + static_cast<std::ptrdiff_t>(micLength), sent.end()),
                  VqeSamples(sent.size() - micLength, 0.0f))
            << c.label;
    }
    const SyntheticLocalVqe vqe(modelFor(VqeChunk::batch256ms));
    LocalVqeManager manager(LocalVqeConfig::defaults(), vqe.model());
    // The file layer's own error type is expected, not one wrapped in LocalVqeError. The second
    // call has a good microphone file and only its reference is absent, yet the model must not
    // have run for it either.
    EXPECT_THROW(manager.process(temp.path() / "absent.wav", std::nullopt), platform::AudioFileError);
    EXPECT_THROW(manager.process(mic, temp.path() / "absent.wav"), platform::AudioFileError);
    EXPECT_EQ(vqe.callCount(), 0u);
}

TEST(LocalVqeManagerTest, AFolderLoadUsesTheConfiguredFileAndUnits) {
    const testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
    const SyntheticLocalVqe vqe(modelFor(VqeChunk::realtime16ms));
    // The model is registered under this exact path, so the load succeeds only if the manager
    // derives the same file name from the variant and the chunk.
    const fs::path location = temp.path() / "localvqe-v1.2-1.3M-16ms.mlmodelc";
    registry.add(location, [&](const ModelConfiguration&) { return vqe.model(); });

    LocalVqeManager manager({VqeVariant::v12, VqeChunk::realtime16ms, ComputeUnits::cpuAndGPU}, temp.path());
    EXPECT_TRUE(manager.isAvailable());
    // No stream has been made yet, so this one load belongs to the constructor.
    EXPECT_EQ(registry.loadCount(location), 1u);
    // The second field is false for a load from a folder, whereas a load through the hub is
    // expected to set it to true.
    EXPECT_EQ(registry.lastConfiguration(location), (ModelConfiguration{ComputeUnits::cpuAndGPU, false}));
    EXPECT_EQ(manager.makeStream()->samplesPerCall(), 256);

    // Another variant's file is not there.
    const fs::path absent = temp.path() / "localvqe-v1.3-4.8M-16ms.mlmodelc";
    const auto error = testsupport::thrownBy<LocalVqeError>(
        [&] { LocalVqeManager({VqeVariant::v13, VqeChunk::realtime16ms, ComputeUnits::cpuOnly}, temp.path()); });
    EXPECT_EQ(error.kind(), LocalVqeError::Kind::modelLoadingFailed);
    const std::string description = error.what();
    EXPECT_TRUE(description.starts_with("Failed to load LocalVQE model: ")) << description;
    EXPECT_NE(description.find(absent.string() + ": "), std::string::npos) << description;
    // Loads the same absent path directly to get the load error's own text. The manager's message
    // can then be checked in full, as path, colon and error, without fixing that wording here.
    const auto loadError = testsupport::thrownBy<platform::ml::MLError>(
        [&] { platform::ml::loadModel(absent, ModelConfiguration{}); });
    EXPECT_EQ(error.message(), absent.string() + ": " + loadError.what());

    // A backend that answers with no model has not loaded one.
    const fs::path hollow = temp.path() / "localvqe-v1.2-1.3M-256ms.mlmodelc";
    registry.add(hollow, [](const ModelConfiguration&) { return std::shared_ptr<platform::ml::Model>{}; });
    // A load that yields null is an error, unlike a null model passed to the constructor, which
    // only leaves the manager unavailable. The message carries the whole path, so it shows which
    // folder was tried.
    EXPECT_EQ(testsupport::thrownBy<LocalVqeError>(
                  [&] { LocalVqeManager({VqeVariant::v12, VqeChunk::batch256ms, ComputeUnits::cpuOnly}, temp.path()); })
                  .message(),
              hollow.string() + ": no model was loaded");
}

// The hub on 127.0.0.1 serves all four models; the data folder is the test's own.
class LocalVqeManagerHubTest : public ::testing::Test {
protected:
    // Serving all four models, not just the one a test needs, is what lets a test prove that the
    // others were left alone.
    void SetUp() override {
        ModelRegistry::setBaseURL(hub.baseURL());
        for (const VqeVariant variant : allCases<VqeVariant>()) {
            for (const VqeChunk chunk : allCases<VqeChunk>()) {
                const std::string file = ModelNames::LocalVQE::modelFile(variant, chunk);
                // Each model is a folder with a single file whose content is the model's own name.
                // That is enough here, because opening a model goes through the synthetic registry
                // and not through these bytes.
                hub.addFile(kLocalVqeRepository, "main", testsupport::HubFile::of(file + "/coremldata.bin", file));
            }
        }
    }
    // The base URL is static and would outlive the fixture, so the override is removed before the
    // hub member is destroyed. Otherwise later tests would be sent to a server that is gone.
    void TearDown() override { ModelRegistry::setBaseURL(std::nullopt); }

    // Has to agree with the data folder set in `dataHome`: a model registered under any other path
    // would not be found by the load.
    fs::path cache() const { return temp.path() / "data" / "Coravox" / "Models" / "localvqe"; }
    // Matches by substring, so "coremldata.bin" counts the requests for all models and a model's
    // name counts those for its files. Each comparison adds 0 or 1.
    std::size_t fetches(std::string_view path) const {
        std::size_t count = 0;
        for (const auto& request : hub.fileRequests()) count += request.target.find(path) != std::string::npos;
        return count;
    }

    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
    testsupport::LoopbackModelHub hub;
    // Members are constructed in the order of their declaration, so `temp` has to stay above this
    // one, which reads its path. The variable is set before a test body builds a manager.
    const testsupport::ScopedEnvironmentVariable dataHome{"XDG_DATA_HOME", (temp.path() / "data").string()};
};

TEST_F(LocalVqeManagerHubTest, DownloadsOnlyTheConfiguredModelAndLoadsIt) {
    const SyntheticLocalVqe vqe(modelFor(VqeChunk::realtime16ms));
    const std::string file = "localvqe-v1.2-1.3M-16ms.mlmodelc";
    // Stays empty unless the loader runs, so the comparison further down also fails when the model
    // was never loaded through the registry.
    std::optional<ModelConfiguration> used;
    // The loader refers to `used` and `vqe`, and it may run again for the second manager below, so
    // both have to live until the test ends.
    registry.add(cache() / file, [&](const ModelConfiguration& configuration) {
        used = configuration;
        return vqe.model();
    });
    platform::ScopedLogCapture capture;
    std::vector<double> progress;
    LocalVqeManager manager({VqeVariant::v12, VqeChunk::realtime16ms, ComputeUnits::cpuAndGPU},
                            [&](const DownloadProgress& p) { progress.push_back(p.fractionCompleted); });
    EXPECT_TRUE(manager.isAvailable());
    EXPECT_EQ(manager.makeStream()->samplesPerCall(), 256);
    EXPECT_EQ(used, (ModelConfiguration{ComputeUnits::cpuAndGPU, true}));
    EXPECT_EQ(fetches(file + "/coremldata.bin"), 1u);
    // The names leave out the extension and the inner file, so a request for anything inside
    // another model's folder would be counted.
    for (const char* other : {"localvqe-v1.2-1.3M-256ms", "localvqe-v1.3-4.8M-16ms", "localvqe-v1.3-4.8M-256ms"}) {
        EXPECT_EQ(fetches(other), 0u) << other;
    }
    EXPECT_FALSE(progress.empty());
    // Checked before the second manager is made, so the one line belongs to the first load.
    EXPECT_EQ(localVqeInfoLines(capture), 1u);

    // Cached: nothing more is fetched.
    const std::size_t before = hub.fileRequests().size();
    // The total number of file requests is compared, so a needless fetch for another model would
    // show up too.
    LocalVqeManager again({VqeVariant::v12, VqeChunk::realtime16ms, ComputeUnits::cpuAndGPU});
    EXPECT_TRUE(again.isAvailable());
    EXPECT_EQ(hub.fileRequests().size(), before);
}

TEST_F(LocalVqeManagerHubTest, TheTransferContextReachesTheHub) {
    const SyntheticLocalVqe vqe(modelFor(VqeChunk::batch256ms));
    // A loadable model is registered on purpose: the failure expected below can then come only
    // from the stop request.
    registry.add(cache() / "localvqe-v1.3-4.8M-256ms.mlmodelc", [&](const ModelConfiguration&) { return vqe.model(); });
    std::stop_source stop;
    // Stopping before the constructor starts makes the outcome independent of how fast the
    // download runs.
    stop.request_stop();
    ModelHub::TransferContext context;
    context.stop = stop.get_token();
    // Cancellation arrives as its own type and is not turned into a loading failure, so callers
    // can tell giving up from a broken model.
    EXPECT_THROW(LocalVqeManager(LocalVqeConfig::defaults(), {}, context), platform::CancellationError);
    EXPECT_EQ(fetches("coremldata.bin"), 0u);
}

// The same empty answer as in the folder test, but reached through the hub. Here the message names
// only the file and says that it was missing after the download.
TEST_F(LocalVqeManagerHubTest, AModelTheHubDoesNotHandBackIsReported) {
    // The hub fetched the file, but no model came back for it.
    registry.add(cache() / "localvqe-v1.3-4.8M-256ms.mlmodelc",
                 [](const ModelConfiguration&) { return std::shared_ptr<platform::ml::Model>{}; });
    platform::ScopedLogCapture capture;
    const auto error = testsupport::thrownBy<LocalVqeError>([] { LocalVqeManager manager(LocalVqeConfig::defaults()); });
    EXPECT_EQ(std::string(error.what()),
              "Failed to load LocalVQE model: localvqe-v1.3-4.8M-256ms.mlmodelc missing after download");
    // The loaded line belongs to a successful load, so a failed one must not leave it in the log.
    EXPECT_EQ(localVqeInfoLines(capture), 0u);
}

// The counterpart of the folder load, where an MLError is wrapped in a LocalVqeError with the path
// in front.
TEST_F(LocalVqeManagerHubTest, TheHubsErrorsPassUnchanged) {
    // A model that will not open: the hub's load error reaches the caller as it is.
    registry.add(cache() / "localvqe-v1.3-4.8M-256ms.mlmodelc", [](const ModelConfiguration&) -> std::shared_ptr<platform::ml::Model> {
        throw platform::ml::MLError(platform::ml::MLError::Kind::unsupportedModel, "no backend for this bundle");
    });
    // Asks for MLError itself, so a wrapped error would fail the test even if it carried the same
    // text.
    const auto error =
        testsupport::thrownBy<platform::ml::MLError>([] { LocalVqeManager manager(LocalVqeConfig::defaults()); });
    EXPECT_EQ(error.kind(), platform::ml::MLError::Kind::unsupportedModel);
}

}  // namespace
}  // namespace coravox
