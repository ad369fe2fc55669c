/*
 * Checks the Parakeet language sets without real models or a real hub. A loopback hub serves tiny
 * files, and a registry of synthetic models counts how often each path is opened, so the tests can
 * tell which encoder and joint a call really used. Three small configurations cover two encoders,
 * an int8 one alone, and a plain encoder without a joint. The base URL and the offline mode are
 * set through static calls, so the fixture sets the URL before each test and resets both
 * afterwards.
 */
#include "engine/asr/manager/parakeet_language_models.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/hub/download/model_hub.h"
#include "engine/hub/models/model_registry.h"
#include "tests/support/loopback_model_hub.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;

using platform::ml::ComputeUnits;
using platform::ml::ModelConfiguration;
using testsupport::HubFile;
using testsupport::writeFile;

// The Japanese repository's names, so that the hub's own file set of it is covered.
struct TwoEncoders {
    static constexpr std::int64_t blankId = 3072;
    static constexpr Repo repo = Repo::parakeetJa;
    static constexpr std::string_view displayName = "Test Japanese";
    static constexpr std::string_view logCategory = "TestLanguage";
    static constexpr std::string_view preprocessorFile = "Preprocessor.mlmodelc";
    static constexpr std::string_view encoderFile = "Encoder.mlmodelc";
    static constexpr std::string_view decoderFile = "Decoderv2.mlmodelc";
    // Differs from "vocab.json", which lets the failure test tell the name in the error from the
    // file's real path.
    static constexpr std::string_view vocabularyFile = "ja_tokens.json";
    static constexpr std::optional<std::string_view> jointFile = "Jointerv2.mlmodelc";
    static constexpr bool hasInt8Encoder = true;
    static constexpr std::optional<std::string_view> fp32EncoderFile = "EncoderFp32.mlmodelc";
};
// The member declared here hides the base's one of the same name, so of<Int8Only>() sees no fp32
// file and everything else as in TwoEncoders.
struct Int8Only : TwoEncoders {
    static constexpr std::optional<std::string_view> fp32EncoderFile = std::nullopt;
};
// Still inherits the fp32 file name. With hasInt8Encoder false that name must have no effect,
// which the encoder table checks.
struct PlainNoJoint : TwoEncoders {
    static constexpr bool hasInt8Encoder = false;
    static constexpr std::optional<std::string_view> jointFile = std::nullopt;
};

// The order counts: loadCounts() and opened() work by index into this list, so expected lists must
// name the models in this order.
const std::vector<std::string> allModels{"Preprocessor.mlmodelc", "Encoder.mlmodelc", "EncoderFp32.mlmodelc",
                                         "Decoderv2.mlmodelc", "Jointerv2.mlmodelc"};

class ParakeetLanguageModelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ModelRegistry::setBaseURL(hub.baseURL());
        // Waits that go through this hook end at once. The context keeps only a pointer to the
        // function, so it has to be a member that lives as long as the context and not a local of
        // SetUp.
        sleep = [](std::chrono::nanoseconds, const std::stop_token&) {};
        context.sleep = &sleep;
        context.environment = fixedEnvironment({});
        for (const std::string& name : allModels) {
            // Models are registered by full path, the same path that loadCount() and
            // lastConfiguration() are asked about later. An empty callback will do, since no test
            // here runs a prediction.
            registry.add(folder / name, platform::ml::ModelDescription{}, [](const auto&, auto*, auto&) {});
        }
    }
    void TearDown() override {
        // Neither setting belongs to the fixture object, so a test that turned offline mode on
        // would otherwise pass it on to the next one.
        ModelRegistry::setBaseURL(std::nullopt);
        ModelHub::setOfflineMode(false);
    }
    void writeModels(const std::vector<std::string>& names) {
        for (const std::string& name : names) testsupport::SyntheticModelRegistry::writeBundle(folder, name);
    }
    void publish() {
        for (const std::string& name : allModels) {
            // One small file inside the bundle's directory is enough for the bundle to be listed
            // and fetched.
            hub.addFile("Quarnel/parakeet-0.6b-ja-coreml", "main", HubFile::of(name + "/coremldata.bin", "data"));
        }
        hub.addFile("Quarnel/parakeet-0.6b-ja-coreml", "main", HubFile::of("ja_tokens.json", R"(["a"])"));
    }
    std::vector<std::size_t> loadCounts() const {
        std::vector<std::size_t> counts;
        for (const std::string& name : allModels) counts.push_back(registry.loadCount(folder / name));
        return counts;
    }
    // The models opened since `before` was taken.
    std::vector<std::string> opened(const std::vector<std::size_t>& before = {}) const {
        const std::vector<std::size_t> now = loadCounts();
        std::vector<std::string> names;
        for (std::size_t i = 0; i < allModels.size(); ++i) {
            // An empty `before` compares with 0 and so lists whatever was opened since the fixture
            // was made. Otherwise only a rise counts: a model going from 1 to 2 is listed, one
            // staying at 1 is not.
            if (now[i] > (before.empty() ? 0 : before[i])) names.push_back(allModels[i]);
        }
        return names;
    }

    testsupport::LoopbackModelHub hub;
    testsupport::TempDir temp;
    // Built from temp, so it must stay declared after it; members are initialised in declaration
    // order.
    const fs::path folder = temp.path() / "models" / "parakeet-ja";
    testsupport::SyntheticModelRegistry registry;
    ModelHub::Sleep sleep;
    ModelHub::TransferContext context;
};

TEST(ParakeetLanguageEncoderTest, ChoiceAndLabel) {
    struct Row {
        ParakeetLanguageModelDescription description;
        bool useInt8;
        std::string file;
        std::string label;
    };
    // The third row asks for fp32 where none is named: the file falls back to the only encoder
    // while the label stays "fp32". In the last two rows the flag changes nothing.
    const Row rows[] = {
        {ParakeetLanguageModelDescription::of<TwoEncoders>(), true, "Encoder.mlmodelc", "int8"},
        {ParakeetLanguageModelDescription::of<TwoEncoders>(), false, "EncoderFp32.mlmodelc", "fp32"},
        {ParakeetLanguageModelDescription::of<Int8Only>(), false, "Encoder.mlmodelc", "fp32"},
        {ParakeetLanguageModelDescription::of<PlainNoJoint>(), true, "Encoder.mlmodelc", "default"},
        {ParakeetLanguageModelDescription::of<PlainNoJoint>(), false, "Encoder.mlmodelc", "default"},
    };
    for (const Row& row : rows) {
        const auto choice = row.description.encoder(row.useInt8);
        EXPECT_EQ(choice.file, row.file);
        EXPECT_EQ(choice.label, row.label);
    }
}

TEST_F(ParakeetLanguageModelsTest, LoadTakesTheChosenEncoderAndAnyJoint) {
    ModelHub::setOfflineMode(true);  // served from the cache alone
    writeModels(allModels);
    // Only a canonical decimal key is a token id: "+1" (which would give 1 a second spelling) and
    // "x" are no ids.
    writeFile(folder / "ja_tokens.json", R"({"0":"a","2":"b","+1":"c","x":"d"})");
    const ModelConfiguration given{ComputeUnits::cpuAndGPU, false};

    const auto fp32 = ParakeetLanguageModels<TwoEncoders>::load(folder, false, given, {}, context);
    // The int8 bundle is on disk too, yet it is missing from this list: load() opens the chosen
    // encoder only.
    EXPECT_EQ(opened(), (std::vector<std::string>{"Preprocessor.mlmodelc", "EncoderFp32.mlmodelc",
                                                  "Decoderv2.mlmodelc", "Jointerv2.mlmodelc"}));
    ASSERT_NE(fp32.joint, nullptr);
    EXPECT_EQ(fp32.encoder->configuration().computeUnits, ComputeUnits::cpuAndGPU);
    EXPECT_EQ(fp32.configuration, given);
    // The gap at 1 stays, since ids are taken from the keys and not renumbered.
    EXPECT_EQ(fp32.vocabulary, (TokenVocabulary{{0, "a"}, {2, "b"}}));
    EXPECT_EQ(fp32.blankId, 3072);

    const auto plain = ParakeetLanguageModels<PlainNoJoint>::load(folder, false, std::nullopt, {}, context);
    // The joint's bundle is in the folder, so the null pointer comes from the configuration and
    // not from a missing file.
    EXPECT_EQ(plain.joint, nullptr);
    // Counts add up over the test. The first load left this encoder at 0 and the plain one brings
    // it to 1, while the joint stays at the 1 it got from the first load.
    EXPECT_EQ(registry.loadCount(folder / "Encoder.mlmodelc"), 1u);
    EXPECT_EQ(registry.loadCount(folder / "Jointerv2.mlmodelc"), 1u);
    EXPECT_EQ(plain.configuration, AsrModels::defaultConfiguration());
}

TEST_F(ParakeetLanguageModelsTest, VocabularyFailuresUseTheConventionalName) {
    ModelHub::setOfflineMode(true);
    writeModels(allModels);
    // The lambda is called on the spot so that the caught error can be kept in a const and
    // examined outside the handler. Should the load succeed, the logic_error ends the test as
    // failed.
    const AsrModelsError missing = [&] {
        try {
            ParakeetLanguageModels<TwoEncoders>::load(folder, true, std::nullopt, {}, context);
        } catch (const AsrModelsError& error) {
            return error;
        }
        throw std::logic_error("loaded without a vocabulary");
    }();
    EXPECT_EQ(missing.kind(), AsrModelsError::Kind::modelNotFound);
    EXPECT_EQ(missing.fileName(), "vocab.json");
    // The location has the file's real name, so the path still leads to the right place although
    // fileName() is the conventional one.
    EXPECT_EQ(missing.location(), folder / "ja_tokens.json");

    // Text that is no JSON, JSON that is neither array nor dictionary, and an array with an item
    // that is no string: all three end in the same message.
    for (const char* content : {"not json at all", "7", R"(["a",2])"}) {
        SCOPED_TRACE(content);
        writeFile(folder / "ja_tokens.json", content);
        try {
            ParakeetLanguageModels<TwoEncoders>::load(folder, true, std::nullopt, {}, context);
            // ADD_FAILURE does not return, so the remaining contents are still tried.
            ADD_FAILURE() << "loaded";
        } catch (const AsrModelsError& error) {
            EXPECT_STREQ(error.what(),
                         "Failed to load ASR models: Failed to parse vocab.json - expected array or dictionary format");
        }
    }
}

TEST_F(ParakeetLanguageModelsTest, PresenceAcceptsEitherEncoderAndNeedsTheVocabulary) {
    struct Row {
        const char* name;
        std::vector<std::string> models;
        bool vocabulary;
        bool twoEncoders;
        bool int8Only;
    };
    // A folder with only the fp32 encoder suits TwoEncoders but not Int8Only, which has no second
    // name to accept.
    const Row rows[] = {
        {"everything", allModels, true, true, true},
        {"only the fp32 encoder",
         {"Preprocessor.mlmodelc", "EncoderFp32.mlmodelc", "Decoderv2.mlmodelc", "Jointerv2.mlmodelc"}, true, true,
         false},
        {"no vocabulary", allModels, false, false, false},
        {"no joint", {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoderv2.mlmodelc"}, true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the previous row's bundles, which would otherwise fill the gaps this row is
        // about.
        fs::remove_all(folder);
        writeModels(row.models);
        if (row.vocabulary) writeFile(folder / "ja_tokens.json", "[]");
        EXPECT_EQ(ParakeetLanguageModels<TwoEncoders>::modelsExist(folder), row.twoEncoders);
        EXPECT_EQ(ParakeetLanguageModels<Int8Only>::modelsExist(folder), row.int8Only);
    }
    // Relies on the folder the last row left behind, which has no joint. Keep "no joint" as the
    // last row, or this no longer shows that a configuration without a joint does without one.
    EXPECT_TRUE(ParakeetLanguageModels<PlainNoJoint>::modelsExist(folder));
    EXPECT_EQ(ParakeetLanguageModels<TwoEncoders>::defaultCacheDirectory().filename(), "parakeet-ja");
}

TEST_F(ParakeetLanguageModelsTest, DownloadAsksForTheChosenEncodersInOneCall) {
    publish();
    struct Row {
        const char* name;
        bool useInt8;
        bool both;
        std::vector<std::string> opened;
    };
    const Row rows[] = {
        {"int8 only", true, false,
         {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoderv2.mlmodelc", "Jointerv2.mlmodelc"}},
        {"both encoders", false, true, allModels},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Without this the second row would start from the files of the first.
        fs::remove_all(folder);
        const std::vector<std::size_t> before = loadCounts();
        EXPECT_EQ(ParakeetLanguageModels<TwoEncoders>::download(folder, row.useInt8, row.both, false, {}, context),
                  folder);
        // download() itself opens the models it asked for, so the load counts show which encoders
        // were requested.
        EXPECT_EQ(opened(before), row.opened);
        // download() takes no model configuration, so this is the one it opens models with by
        // itself.
        EXPECT_EQ(registry.lastConfiguration(folder / "Decoderv2.mlmodelc"),
                  (ModelConfiguration{ComputeUnits::cpuAndNeuralEngine, true}));
    }

    // A complete folder is left alone; force removes it first.
    const std::size_t requests = hub.fileRequests().size();
    // A marker that belongs to no model: it survives as long as the folder is not removed. The
    // last row above fetched both encoders, so the folder is already complete for the int8 request
    // that follows.
    writeFile(folder / "stale.txt", "old");
    ParakeetLanguageModels<TwoEncoders>::download(folder, true, false, false, {}, context);
    EXPECT_EQ(hub.fileRequests().size(), requests);
    EXPECT_TRUE(fs::exists(folder / "stale.txt"));
    const auto models = ParakeetLanguageModels<TwoEncoders>::downloadAndLoad(folder, true, std::nullopt, {}, context);
    // The published vocabulary is an array, where the position is the id: "a" at index 0 becomes
    // {0, "a"}.
    EXPECT_EQ(models.vocabulary, (TokenVocabulary{{0, "a"}}));
    ParakeetLanguageModels<TwoEncoders>::download(folder, true, false, true, {}, context);
    EXPECT_FALSE(fs::exists(folder / "stale.txt"));
    EXPECT_GT(hub.fileRequests().size(), requests);
}

}  // namespace
}  // namespace coravox
