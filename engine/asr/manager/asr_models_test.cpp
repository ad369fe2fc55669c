#include "engine/asr/manager/asr_models.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/thrown_by.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/system/system_info.h"
#include "engine/hub/download/model_hub.h"
#include "engine/hub/models/model_registry.h"
#include "engine/hub/testing/console_lines.h"
#include "tests/support/loopback_model_hub.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;

using platform::ml::ComputeUnits;
using platform::ml::ModelConfiguration;
using testsupport::HubFile;
using testsupport::readFile;
using testsupport::writeFile;

// writeSet uses this one name for whatever version it is given, while the other bundle names come
// from modelFileNames.
const std::string preprocessor = "Preprocessor.mlmodelc";

// The position in the array is the token id, so a count of 3 gives t0, t1 and t2, and 0 gives an
// empty array. The separator goes in front of each entry except id 0, which keeps the text valid
// JSON.
std::string vocabularyJson(int count) {
    std::string json = "[";
    for (int id = 0; id < count; ++id) json += (id ? ",\"t" : "\"t") + std::to_string(id) + "\"";
    return json + "]";
}

using testsupport::thrownBy;

// Gives each test its own hub, temporary folder and model registry, so files, request logs and
// load counts start empty.
class AsrModelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ModelRegistry::setBaseURL(hub.baseURL());
        // Waiting returns at once, so a transfer that pauses between attempts costs the test no
        // time.
        sleep = [](std::chrono::nanoseconds, const std::stop_token&) {};
        // The context holds a pointer to the fixture's member, not a copy, so sleep has to live as
        // long as the context is in use.
        context.sleep = &sleep;
        // An empty environment keeps variables set on the host, such as CI, from changing what the
        // transfers do.
        context.environment = fixedEnvironment({});
    }
    // GoogleTest runs this after a failed ASSERT too, and before the members are destroyed. Later
    // tests therefore find neither the address of a stopped hub nor offline mode left on.
    void TearDown() override {
        ModelRegistry::setBaseURL(std::nullopt);
        ModelHub::setOfflineMode(false);
    }

    fs::path root() const { return temp.path() / "models"; }
    // The last component is the repository's own folder name. The presence and download tests
    // depend on this layout, because AsrModels looks for a version under that name beside the path
    // it is given.
    fs::path folder(AsrModelVersion version) const { return root() / std::string(folderName(repo(version))); }

    // Every listed model is served by the registry at folder/name; `onDisk` also writes the bundles.
    void serve(const fs::path& where, const std::vector<std::string>& names, bool onDisk = true) {
        for (const std::string& name : names) {
            // The callback can stay empty, because the tests open models and read their
            // configurations but run none of them.
            registry.add(where / name, platform::ml::ModelDescription{}, [](const auto&, auto*, auto&) {});
            if (onDisk) testsupport::SyntheticModelRegistry::writeBundle(where, name);
        }
    }
    // The models of the version's set (and the vocabulary when `vocabulary` is given) in `where`.
    void writeSet(const fs::path& where, AsrModelVersion version, std::optional<int> vocabulary) {
        // The file names are asked for at int8, so tests using another precision must add that
        // encoder themselves.
        const AsrModels::FileNames names = AsrModels::modelFileNames(version, ParakeetEncoderPrecision::int8);
        std::vector<std::string> models{preprocessor, names.decoder, names.joint};
        // A fused set has no separate encoder bundle, and its models are complete without one.
        if (!hasFusedEncoder(version)) models.push_back(names.encoder);
        serve(where, models);
        // This tests whether a count was given, not its value: 0 would still write a file holding
        // an empty array, while nullopt leaves the file out.
        if (vocabulary) writeFile(where / names.vocabulary, vocabularyJson(*vocabulary));
    }
    // The redux set on the loopback hub, each bundle a folder with one data file.
    void publishRedux(bool withVocabulary = true) {
        // This fills the hub alone. A test that opens the downloaded bundles must also register
        // them, either through serve with onDisk false or through writeSet.
        for (const char* name : {"Preprocessor", "Encoder", "Decoder", "JointDecisionv3"}) {
            hub.addFile(reduxRepo, "main", HubFile::of(std::string(name) + ".mlmodelc/coremldata.bin", "data"));
        }
        // The tokens a and b differ from the t0 and t1 of vocabularyJson, so a test can tell a
        // downloaded vocabulary from one written locally.
        if (withVocabulary) hub.addFile(reduxRepo, "main", HubFile::of("parakeet_vocab.json", "[\"a\",\"b\"]"));
    }
    // The registry reports the latest configuration for the path, so a later open replaces what an
    // earlier one left.
    std::optional<ModelConfiguration> seen(AsrModelVersion version, const std::string& name) const {
        return registry.lastConfiguration(folder(version) / name);
    }

    // The same owner and name appear in the request targets that the download tests expect, so the
    // two must change together.
    static constexpr std::string_view reduxRepo = "Quarnel/parakeet-redux-coreml";
    testsupport::LoopbackModelHub hub;
    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
    ModelHub::Sleep sleep;
    ModelHub::TransferContext context;
    // Calling take empties what was captured, so the next call returns just the lines logged
    // since.
    hubtest::ScopedConsoleLines console;
};

// Pins the per-version constants in one table. A new version needs a row here, or its values go
// unchecked.
TEST(AsrModelVersionTest, EveryVersionHasItsConstantsRepositoryAndFiles) {
    struct Row {
        AsrModelVersion version;
        bool v3Family;
        int layers;
        std::int64_t blank;
        int hidden;
        bool fused;
        Repo repo;
        AsrModels::FileNames files;  // at precision int4
    };
    // Shared by the versions for which int4 makes no difference to the encoder name. The v3 row
    // spells out its own list because there the precision selects EncoderInt4.mlmodelc.
    const AsrModels::FileNames v3Files{"Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc",
                                       "parakeet_vocab.json"};
    // Differs from v3Files in the joint model alone.
    const AsrModels::FileNames v2Files{"Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecision.mlmodelc",
                                       "parakeet_vocab.json"};
    // The blank id comes right after the last token: with a blank of 1024 the tokens are 0 to
    // 1023. The hidden size is independent of it, as the row with blank 1024 and size 512 shows.
    const Row rows[] = {
        {AsrModelVersion::v2, false, 2, 1024, 1024, false, Repo::parakeetV2, v2Files},
        {AsrModelVersion::v3, true, 2, 8192, 1024, false, Repo::parakeetV3,
         {"EncoderInt4.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc", "parakeet_vocab.json"}},
        {AsrModelVersion::redux, true, 2, 8192, 1024, false, Repo::parakeetRedux, v3Files},
        {AsrModelVersion::ultra, true, 2, 8192, 1024, false, Repo::parakeetUltra, v3Files},
        {AsrModelVersion::phonon2, true, 2, 8192, 1024, false, Repo::phonon2, v3Files},
        {AsrModelVersion::tdtCtc110m, false, 1, 1024, 512, true, Repo::parakeetTdtCtc110m, v2Files},
        {AsrModelVersion::tdtJa, false, 2, 3072, 1024, false, Repo::parakeetJa,
         {"Encoder.mlmodelc", "Decoderv2.mlmodelc", "Jointerv2.mlmodelc", "vocab.json"}},
    };
    for (const Row& row : rows) {
        // Adds the version's name to a failure message, as the line number is the same for all
        // rows.
        SCOPED_TRACE(std::string(caseName(row.version)));
        EXPECT_EQ(isV3Family(row.version), row.v3Family);
        EXPECT_EQ(decoderLayers(row.version), row.layers);
        EXPECT_EQ(blankId(row.version), row.blank);
        EXPECT_EQ(encoderHiddenSize(row.version), row.hidden);
        EXPECT_EQ(hasFusedEncoder(row.version), row.fused);
        EXPECT_EQ(repo(row.version), row.repo);
        EXPECT_EQ(AsrModels::modelFileNames(row.version, ParakeetEncoderPrecision::int4), row.files);
        // No model is loaded here, so usesSplitFrontend has to answer from the version field
        // alone.
        AsrModels models;
        models.version = row.version;
        EXPECT_EQ(models.usesSplitFrontend(), !row.fused);
    }
    // The table holds int4 names, so the second int8 encoder of v3 is checked separately.
    EXPECT_EQ(AsrModels::modelFileNames(AsrModelVersion::v3, ParakeetEncoderPrecision::int8V2).encoder,
              "Encoder_v2.mlmodelc");
    // Called without a version, the function gives the names with the plain JointDecision joint,
    // not the v3 one.
    EXPECT_EQ(AsrModels::requiredModelNames(),
              (ModelNames::NameSet{"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc",
                                   "JointDecision.mlmodelc"}));
}

// The first two checks rely on the real machine, so this test needs an Apple Silicon Mac with
// macOS 15 or later, or a platform that the check lets through.
TEST(AsrModelVersionTest, OnlyTheCompressedEncodersNeedMacOS15) {
    // The part of the message both versions share. The display name goes in front, giving
    // "Parakeet Redux requires iOS 18" and so on.
    const std::string needs = " requires iOS 18 / macOS 15 (its compressed encoder uses iOS 18 Core ML ops). "
                              "Use AsrModelVersion.ultra on iOS 17 / macOS 14.";
    // This computer has what the compressed encoders need.
    EXPECT_NO_THROW(AsrModels::ensureVersionSupported(AsrModelVersion::redux));
    EXPECT_NO_THROW(AsrModels::ensureVersionSupported(AsrModelVersion::phonon2));

    // The override lasts until the end of the scope, which is why the checks against the real
    // machine come before it.
    const SystemInfo::ScopedCapabilities olderMac({.isAppleSilicon = true, .isIntelMac = false, .macOS15OrLater = false});
    // what() carries the "Failed to load ASR models: " prefix, while message() in the next check
    // returns the bare detail.
    EXPECT_EQ(thrownBy<AsrModelsError>([] { AsrModels::ensureVersionSupported(AsrModelVersion::redux); }).what(),
              "Failed to load ASR models: Parakeet Redux" + needs);
    EXPECT_EQ(thrownBy<AsrModelsError>([] { AsrModels::ensureVersionSupported(AsrModelVersion::phonon2); }).message(),
              "Phonon-2" + needs);
    // The version that the error text recommends must itself be accepted on the older system.
    EXPECT_NO_THROW(AsrModels::ensureVersionSupported(AsrModelVersion::ultra));
}

TEST(AsrModelsErrorTest, DescriptionsNameTheCase) {
    // what() points into a temporary error object, which lives until the end of the full
    // expression and so outlasts the comparison. Storing the pointer for a later line would leave
    // it dangling.
    EXPECT_STREQ(AsrModelsError::modelNotFound("Decoder.mlmodelc", "/m/x/Decoder.mlmodelc").what(),
                 "ASR model 'Decoder.mlmodelc' not found at: /m/x/Decoder.mlmodelc");
    EXPECT_STREQ(AsrModelsError::downloadFailed("boom").what(), "Failed to download ASR models: boom");
    EXPECT_STREQ(AsrModelsError::loadingFailed("boom").what(), "Failed to load ASR models: boom");
    EXPECT_STREQ(AsrModelsError::modelCompilationFailed("boom").what(),
                 "Failed to compile ASR models: boom. Try deleting the models and re-downloading.");
}

TEST(AsrModelsConfigurationTest, ConfigurationsAndUnitNames) {
    // The second field of the configuration is the one that optimizedConfiguration fills from its
    // fp16 argument in the table below.
    EXPECT_EQ(AsrModels::defaultConfiguration(), (ModelConfiguration{ComputeUnits::cpuAndNeuralEngine, true}));
    struct Row {
        std::map<std::string, std::string, std::less<>> environment;
        bool fp16;
        ModelConfiguration expected;
    };
    // The presence of CI decides, not its value: an empty string still selects the CPU. The name
    // has to match in full, so CIRCLE changes nothing. The fp16 flag passes through whichever
    // units are chosen.
    const Row rows[] = {
        {{}, true, {ComputeUnits::cpuAndNeuralEngine, true}},
        {{{"CI", ""}}, false, {ComputeUnits::cpuOnly, false}},
        {{{"CI", "true"}}, true, {ComputeUnits::cpuOnly, true}},
        {{{"CIRCLE", "1"}}, false, {ComputeUnits::cpuAndNeuralEngine, false}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(AsrModels::optimizedConfiguration(row.fp16, fixedEnvironment(row.environment)), row.expected);
    }
    EXPECT_TRUE(AsrModels::optimizedPredictionOptions().outputBackings.empty());
    EXPECT_EQ(AsrModels::computeUnitsName(ComputeUnits::cpuOnly), "cpuOnly");
    EXPECT_EQ(AsrModels::computeUnitsName(ComputeUnits::cpuAndGPU), "cpuAndGPU");
    EXPECT_EQ(AsrModels::computeUnitsName(ComputeUnits::all), "all");
    EXPECT_EQ(AsrModels::computeUnitsName(ComputeUnits::cpuAndNeuralEngine), "cpuAndNeuralEngine");
    // The cast makes a value outside the named units, and the function must still return a text
    // holding the number instead of failing.
    EXPECT_EQ(AsrModels::computeUnitsName(static_cast<ComputeUnits>(7)), "unknown(7)");
    EXPECT_EQ(AsrModels::downloadConfig(), (DownloadConfig{1800.0, 1048576, 120.0, 4}));
}

TEST_F(AsrModelsTest, VocabularyFilesInBothFormsAndTheirFailures) {
    struct Row {
        const char* name;
        std::optional<std::string> content;  // none: no file
        TokenVocabulary expected;
        std::string error;  // empty: loads
    };
    // In an array the index is the id. In an object, keys that are not canonical decimals are
    // dropped without failing the load, so "-2" stays while "+1", "1.0" and the empty key vanish.
    // A value that is not a string is different: it fails the whole file.
    const Row rows[] = {
        {"array", R"(["a","b"])", {{0, "a"}, {1, "b"}}, ""},
        {"object with signed and foreign keys",
         R"({"0":"a","+1":"b","x":"c","-2":"m","+-3":"z","1.0":"f","":"e"})",
         {{0, "a"}, {-2, "m"}},
         ""},
        // Only an id's canonical decimal names it, as in the tokenizer: one id, one piece.
        {"object keys of one id leave one entry", R"({"1":"b","+1":"b"})", {{1, "b"}}, ""},
        {"a key with a leading zero names no id", R"({"1":"a","01":"b","-0":"c","007":"d"})", {{1, "a"}}, ""},
        {"number", "42", {}, "Failed to load ASR models: Vocabulary file has unexpected format"},
        {"array with a number", R"(["a",1])", {}, "Failed to load ASR models: Vocabulary file has unexpected format"},
        {"object with a number", R"({"0":"a","1":2})", {},
         "Failed to load ASR models: Vocabulary file has unexpected format"},
        {"not JSON", "tokens: a b", {}, "Failed to load ASR models: Vocabulary parsing failed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path file = temp.path() / "vocab" / "parakeet_vocab.json";
        // Each row overwrites the same path, so the log check after the loop can name a single
        // file.
        writeFile(file, *row.content);
        if (row.error.empty()) {
            EXPECT_EQ(AsrModels::loadVocabulary(file), row.expected);
        } else {
            EXPECT_EQ(thrownBy<AsrModelsError>([&] { AsrModels::loadVocabulary(file); }).what(), row.error);
        }
    }
    const std::vector<std::string> lines = console.take();
    // Four of the rows fail, yet one error line is logged in all.
    ASSERT_EQ(lines.size(), 1u);
    // Only the beginning is compared, because the parser's own description follows the colon.
    EXPECT_THAT(lines[0], ::testing::StartsWith("[ERROR] [Coravox.AsrModels] Failed to load or parse vocabulary file at " +
                                                (temp.path() / "vocab" / "parakeet_vocab.json").string() + ": "));

    // Neither the folder nor the file exists. The error carries the file name and the full
    // location separately, so a caller can use them without taking the message apart.
    const fs::path missing = temp.path() / "none" / "vocab.json";
    const AsrModelsError error = thrownBy<AsrModelsError>([&] { AsrModels::loadVocabulary(missing); });
    EXPECT_EQ(error.kind(), AsrModelsError::Kind::modelNotFound);
    EXPECT_EQ(error.fileName(), "vocab.json");
    EXPECT_EQ(error.location(), missing);
    // The capture was emptied above, so the warning must be the one line that this call logged.
    EXPECT_EQ(console.take(), std::vector<std::string>{"[WARN] [Coravox.AsrModels] Vocabulary file not found at " +
                                                       missing.string() +
                                                       ". Please ensure the vocab file is downloaded with the models."});
}

TEST_F(AsrModelsTest, LoadLocalNeedsEveryTokenBeforeTheBlank) {
    const fs::path local = temp.path() / "anywhere";
    // The models are put in place once without a vocabulary, and each row then writes its own.
    writeSet(local, AsrModelVersion::v2, std::nullopt);
    struct Row {
        int entries;
        bool loads;
    };
    // The v2 blank is 1024, so ids 0 to 1023 must exist. 1023 entries stop at id 1022 and fail,
    // while 1024 entries stop at 1023 and load. With 1030 the extra ids are accepted and kept, as
    // the size check shows.
    for (const Row row : {Row{0, false}, Row{1023, false}, Row{1024, true}, Row{1030, true}}) {
        SCOPED_TRACE(row.entries);
        writeFile(local / "parakeet_vocab.json", vocabularyJson(row.entries));
        if (row.loads) {
            EXPECT_EQ(AsrModels::loadLocal(local, AsrModelVersion::v2).vocabulary.size(),
                      static_cast<std::size_t>(row.entries));
        } else {
            EXPECT_STREQ(
                thrownBy<AsrModelsError>([&] { AsrModels::loadLocal(local, AsrModelVersion::v2); }).what(),
                "Failed to load ASR models: Local vocabulary must contain every token before the blank ID");
        }
    }
    // A gap below the blank fails too, whatever the count.
    writeFile(local / "parakeet_vocab.json", R"({"0":"a","2":"c"})");
    EXPECT_THROW(AsrModels::loadLocal(local, AsrModelVersion::v2), AsrModelsError);
}

TEST_F(AsrModelsTest, LoadLocalOpensEachModelWithItsUnitsAndAnyCtcHead) {
    const fs::path local = temp.path() / "anywhere";
    writeSet(local, AsrModelVersion::v2, 1024);
    serve(local, {"CtcHead.mlmodelc"});
    // Both fields differ from the default configuration, so a model opened with the defaults by
    // mistake would show.
    const ModelConfiguration given{ComputeUnits::all, false};
    const AsrModels models =
        AsrModels::loadLocal(local, AsrModelVersion::v2, given, ParakeetEncoderPrecision::int8, ComputeUnits::cpuAndGPU);
    // A fatal assertion, because the lines below dereference each of these pointers.
    ASSERT_TRUE(models.encoder && models.preprocessor && models.decoder && models.joint && models.ctcHead);
    EXPECT_EQ(models.configuration, given);
    EXPECT_EQ(models.version, AsrModelVersion::v2);
    // The encoder override replaces the compute units only, and the false flag still comes from
    // the given configuration.
    EXPECT_EQ(models.encoder->configuration(), (ModelConfiguration{ComputeUnits::cpuAndGPU, false}));
    // With a split frontend the preprocessor is held to the CPU whatever units the caller asks
    // for, and keeps the caller's flag.
    EXPECT_EQ(models.preprocessor->configuration(), (ModelConfiguration{ComputeUnits::cpuOnly, false}));
    EXPECT_EQ(models.decoder->configuration(), given);
    EXPECT_EQ(models.joint->configuration(), given);
    EXPECT_EQ(models.ctcHead->configuration(), given);

    // The fused set has no encoder, and its preprocessor follows the configuration.
    const fs::path fused = temp.path() / "fused";
    writeSet(fused, AsrModelVersion::tdtCtc110m, 1024);
    const AsrModels small = AsrModels::loadLocal(fused, AsrModelVersion::tdtCtc110m);
    EXPECT_EQ(small.encoder, nullptr);
    EXPECT_EQ(small.ctcHead, nullptr);
    EXPECT_EQ(small.preprocessor->configuration(), AsrModels::defaultConfiguration());

    // The registry can still open this model, so the error must come from checking the disk. It
    // names both the bundle and the place where it was expected.
    fs::remove_all(fused / "JointDecision.mlmodelc");
    const AsrModelsError error =
        thrownBy<AsrModelsError>([&] { AsrModels::loadLocal(fused, AsrModelVersion::tdtCtc110m); });
    EXPECT_EQ(error.kind(), AsrModelsError::Kind::modelNotFound);
    EXPECT_EQ(error.fileName(), "JointDecision.mlmodelc");
    EXPECT_EQ(error.location(), fused / "JointDecision.mlmodelc");
}

// The last component of a path picks the version, and the files are then looked for in that
// version's repository folder under the same parent. A path that does not exist can therefore
// still report a complete set.
TEST_F(AsrModelsTest, PresenceChecksTheVersionsFilesInTheRepositoryFolder) {
    // Two tokens are enough, because presence looks at whether the vocabulary file exists and not
    // at how complete it is.
    writeSet(folder(AsrModelVersion::v3), AsrModelVersion::v3, 2);
    writeSet(folder(AsrModelVersion::tdtCtc110m), AsrModelVersion::tdtCtc110m, 2);
    writeSet(folder(AsrModelVersion::redux), AsrModelVersion::redux, std::nullopt);
    struct Row {
        fs::path path;
        bool present;
    };
    // The rows show that the name matches without regard to case and that a trailing slash is
    // ignored. The last row has the right name but a parent without any models, so it is absent.
    const Row byPath[] = {
        {root() / "PARAKEET-TDT-CTC-110M", true},  // read as the fused set, which has no encoder
        {root() / "parakeet-tdt-0.6b-v3", true},
        {root() / "parakeet-tdt-0.6b-v3/", true},
        {root() / "somewhere-else", true},  // no known name: the v3 set beside it
        {root() / "parakeet-redux", false},  // no vocabulary
        {root() / "parakeet-ultra", false},
        {temp.path() / "elsewhere" / "parakeet-tdt-0.6b-v3", false},
    };
    for (const Row& row : byPath) {
        SCOPED_TRACE(row.path.string());
        EXPECT_EQ(AsrModels::modelsExist(row.path), row.present);
    }
    // An explicit version overrides the name x, which then supplies nothing but the parent folder.
    EXPECT_TRUE(AsrModels::modelsExist(root() / "x", AsrModelVersion::tdtCtc110m, ParakeetEncoderPrecision::int8));
    EXPECT_FALSE(AsrModels::modelsExist(root() / "x", AsrModelVersion::v3, ParakeetEncoderPrecision::int8V2));
    // The int8 set is already complete, so the second int8 encoder is all that the other precision
    // still lacks.
    serve(folder(AsrModelVersion::v3), {"Encoder_v2.mlmodelc"});
    EXPECT_TRUE(AsrModels::modelsExist(root() / "x", AsrModelVersion::v3, ParakeetEncoderPrecision::int8V2));
    // The v2 set differs from v3's in its joint.
    fs::rename(folder(AsrModelVersion::v3), root() / "parakeet-tdt-0.6b-v2");
    EXPECT_FALSE(AsrModels::modelsExist(root() / "parakeet-tdt-0.6b-v2"));
}

TEST_F(AsrModelsTest, ModelValidityRefusesAnUnsupportedProcessor) {
    const ASRError error = thrownBy<ASRError>(
        [] { AsrModels::isModelValid(AsrModelVersion::v3, ParakeetEncoderPrecision::int8, true); });
    EXPECT_EQ(error.kind(), ASRError::Kind::unsupportedPlatform);
    EXPECT_EQ(error.message(), "Parakeet models require Apple Silicon");

    // The processor's answer comes from what this computer is: no Intel Mac here.
    EXPECT_NO_THROW(AsrModels::isModelValid(AsrModelVersion::v3));
    // Without the third argument the answer comes from SystemInfo, and this override changes it
    // until the end of the test.
    const SystemInfo::ScopedCapabilities intelMac({.isAppleSilicon = false, .isIntelMac = true, .macOS15OrLater = true});
    EXPECT_EQ(thrownBy<ASRError>([] { AsrModels::isModelValid(AsrModelVersion::v3); }).kind(),
              ASRError::Kind::unsupportedPlatform);
}

TEST_F(AsrModelsTest, DownloadThenLoadWithTheApplicationsArguments) {
    publishRedux();
    const fs::path redux = folder(AsrModelVersion::redux);
    // The bundles are registered but not written, so they can reach the disk only through the
    // download.
    serve(redux, {preprocessor, "Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc"}, false);

    EXPECT_EQ(AsrModels::download(redux, false, AsrModelVersion::redux, ParakeetEncoderPrecision::int8, {}, context),
              redux);
    EXPECT_EQ(readFile(redux / "parakeet_vocab.json"), "[\"a\",\"b\"]");
    // download opens the models as well as fetching them, so the registry has already recorded a
    // configuration for each. The preprocessor is on the CPU here too.
    EXPECT_EQ(seen(AsrModelVersion::redux, preprocessor), (ModelConfiguration{ComputeUnits::cpuOnly, true}));
    for (const char* name : {"Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc"}) {
        EXPECT_EQ(seen(AsrModelVersion::redux, name), (ModelConfiguration{ComputeUnits::cpuAndNeuralEngine, true}));
    }
    // Counts listing and content requests together, as a baseline for the load below.
    const std::size_t requestsAfterDownload = hub.hubRequests().size() + hub.contentRequests().size();
    EXPECT_GT(requestsAfterDownload, 0u);

    // With nullopt as configuration the default applies, and the last units argument moves the
    // encoder alone to the GPU.
    const AsrModels models = AsrModels::load(redux, std::nullopt, AsrModelVersion::redux,
                                             ParakeetEncoderPrecision::int8, ComputeUnits::cpuAndGPU, {}, context);
    EXPECT_EQ(seen(AsrModelVersion::redux, preprocessor), (ModelConfiguration{ComputeUnits::cpuOnly, true}));
    EXPECT_EQ(seen(AsrModelVersion::redux, "Encoder.mlmodelc"), (ModelConfiguration{ComputeUnits::cpuAndGPU, true}));
    EXPECT_EQ(models.encoder->configuration().computeUnits, ComputeUnits::cpuAndGPU);
    EXPECT_EQ(models.decoder->configuration().computeUnits, ComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(models.joint->configuration().computeUnits, ComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(models.ctcHead, nullptr);
    EXPECT_EQ(models.configuration, AsrModels::defaultConfiguration());
    // load accepts this two-token vocabulary, whereas loadLocal insists on every id below the
    // blank.
    EXPECT_EQ(models.vocabulary, (TokenVocabulary{{0, "a"}, {1, "b"}}));
    EXPECT_EQ(models.version, AsrModelVersion::redux);
    // The complete cache served the load.
    EXPECT_EQ(hub.hubRequests().size() + hub.contentRequests().size(), requestsAfterDownload);
}

TEST_F(AsrModelsTest, DownloadSkipsACompleteFolderAndForceStartsAfresh) {
    publishRedux();
    const fs::path redux = folder(AsrModelVersion::redux);
    writeSet(redux, AsrModelVersion::redux, 2);
    // A file that belongs to no model set, used as a marker: it survives unless the folder is
    // wiped.
    writeFile(redux / "stale.txt", "old");

    EXPECT_EQ(AsrModels::download(redux, false, AsrModelVersion::redux, ParakeetEncoderPrecision::int8, {}, context),
              redux);
    EXPECT_TRUE(hub.hubRequests().empty());
    // A complete folder is returned without contacting the hub and without opening a model.
    EXPECT_EQ(registry.loadCount(redux / preprocessor), 0u);

    AsrModels::download(redux, true, AsrModelVersion::redux, ParakeetEncoderPrecision::int8, {}, context);
    EXPECT_FALSE(fs::exists(redux / "stale.txt"));
    EXPECT_EQ(readFile(redux / "Encoder.mlmodelc" / "coremldata.bin"), "data");
    // The local file held t0 and t1, so a and b prove that the hub's copy replaced it.
    EXPECT_EQ(readFile(redux / "parakeet_vocab.json"), "[\"a\",\"b\"]");
    // A set ignores the order of requests and repeated ones, and the superset check leaves room
    // for the other bundles.
    std::set<std::string> fetched;
    for (const auto& request : hub.fileRequests()) fetched.insert(request.target);
    EXPECT_THAT(fetched, ::testing::IsSupersetOf(
                             {"/Quarnel/parakeet-redux-coreml/resolve/main/Encoder.mlmodelc/coremldata.bin",
                              "/Quarnel/parakeet-redux-coreml/resolve/main/parakeet_vocab.json"}));
    EXPECT_EQ(registry.loadCount(redux / preprocessor), 1u);
}

TEST_F(AsrModelsTest, AVocabularyTheRepositoryLacksIsFetchedDirectly) {
    publishRedux();
    const fs::path redux = folder(AsrModelVersion::redux);
    // All models are in place and just the vocabulary is missing, which separates its fetch from
    // the model download.
    writeSet(redux, AsrModelVersion::redux, std::nullopt);

    ModelHub::setOfflineMode(true);
    const DownloadError offline = thrownBy<DownloadError>(
        [&] { AsrModels::download(redux, false, AsrModelVersion::redux, ParakeetEncoderPrecision::int8, {}, context); });
    EXPECT_EQ(offline.kind(), DownloadError::Kind::networkDisabled);
    // The operation names the vocabulary, which shows that the models came from the cache and the
    // refusal concerns this one file. Nothing was requested and no partial file is left behind.
    EXPECT_EQ(offline.operation(), "fetchFile(parakeet_vocab.json)");
    EXPECT_TRUE(hub.fileRequests().empty());
    EXPECT_FALSE(fs::exists(redux / "parakeet_vocab.json"));

    ModelHub::setOfflineMode(false);
    AsrModels::download(redux, false, AsrModelVersion::redux, ParakeetEncoderPrecision::int8, {}, context);
    const auto requests = hub.fileRequests();
    // Exactly one request means that the bundles on disk were not fetched again. The assertion is
    // fatal because the next line reads the first element.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/Quarnel/parakeet-redux-coreml/resolve/main/parakeet_vocab.json");
    EXPECT_EQ(readFile(redux / "parakeet_vocab.json"), "[\"a\",\"b\"]");
}

TEST_F(AsrModelsTest, OnlyTheFusedSetLooksForACtcHead) {
    ModelHub::setOfflineMode(true);  // the complete sets load from the cache alone
    writeSet(folder(AsrModelVersion::v2), AsrModelVersion::v2, 2);
    // The head lies right beside the v2 models. loadLocal would pick it up there, but load must
    // not.
    serve(folder(AsrModelVersion::v2), {"CtcHead.mlmodelc"});
    EXPECT_EQ(AsrModels::load(folder(AsrModelVersion::v2), std::nullopt, AsrModelVersion::v2,
                              ParakeetEncoderPrecision::int8, std::nullopt, {}, context)
                  .ctcHead,
              nullptr);
    // A null pointer could also follow a failed open, so the count shows that no attempt was made.
    EXPECT_EQ(registry.loadCount(folder(AsrModelVersion::v2) / "CtcHead.mlmodelc"), 0u);

    const fs::path fused = folder(AsrModelVersion::tdtCtc110m);
    writeSet(fused, AsrModelVersion::tdtCtc110m, 2);
    serve(fused, {"CtcHead.mlmodelc"});
    const ModelConfiguration given{ComputeUnits::cpuAndGPU, true};
    const AsrModels withHead =
        AsrModels::load(fused, given, AsrModelVersion::tdtCtc110m, ParakeetEncoderPrecision::int8, std::nullopt, {},
                        context);
    ASSERT_NE(withHead.ctcHead, nullptr);
    // The head takes its units from the given configuration but has the second field false,
    // although the caller passed true.
    EXPECT_EQ(withHead.ctcHead->configuration(), (ModelConfiguration{ComputeUnits::cpuAndGPU, false}));
    EXPECT_EQ(withHead.encoder, nullptr);
    EXPECT_EQ(withHead.preprocessor->configuration().computeUnits, ComputeUnits::cpuAndGPU);
    // Discards the lines of the successful load, so the warnings checked below come from the
    // second one.
    console.take();

    // A local head that cannot be opened gives way to the CTC repository, unavailable offline.
    registry.add(fused / "CtcHead.mlmodelc", [](const ModelConfiguration&) -> std::shared_ptr<platform::ml::Model> {
        // Replaces the working entry for the same path. The bundle is still on disk, so the head
        // is found and fails only on opening.
        throw std::runtime_error("damaged");
    });
    const AsrModels without = AsrModels::load(fused, given, AsrModelVersion::tdtCtc110m,
                                              ParakeetEncoderPrecision::int8, std::nullopt, {}, context);
    // The head is optional: when both sources fail, load still returns the other models and
    // reports the reasons as warnings.
    EXPECT_EQ(without.ctcHead, nullptr);
    const std::vector<std::string> lines = console.take();
    EXPECT_THAT(lines, ::testing::Contains("[WARN] [Coravox.AsrModels] CTC head model found but failed to load: " +
                                           (fused / "CtcHead.mlmodelc").string()));
    EXPECT_THAT(lines, ::testing::Contains(::testing::StartsWith(
                           "[WARN] [Coravox.AsrModels] CTC head model not available: ")));
}

TEST_F(AsrModelsTest, LoadNamesTheModelTheHubDidNotGive) {
    ModelHub::setOfflineMode(true);
    const fs::path ultra = folder(AsrModelVersion::ultra);
    writeSet(ultra, AsrModelVersion::ultra, 2);
    // The registry still knows this joint, but the cache is judged by what is on disk.
    fs::remove_all(ultra / "JointDecisionv3.mlmodelc");
    // Offline the hub reports what the cache lacks; the error reaches the caller unchanged.
    const DownloadError missing = thrownBy<DownloadError>(
        [&] { AsrModels::load(ultra, std::nullopt, AsrModelVersion::ultra, ParakeetEncoderPrecision::int8,
                              std::nullopt, {}, context); });
    // The caller sees a DownloadError, not an AsrModelsError, so code that handles load failures
    // has to expect both types.
    EXPECT_EQ(missing.kind(), DownloadError::Kind::modelMissing);
}

}  // namespace
}  // namespace coravox
