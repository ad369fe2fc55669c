/*
 * Checks how the offline diarization models are read and bundled: the decoding of the PLDA psi
 * tensor, the search for its parameter file, the values a loaded bundle carries, and the errors
 * that come back. The plain tests call the static functions on generated JSON text or on files in
 * a temporary folder. The fixture tests run the real load against a loopback hub that serves the
 * files and a registry that answers a compiled model's path with a synthetic model. Such a test
 * picks a root, registers the models under it and then loads, in that order. The hub address is
 * set through a static call, so the fixture sets it before a test and clears it afterwards.
 */
#include "engine/diarization-offline/offline_diarizer_models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/diarization-offline/testing/synthetic_offline_models.h"
#include "engine/diarization/offline_diarization_error.h"
#include "engine/foundation/core/repo.h"
#include "engine/foundation/ml/ml_model_configuration_utils.h"
#include "engine/foundation/ml/testing/models_directory_refusal.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/hub/models/model_registry.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/files/file_access.h"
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
using offlinetest::SyntheticOfflineModel;
using platform::ml::ComputeUnits;
using platform::ml::ModelConfiguration;

// The hub serves the files under this id, so it has to match the repository the loader asks for.
constexpr std::string_view kOfflineRepository = "Quarnel/speaker-diarization-coreml";

// The parameter file with `base64` as psi's payload, beside keys the reader ignores.
std::string pldaParameters(const nlohmann::json& base64) {
    // Taking the payload as JSON instead of a string lets a case put a number there and reach the
    // type check.
    return nlohmann::json{{"version", 2},
                          {"tensors", {{"psi", {{"dtype", "float32"}, {"data_base64", base64}}}, {"mu", {}}}}}
        .dump();
}

// Creates the parent folders first, so a test may name a root that does not exist yet. Writing the
// same path again replaces the content, which the tests with several psi variants rely on.
void writePldaFile(const fs::path& file, const nlohmann::json& base64) {
    fs::create_directories(file.parent_path());
    platform::writeFileAtomically(file, pldaParameters(base64));
}

// For cases where the message alone matters; tests that also check the kind keep the error object
// from thrownBy.
std::string pldaMessage(const std::function<void()>& call) {
    return testsupport::thrownBy<OfflineDiarizationError>(call).what();
}

// Ten bytes hold two whole floats, 10 / 4 = 2, and the two left over must become neither a third
// value nor an error.
TEST(OfflineDiarizerModelsTest, PsiIsLittleEndianFloat32WidenedAndTrailingBytesAreDropped) {
    // Payloads from Python's base64 and struct: <ff 1.5, -2.0 plus the bytes AB CD; <f 0.25.
    EXPECT_EQ(OfflineDiarizerModels::decodePldaPsi(pldaParameters("AADAPwAAAMCrzQ==")),
              (std::vector<double>{1.5, -2.0}));
    // The expected values have exact binary forms, so widening to double loses nothing and plain
    // equality is enough.
    EXPECT_EQ(OfflineDiarizerModels::decodePldaPsi(pldaParameters("AACAPg==")), (std::vector<double>{0.25}));
    // Line breaks and other characters outside the alphabet are skipped.
    EXPECT_EQ(OfflineDiarizerModels::decodePldaPsi(pldaParameters("AADA\nPwAA AMCr\r\nzQ==\t")),
              (std::vector<double>{1.5, -2.0}));
}

// The cases lie on both sides of the four-byte limit. Below it no float can be formed and the
// tensor counts as empty; at four bytes and just above it the same single float comes out, since
// one or two spare bytes do not change the result.
TEST(OfflineDiarizerModelsTest, TheRfc4648VectorsDecodeToTheirBytes) {
    // "foob" read as one little-endian float: bits 0x626f6f66, 1.6f6f66 (hex) × 2^69.
    const double foob = std::ldexp(static_cast<double>(0x800000 + 0x6f6f66), 69 - 23);
    struct Case {
        const char* base64;
        std::optional<std::vector<double>> psi;  // none: fewer than four bytes
    };
    const std::vector<Case> cases{
        {"", std::nullopt},       {"Zg==", std::nullopt},   {"Zm8=", std::nullopt}, {"Zm9v", std::nullopt},
        {"Zm9vYg==", {{foob}}},   {"Zm9vYmE=", {{foob}}},   {"Zm9vYmFy", {{foob}}},
    };
    for (const Case& c : cases) {
        // A tensor without a whole float throws instead of returning an empty vector, so the two
        // outcomes need different checks.
        if (c.psi) {
            EXPECT_EQ(OfflineDiarizerModels::decodePldaPsi(pldaParameters(c.base64)), *c.psi) << c.base64;
        } else {
            EXPECT_EQ(pldaMessage([&] { OfflineDiarizerModels::decodePldaPsi(pldaParameters(c.base64)); }),
                      "Processing failed: PLDA psi tensor is empty")
                << c.base64;
        }
    }
}

TEST(OfflineDiarizerModelsTest, AMalformedParameterFileFailsToDecode) {
    // These texts all parse as JSON and break one step of the way to the data: the root object,
    // `tensors`, `psi`, `data_base64`, its string type, and lastly the payload itself, once with a
    // length that is no multiple of four and once with padding ahead of further characters.
    const std::vector<std::string> texts{
        "[1, 2]",
        R"({"psi": {"data_base64": "AACAPg=="}})",
        R"({"tensors": []})",
        R"({"tensors": {"psi": "AACAPg=="}})",
        R"({"tensors": {"psi": {"data": "AACAPg=="}}})",
        pldaParameters(1234),
        pldaParameters("AACAP"),
        pldaParameters("AA=APg=="),
    };
    // One message covers all these failures, so the text is streamed into the check to show which
    // case broke.
    for (const std::string& text : texts) {
        const auto error =
            testsupport::thrownBy<OfflineDiarizationError>([&] { OfflineDiarizerModels::decodePldaPsi(text); });
        EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::processingFailed) << text;
        EXPECT_STREQ(error.what(), "Processing failed: Failed to decode PLDA psi parameters") << text;
    }
    // Text that is not JSON: the parser's own error.
    EXPECT_THROW(OfflineDiarizerModels::decodePldaPsi("{\"tensors\":"), nlohmann::json::parse_error);
}

// Covers the search order, the error when no place holds a file, and a winning path that turns out
// not to be a file.
TEST(OfflineDiarizerModelsTest, TheFirstParameterFileOfTheFourPlacesWins) {
    const testsupport::TempDir temp;
    const fs::path root = temp.path() / "Models";
    // Listed in search order: an earlier entry beats the later ones.
    const std::vector<fs::path> places{root / "plda-parameters.json",
                                       root / "speaker-diarization" / "plda-parameters.json",
                                       root / "speaker-diarization-coreml" / "plda-parameters.json",
                                       root / "speaker-diarization-offline" / "plda-parameters.json"};
    // Nothing has created the root yet, so this also covers a folder that does not exist. The
    // message names the root, not the four places tried.
    const auto missing = testsupport::thrownBy<OfflineDiarizationError>([&] { OfflineDiarizerModels::loadPldaPsi(root); });
    EXPECT_EQ(missing.kind(), OfflineDiarizationError::Kind::processingFailed);
    EXPECT_EQ(std::string(missing.what()), "Processing failed: PLDA parameters file not found in " + root.string());

    // Filled from the last place to the first: each new file takes over; psi i is i + 1.
    const std::vector<std::string> payloads{"AACAPw==", "AAAAQA==", "AABAQA==", "AACAQA=="};  // 1, 2, 3, 4
    // The test against 0 comes before the decrement, so the body sees 3, 2, 1, 0 and the unsigned
    // index does not wrap inside it.
    for (std::size_t i = places.size(); i-- > 0;) {
        writePldaFile(places[i], payloads[i]);
        // The files written earlier stay in place. At i = 1, places 2 and 3 still hold theirs, yet
        // the path has to move to place 1 and psi has to become {2}.
        EXPECT_EQ(OfflineDiarizerModels::pldaParametersPath(root), places[i]);
        EXPECT_EQ(OfflineDiarizerModels::loadPldaPsi(root), (std::vector<double>{static_cast<double>(i + 1)}));
    }
    // A folder where the file should be is not readable as one: the read error passes on.
    fs::remove(places[0]);
    // An entry of this name exists again, but it is a folder.
    fs::create_directories(places[0]);
    EXPECT_THROW(OfflineDiarizerModels::loadPldaPsi(root), std::exception);
    // The search settles on the first path that exists, whatever kind of entry it is, so the valid
    // file in the second place does not step in for the unreadable one.
    EXPECT_EQ(OfflineDiarizerModels::pldaParametersPath(root), places[0]);
}

TEST(OfflineDiarizerModelsTest, TheBundleHoldsItsSixValuesInOrderAndCopiesShareTheModels) {
    const auto segmentation = SyntheticOfflineModel::segmentation();
    const auto fbank = SyntheticOfflineModel::fbank();
    const auto embedding = SyntheticOfflineModel::embedding();
    const auto rho = SyntheticOfflineModel::pldaRho();
    // The four sources have the same type, so swapped arguments would still compile. Comparing
    // each member with its own source is what catches a wrong order.
    const OfflineDiarizerModels bundle{segmentation->model(), fbank->model(), embedding->model(), rho->model(),
                                       {0.5, 1.5}, 2.25};
    const OfflineDiarizerModels copy = bundle;
    // Equal raw pointers show that the copy refers to the same model object and not to a clone of
    // it.
    EXPECT_EQ(copy.segmentationModel.get(), segmentation->model().get());
    EXPECT_EQ(copy.fbankModel.get(), fbank->model().get());
    EXPECT_EQ(copy.embeddingModel.get(), embedding->model().get());
    EXPECT_EQ(copy.pldaRhoModel.get(), rho->model().get());
    EXPECT_EQ(copy.pldaPsi, (std::vector<double>{0.5, 1.5}));
    EXPECT_EQ(copy.compilationDuration, 2.25);
}

// These names, leading dot included, also appear in the line the load logs when the models are
// ready.
TEST(OfflineDiarizerModelsTest, ComputeUnitNames) {
    EXPECT_EQ(computeUnitsName(ComputeUnits::cpuOnly), ".cpuOnly");
    EXPECT_EQ(computeUnitsName(ComputeUnits::cpuAndGPU), ".cpuAndGPU");
    EXPECT_EQ(computeUnitsName(ComputeUnits::all), ".all");
    EXPECT_EQ(computeUnitsName(ComputeUnits::cpuAndNeuralEngine), ".cpuAndNeuralEngine");
    // A value outside the enumerators, reached here by a cast, still has to yield a readable name.
    EXPECT_EQ(computeUnitsName(static_cast<ComputeUnits>(7)), ".unknown");
}

// The hub on 127.0.0.1 serves the offline files; the data folder is the test's own.
class OfflineDiarizerModelsHubTest : public ::testing::Test {
protected:
    // Gives each model folder a single file whose content is just the folder's name. That is
    // enough because the models themselves come from the synthetic registry and are not read from
    // these bytes.
    void SetUp() override {
        ModelRegistry::setBaseURL(hub.baseURL());
        for (const char* file : kFiles) {
            hub.addFile(kOfflineRepository, revision(Repo::diarizer),
                        testsupport::HubFile::of(std::string(file) + "/coremldata.bin", file));
        }
        hub.addFile(kOfflineRepository, revision(Repo::diarizer),
                    testsupport::HubFile::of("plda-parameters.json", pldaParameters(offlinetest::pldaPsiBase64(servedPsi()))));
    }
    // Without this, later tests in the same process would keep asking a loopback server that is
    // gone.
    void TearDown() override { ModelRegistry::setBaseURL(std::nullopt); }

    // 128 values from 0.5 up in steps of 0.25.
    static std::vector<float> servedPsi() {
        std::vector<float> psi(OfflineDiarizerModels::kPldaPsiDimension);
        // Quarter steps are exact in float, so the decoded values can be compared with plain
        // equality; the last is 0.5 + 0.25 × 127 = 32.25. As all values differ, a wrong order
        // would show.
        for (std::size_t i = 0; i < psi.size(); ++i) psi[i] = 0.5f + 0.25f * static_cast<float>(i);
        return psi;
    }
    // Widening float to double is exact, so this gives the very values the decoder has to return.
    static std::vector<double> widened(const std::vector<float>& values) { return {values.begin(), values.end()}; }

    // The root the loader has to find by itself while `dataHome` points XDG_DATA_HOME into the
    // temporary folder.
    fs::path modelsRoot() const { return temp.path() / "data" / "Coravox" / "Models"; }
    // The load puts the repository's files in this folder below the root it uses.
    fs::path cache(const fs::path& root) const { return root / "speaker-diarization"; }
    // Registers a factory for each compiled model path under `root`, so it has to run before a
    // load from that root. The factories ignore the configuration they are given; the tests read
    // it back through lastConfiguration.
    void serveUnder(const fs::path& root) {
        // Paired with kFiles by index, so both lists have to keep the same order, with FBANK last.
        const std::vector<std::shared_ptr<SyntheticOfflineModel>> standIns{segmentation, embedding, rho, fbank};
        for (std::size_t i = 0; i < standIns.size(); ++i) {
            registry.add(cache(root) / kFiles[i], [model = standIns[i]->model()](const ModelConfiguration&) { return model; });
        }
    }

    static constexpr const char* kFiles[] = {"Segmentation.mlmodelc", "Embedding.mlmodelc", "PldaRho.mlmodelc",
                                             "FBank.mlmodelc"};
    // Declared ahead of `dataHome`, whose initialiser reads its path. Members are destroyed in
    // reverse order, so the variable's scope ends before the folder's does.
    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
    testsupport::LoopbackModelHub hub;
    const testsupport::ScopedEnvironmentVariable dataHome{"XDG_DATA_HOME", (temp.path() / "data").string()};
    const std::shared_ptr<SyntheticOfflineModel> segmentation = SyntheticOfflineModel::segmentation();
    const std::shared_ptr<SyntheticOfflineModel> embedding = SyntheticOfflineModel::embedding();
    const std::shared_ptr<SyntheticOfflineModel> rho = SyntheticOfflineModel::pldaRho();
    const std::shared_ptr<SyntheticOfflineModel> fbank = SyntheticOfflineModel::fbank();
};

TEST_F(OfflineDiarizerModelsHubTest, WithoutADirectoryTheModelsRootIsUsedAndFbankRunsOnTheCpu) {
    EXPECT_EQ(OfflineDiarizerModels::defaultModelsDirectory(), modelsRoot());
    serveUnder(modelsRoot());
    // Has to exist before the load, since the two info lines of that load are counted below.
    const ScopedAppLogTap tap("OfflineDiarizerModels");
    std::vector<double> progress;
    const OfflineDiarizerModels bundle =
        OfflineDiarizerModels::load(std::nullopt, ModelConfiguration{ComputeUnits::cpuAndNeuralEngine, false},
                                    [&](const DownloadProgress& p) { progress.push_back(p.fractionCompleted); });
    EXPECT_EQ(bundle.segmentationModel, segmentation->model());
    EXPECT_EQ(bundle.embeddingModel, embedding->model());
    EXPECT_EQ(bundle.pldaRhoModel, rho->model());
    EXPECT_EQ(bundle.fbankModel, fbank->model());
    EXPECT_EQ(bundle.pldaPsi, widened(servedPsi()));
    // A measured time differs from run to run, so just its lower bound can be checked.
    EXPECT_GE(bundle.compilationDuration, 0.0);
    // Requires that progress was reported, without fixing how many steps there are or what their
    // fractions are.
    EXPECT_FALSE(progress.empty());
    for (const char* file : {"Segmentation.mlmodelc", "Embedding.mlmodelc", "PldaRho.mlmodelc"}) {
        EXPECT_EQ(registry.lastConfiguration(cache(modelsRoot()) / file)->computeUnits, ComputeUnits::cpuAndNeuralEngine)
            << file;
    }
    // FBANK is moved to the CPU even though the caller asked for other units.
    EXPECT_EQ(registry.lastConfiguration(cache(modelsRoot()) / "FBank.mlmodelc")->computeUnits, ComputeUnits::cpuOnly);
    EXPECT_TRUE(fs::exists(cache(modelsRoot()) / "plda-parameters.json"));

    const std::vector<std::string> lines = tap.messages(AppLogger::Level::info);
    // Asserted, not expected: with fewer lines the indexing below would run past the end of the
    // vector.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Loading offline diarization models from " + modelsRoot().string());
    // The compile time varies, so a pattern with three decimals stands in its place, while the
    // rest of the line has to match literally.
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(Offline diarization models ready \(compile: \d+\.\d{3}s, )"
                                                      R"(computeUnits: segmentation/embedding/plda=\.cpuAndNeuralEngine, )"
                                                      R"(fbank=\.cpuOnly\))")))
        << lines[1];

    // Without a configuration: every unit for the three, the CPU for FBANK; from the cache.
    const std::size_t fetched = hub.fileRequests().size();
    const OfflineDiarizerModels again = OfflineDiarizerModels::load();
    // An unchanged count of file requests proves that the second load took the files from disk.
    // Whether the hub was asked for something else is left open.
    EXPECT_EQ(hub.fileRequests().size(), fetched);
    EXPECT_EQ(again.pldaRhoModel, rho->model());
    EXPECT_EQ(registry.lastConfiguration(cache(modelsRoot()) / "Segmentation.mlmodelc")->computeUnits, ComputeUnits::all);
    EXPECT_EQ(registry.lastConfiguration(cache(modelsRoot()) / "FBank.mlmodelc")->computeUnits, ComputeUnits::cpuOnly);
}

TEST_F(OfflineDiarizerModelsHubTest, AGivenRootGetsTheRepositoryFolderAndItsOwnParameterFileWins) {
    const fs::path root = temp.path() / "elsewhere";
    serveUnder(root);
    // The constant 0.25 does not occur in the served psi, which starts at 0.5, so the result shows
    // which of the two files was read.
    writePldaFile(root / "plda-parameters.json",
                  offlinetest::pldaPsiBase64(std::vector<float>(OfflineDiarizerModels::kPldaPsiDimension, 0.25f)));
    const OfflineDiarizerModels bundle = OfflineDiarizerModels::load(root);
    EXPECT_EQ(bundle.segmentationModel, segmentation->model());
    EXPECT_EQ(bundle.pldaPsi, std::vector<double>(OfflineDiarizerModels::kPldaPsiDimension, 0.25));
    // The downloaded files go into the repository folder below the given root, not straight into
    // the root.
    EXPECT_TRUE(fs::exists(cache(root) / "FBank.mlmodelc" / "coremldata.bin"));
    // With a root given, the default one must not even be created.
    EXPECT_FALSE(fs::exists(modelsRoot()));
}

TEST_F(OfflineDiarizerModelsHubTest, AModelTheHubDidNotHandBackIsNotLoaded) {
    // Pairs the folder on disk with the shorter name the error message has to carry.
    const std::vector<std::pair<const char*, const char*>> cases{{"Segmentation.mlmodelc", "Segmentation"},
                                                                 {"Embedding.mlmodelc", "Embedding"},
                                                                 {"PldaRho.mlmodelc", "PldaRho"},
                                                                 {"FBank.mlmodelc", "FBank"}};
    for (const auto& [file, name] : cases) {
        // A root per case keeps the null model of one case from affecting the next.
        const fs::path root = temp.path() / name;
        serveUnder(root);
        // Takes the place of the factory that serveUnder has just registered for this path, so it
        // has to come second. The null pointer stands for a model that was not delivered, and the
        // loader has to turn it into an error naming that model.
        registry.add(cache(root) / file, [](const ModelConfiguration&) { return std::shared_ptr<platform::ml::Model>{}; });
        const auto error = testsupport::thrownBy<OfflineDiarizationError>([&] { OfflineDiarizerModels::load(root); });
        EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::modelNotLoaded) << name;
        EXPECT_EQ(std::string(error.what()), std::string("Model not loaded: ") + name);
    }
}

TEST_F(OfflineDiarizerModelsHubTest, APsiVBxCannotUseIsRefusedAtLoad) {
    // Changes one entry of an otherwise valid psi, so the index and value in the message can be
    // checked.
    const auto psiWith = [](std::size_t at, float value) {
        std::vector<float> psi = servedPsi();
        psi[at] = value;
        return psi;
    };
    // Zeros are reported at index 0, the first offending value. Index 127 shows that the check
    // reaches the last entry, and the lengths 127 and 129 lie directly on either side of the
    // expected 128.
    const struct {
        const char* name;
        std::vector<float> psi;
        std::string message;
    } cases[] = {
        {"all zeros", std::vector<float>(OfflineDiarizerModels::kPldaPsiDimension, 0.0f),
         "PLDA psi value 0 is 0; every value must be finite and above 0"},
        {"one NaN", psiWith(5, std::nanf("")), "PLDA psi value 5 is nan; every value must be finite and above 0"},
        {"one infinity", psiWith(127, INFINITY), "PLDA psi value 127 is inf; every value must be finite and above 0"},
        {"one negative", psiWith(64, -1.5f), "PLDA psi value 64 is -1.5; every value must be finite and above 0"},
        {"127 values", std::vector<float>(127, 1.0f), "PLDA psi holds 127 values, expected 128"},
        {"129 values", std::vector<float>(129, 1.0f), "PLDA psi holds 129 values, expected 128"},
    };
    const fs::path root = temp.path() / "refused";
    serveUnder(root);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file at the root wins over the downloaded one, so overwriting it is enough to give
        // each load a different psi.
        writePldaFile(root / "plda-parameters.json", offlinetest::pldaPsiBase64(c.psi));
        // The file itself decodes; only the bundle refuses it.
        EXPECT_EQ(OfflineDiarizerModels::loadPldaPsi(root).size(), c.psi.size());
        const auto error = testsupport::thrownBy<OfflineDiarizationError>([&] { OfflineDiarizerModels::load(root); });
        EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::processingFailed);
        EXPECT_EQ(std::string(error.what()), "Processing failed: " + c.message);
    }
}

TEST_F(OfflineDiarizerModelsHubTest, TheHubsErrorsPassUnchanged) {
    serveUnder(modelsRoot());
    std::stop_source stop;
    // Stopped before the load begins, so the cancellation has to surface before the first file is
    // requested.
    stop.request_stop();
    ModelHub::TransferContext context;
    context.stop = stop.get_token();
    EXPECT_THROW(OfflineDiarizerModels::load(std::nullopt, std::nullopt, {}, context), platform::CancellationError);
    EXPECT_TRUE(hub.fileRequests().empty());

    // The second failure comes from the model layer: FBANK's factory is replaced by one that
    // throws.
    registry.add(cache(modelsRoot()) / "FBank.mlmodelc",
                 [](const ModelConfiguration&) -> std::shared_ptr<platform::ml::Model> {
                     throw platform::ml::MLError(platform::ml::MLError::Kind::unsupportedModel, "no backend for this bundle");
                 });
    // The error has to arrive with its own type and kind, not wrapped in an
    // OfflineDiarizationError.
    const auto error = testsupport::thrownBy<platform::ml::MLError>([] { OfflineDiarizerModels::load(); });
    EXPECT_EQ(error.kind(), platform::ml::MLError::Kind::unsupportedModel);
}

// Run as a user without a data folder: no models root, and nothing downloaded anywhere.
TEST_F(OfflineDiarizerModelsHubTest, WithoutAUserDataFolderNothingIsDownloadedAnywhere) {
    // Both ways to the default root have to refuse: resolving it directly, and loading without a
    // directory.
    modelstest::expectRefusedWithoutUserDataFolder(temp.path(), {
                                                                    [] { OfflineDiarizerModels::defaultModelsDirectory(); },
                                                                    [] { OfflineDiarizerModels::load(); },
                                                                });
    // Both request lists have to be empty, so the refusal comes before the hub is contacted at
    // all.
    EXPECT_TRUE(hub.fileRequests().empty());
    EXPECT_TRUE(hub.hubRequests().empty());
}

}  // namespace
}  // namespace coravox
