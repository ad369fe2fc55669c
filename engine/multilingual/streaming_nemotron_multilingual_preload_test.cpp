/*
 * Runs preloadShared on model folders written under a temporary directory and checks the resulting
 * set, the log lines and the errors. The fixture stands in for the machine: it fixes the system
 * capabilities, lets a synthetic registry count compiles and loads, and taps the manager's log
 * category. A test describes a folder as a Variant, builds it with folder(), preloads it and reads
 * the set or the recorded lines. Tests that loop over cases clear the recorder before each preload
 * when they read its lines, because it gathers them for the whole test.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/system/system_info.h"
#include "engine/multilingual/multilingual_loading_lines.h"
#include "engine/multilingual/streaming_nemotron_multilingual_asr_manager.h"
#include "engine/multilingual/testing/multilingual_model_folders.h"
#include "platform/log/capture_log_sink.h"
#include "platform/ml/ml_error.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox::preloadtest {
namespace {

namespace fs = std::filesystem;
using multilingualtest::ModelFolder;
using multilingualtest::ModelForm;
using multilingualtest::Variant;
using Level = AppLogger::Level;
using platform::ml::ComputeUnits;
using platform::ml::ModelConfiguration;
using Manager = StreamingNemotronMultilingualAsrManager;

constexpr ModelForm kBundle = ModelForm::bundle;

// The default gives a machine on which the preload goes ahead and encoder states are honoured;
// pass false for an older macOS release.
SystemInfo::Capabilities appleSilicon(bool macOS15 = true) {
    return SystemInfo::Capabilities{.isAppleSilicon = true, .isIntelMac = false, .macOS15OrLater = macOS15};
}

// Replaces only the list of models; the other fields keep the defaults of Variant.
Variant withModels(std::map<std::string, ModelForm, std::less<>> models) {
    Variant variant;
    variant.models = std::move(models);
    return variant;
}

// Looks for a part of a line, so a test can name just the words that matter. Checks on exact text
// or order compare the whole list instead.
bool mentions(const std::vector<std::string>& lines, std::string_view text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

class PreloadTest : public ::testing::Test {
protected:
    std::unique_ptr<ModelFolder> folder(std::string name, Variant variant) {
        return std::make_unique<ModelFolder>(registry, temp.path(), std::move(name), std::move(variant));
    }
    std::vector<std::string> info() const { return recorder.messages(Level::info); }

    // Members are destroyed in reverse order, so the directory outlives the registry, the
    // capabilities and the log taps declared after it.
    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
    // Without this the preload would refuse to run on a test machine that is not Apple Silicon.
    SystemInfo::ScopedCapabilities machine{appleSilicon()};
    platform::ScopedLogCapture quiet;
    // The name must match the category preloadShared gives its logger, or no lines would be
    // recorded.
    ScopedAppLogTap recorder{"NemotronMultilingualStreaming"};
};

TEST_F(PreloadTest, APreloadedSetHoldsTheFolderAndSharesItWithEveryCopy) {
    Variant variant = withModels({{"encoder", kBundle}, {"decoder", kBundle}, {"joint", kBundle},
                                  {"decoder_joint", kBundle}});
    const auto variantFolder = folder("latin-160ms", variant);
    // Differs from the preload's default in both fields, so the checks below cannot pass by
    // falling back to it.
    const ModelConfiguration chosen{ComputeUnits::cpuAndGPU, false};

    const SharedNemotronMultilingualModels shared = Manager::preloadShared(variantFolder->path(), chosen);
    const SharedNemotronMultilingualModels copy = shared;

    EXPECT_EQ(shared.config(), variant.config);
    EXPECT_EQ(shared.mlConfiguration(), chosen);
    EXPECT_EQ(shared.encoder()->configuration(), chosen);
    // These compare pointers: a copy of the set refers to the same encoder and tokenizer and loads
    // nothing again.
    EXPECT_EQ(copy.encoder(), shared.encoder());
    EXPECT_EQ(copy.tokenizer(), shared.tokenizer());
    ASSERT_TRUE(shared.decoder() && shared.joint() && shared.decoderJoint());
    EXPECT_FALSE(shared.encoderIsStateful());
    // The text and the language come out separately, so this covers both the tokenizer file and
    // the language-tag ids that the preload passes on from the config.
    const auto decoded = shared.tokenizer()->decode({1, 4, 5});
    EXPECT_EQ(decoded.text, "guten tag");
    EXPECT_EQ(decoded.detectedLanguage, "de");

    const std::string path = variantFolder->path().string();
    // The whole list is compared, so an extra line or another order fails too. The encoder is
    // missing from it because its loader logs nothing, and the lean line because both bare models
    // are there.
    EXPECT_EQ(info(), (std::vector<std::string>{
                          "Preloading shared Nemotron multilingual models from " + path + "...",
                          "Loaded multilingual config: 160ms chunks, vocab=12, 128 prompts",
                          "Loaded shared decoder.mlmodelc",
                          "Loaded shared joint.mlmodelc",
                          "Loaded shared decoder_joint.mlmodelc",
                          "Shared models preload complete \u2014 ready for N consumers",
                      }));
}

TEST_F(PreloadTest, WithoutAConfigurationTheModelsRunOnCpuAndNeuralEngineWithLowPrecisionAccumulation) {
    // The default variant already ships a fused decoder_joint, which is why its pointer can be
    // used below without a check.
    const auto variantFolder = folder("v", Variant{});
    const auto shared = Manager::preloadShared(variantFolder->path());
    const ModelConfiguration expected{ComputeUnits::cpuAndNeuralEngine, true};
    EXPECT_EQ(shared.mlConfiguration(), expected);
    EXPECT_EQ(shared.decoderJoint()->configuration(), expected);
}

// The first fused step decoder present wins; the later ones are damaged here, so even opening
// them would fail the preload.
TEST_F(PreloadTest, TheFirstFusedStepDecoderPresentWinsWithoutLookingAtTheOthers) {
    struct Case {
        std::string name;
        std::map<std::string, ModelForm, std::less<>> models;
        std::string loadedLine;
        // Which of the three pointers must be set. Each case has exactly one true, as the preload
        // keeps at most one fused step decoder.
        bool argmax, noEncProj, merged;
    };
    const std::vector<Case> cases{
        {"argmax",
         {{"encoder", kBundle}, {"decoder_joint_argmax", kBundle}, {"decoder_joint_noencproj", ModelForm::damaged},
          {"decoder_joint", ModelForm::damaged}},
         "Loaded shared decoder_joint_argmax.mlmodelc", true, false, false},
        {"noencproj",
         {{"encoder", kBundle}, {"decoder_joint_noencproj", kBundle}, {"decoder_joint", ModelForm::damaged}},
         "Loaded shared decoder_joint_noencproj.mlmodelc", false, true, false},
        {"merged", {{"encoder", kBundle}, {"decoder_joint", kBundle}}, "Loaded shared decoder_joint.mlmodelc", false,
         false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lines from the round before would push the count below past 1.
        recorder.clear();
        const auto variantFolder = folder(c.name, withModels(c.models));
        const auto shared = Manager::preloadShared(variantFolder->path());
        EXPECT_EQ(shared.decoderJointArgmax() != nullptr, c.argmax);
        EXPECT_EQ(shared.decoderJointNoEncProj() != nullptr, c.noEncProj);
        EXPECT_EQ(shared.decoderJoint() != nullptr, c.merged);
        const auto lines = info();
        // The prefix fits all three fused names, so a count of 1 says that just one of them was
        // loaded. The bare "decoder.mlmodelc" would not match it.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) { return line.starts_with("Loaded shared decoder_joint"); }),
                  1);
        EXPECT_TRUE(mentions(lines, c.loadedLine));
        // The fused model alone carries decoding.
        EXPECT_TRUE(mentions(lines, "Lean B1 ship: bare decoder/joint omitted; using fused decode path only."));
    }
}

TEST_F(PreloadTest, TheLeanLineAppearsOnlyWhenNoBareModelShips) {
    // The middle case is the telling one: the fused model does the decoding, but a lone bare
    // decoder is enough to suppress the line.
    for (const auto& [models, lean] : std::vector<std::pair<std::map<std::string, ModelForm, std::less<>>, bool>>{
             {{{"encoder", kBundle}, {"decoder_joint", kBundle}}, true},
             {{{"encoder", kBundle}, {"decoder_joint", kBundle}, {"decoder", kBundle}}, false},
             {{{"encoder", kBundle}, {"decoder", kBundle}, {"joint", kBundle}}, false},
         }) {
        recorder.clear();
        const auto variantFolder = folder("lean" + std::to_string(models.size()) + (lean ? "y" : "n"), withModels(models));
        Manager::preloadShared(variantFolder->path());
        EXPECT_EQ(mentions(info(), "Lean B1 ship"), lean) << models.size();
    }
}

TEST_F(PreloadTest, AFolderWithoutAUsableSetFailsWithItsMessage) {
    struct Case {
        std::string name;
        Variant variant;
        // A "{}" in the text marks where the folder's path belongs, as the path is known only once
        // the folder exists.
        std::string message;  // after the folder's path
    };
    Variant noMetadata;
    noMetadata.writeMetadata = false;
    // The cases fail at successive checks of the preload. The last one ships a fused decoder_joint
    // on purpose: without it, the folder would already be refused for having no decode path.
    const std::vector<Case> cases{
        {"no-metadata", noMetadata, "metadata.json not found at {}/metadata.json."},
        {"no-encoder", withModels({{"decoder_joint", kBundle}}),
         "Neither encoder.mlmodelc nor encoder.mlpackage found in {}"},
        {"decoder-only", withModels({{"encoder", kBundle}, {"decoder", kBundle}}),
         "No decode path in {}: provide a fused decoder_joint (B1/B3) or both bare decoder.mlmodelc + joint.mlmodelc."},
        {"batched-without-joint",
         withModels({{"encoder", kBundle}, {"decoder_joint", kBundle}, {"decoder", kBundle},
                     {"joint_noencproj_batched", kBundle}}),
         "Smart-spec asset joint_noencproj_batched present but bare decoder/joint missing \u2014 K=4 needs both. "
         "Either add them or remove the smart-spec asset."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto variantFolder = folder(c.name, c.variant);
        std::string expected = c.message;
        // Only the first "{}" is filled in, and each text has at most one. The batched message has
        // none and is compared as written.
        if (const auto at = expected.find("{}"); at != std::string::npos) {
            expected.replace(at, 2, variantFolder->path().string());
        }
        const auto error = testsupport::thrownBy<ASRError>([&] { Manager::preloadShared(variantFolder->path()); });
        EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed);
        EXPECT_EQ(error.message(), expected);
        // message() holds the bare text, while what() puts a prefix for the kind of error in front
        // of it.
        EXPECT_EQ(std::string(error.what()), "ASR processing failed: " + expected);
    }
}

TEST_F(PreloadTest, ADamagedOptionalModelFailsThePreload) {
    // The fused decoder could do the work without the bare joint, yet the preload fails: a model
    // that is present must load. The platform's own error type comes through, not wrapped in an
    // ASRError.
    const auto variantFolder =
        folder("damaged", withModels({{"encoder", kBundle}, {"decoder_joint", kBundle}, {"joint", ModelForm::damaged}}));
    EXPECT_THROW(Manager::preloadShared(variantFolder->path()), platform::ml::MLError);
}

TEST_F(PreloadTest, PackagesAreCompiledOnEveryPreloadAndNeverCachedInTheFolder) {
    // The encoder goes through the required loader and the decoder through the optional one, so
    // both compile paths are covered. The joint is a ready bundle and completes the bare pair.
    const auto variantFolder = folder("packages", withModels({{"encoder", ModelForm::package},
                                                              {"decoder", ModelForm::package},
                                                              {"joint", kBundle}}));
    for (std::size_t round = 1; round <= 2; ++round) {
        recorder.clear();
        const auto shared = Manager::preloadShared(variantFolder->path());
        ASSERT_TRUE(shared.encoder() && shared.decoder() && shared.joint());
        // The registry counts across both rounds, so the expected totals are 1 and then 2. A
        // compiled copy reused in the second round would leave the count at 1.
        EXPECT_EQ(registry.compileCount(variantFolder->package("encoder")), round);
        EXPECT_EQ(registry.compileCount(variantFolder->package("decoder")), round);
        EXPECT_EQ(registry.loadCount(variantFolder->compiledLocation("encoder")), round);
        EXPECT_TRUE(mentions(info(), "Compiled + loaded shared decoder.mlpackage"));
        // The required loader logs nothing, so the encoder's compile shows in the registry's count
        // and not in the log.
        EXPECT_FALSE(mentions(info(), "encoder.mlpackage"));
        // A bundle written here would be preferred by the next preload and would end the fresh
        // compiles.
        EXPECT_FALSE(fs::exists(variantFolder->bundle("encoder")));
        EXPECT_FALSE(fs::exists(variantFolder->bundle("decoder")));
    }
}

TEST_F(PreloadTest, TheBatchedJointAloneTakesTheComputeUnitsOfItsVariable) {
    struct Case {
        std::optional<std::string> value;
        ComputeUnits batched;
        std::optional<std::string> infoLine;
        std::optional<std::string> warning;
    };
    const ComputeUnits base = ComputeUnits::cpuAndNeuralEngine;
    // "cpu_and_ne" leads to the same units as the base, so only its info line tells it from the
    // unset case. "gpu" also ends on the base units, but with a warning.
    const std::vector<Case> cases{
        {std::nullopt, base, std::nullopt, std::nullopt},
        {"cpu_only", ComputeUnits::cpuOnly, "CORAVOX_JOINT_BATCHED_CU=CPU_ONLY \u2192 MLComputeUnits.cpuOnly", std::nullopt},
        {"Cpu_Only", ComputeUnits::cpuOnly, "CORAVOX_JOINT_BATCHED_CU=CPU_ONLY \u2192 MLComputeUnits.cpuOnly", std::nullopt},
        {"cpu", ComputeUnits::cpuOnly, "CORAVOX_JOINT_BATCHED_CU=CPU \u2192 MLComputeUnits.cpuOnly", std::nullopt},
        {"cpu_and_gpu", ComputeUnits::cpuAndGPU, "CORAVOX_JOINT_BATCHED_CU=CPU_AND_GPU \u2192 MLComputeUnits.cpuAndGPU",
         std::nullopt},
        {"all", ComputeUnits::all, "CORAVOX_JOINT_BATCHED_CU=ALL \u2192 MLComputeUnits.all", std::nullopt},
        {"cpu_and_ne", ComputeUnits::cpuAndNeuralEngine,
         "CORAVOX_JOINT_BATCHED_CU=CPU_AND_NE \u2192 MLComputeUnits.cpuAndNeuralEngine", std::nullopt},
        {"gpu", base, std::nullopt, "Unknown value for CORAVOX_JOINT_BATCHED_CU: GPU; ignoring"},
    };
    // The bare decoder and joint are required here, since the preload refuses a batched joint
    // without both.
    const auto variantFolder = folder("batched", withModels({{"encoder", kBundle}, {"decoder", kBundle},
                                                             {"joint", kBundle}, {"joint_noencproj_batched", kBundle}}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("unset"));
        recorder.clear();
        std::map<std::string, std::string, std::less<>> variables;
        // In the first case the map stays empty, so the lookup finds no variable at all, which is
        // the path that logs nothing.
        if (c.value) variables.emplace("CORAVOX_JOINT_BATCHED_CU", *c.value);
        const auto shared = Manager::preloadShared(variantFolder->path(), std::nullopt, fixedEnvironment(variables));
        EXPECT_EQ(shared.jointNoEncProjBatched()->configuration().computeUnits, c.batched);
        // The override swaps the units and keeps the rest of the base configuration, so this flag
        // stays true in each case, even for cpuOnly.
        EXPECT_TRUE(shared.jointNoEncProjBatched()->configuration().allowLowPrecisionAccumulationOnGPU);
        // The variable must not spill over to the other models, nor to the configuration that the
        // set reports.
        for (const auto& model : {shared.encoder(), shared.decoder(), shared.joint()}) {
            EXPECT_EQ(model->configuration().computeUnits, base);
        }
        EXPECT_EQ(shared.mlConfiguration().computeUnits, base);
        const auto infoLines = info();
        // The "=" occurs only in the line for an accepted value. The warning writes the name with
        // a colon and goes to another level.
        const bool anyUnitsLine = mentions(infoLines, "CORAVOX_JOINT_BATCHED_CU=");
        EXPECT_EQ(anyUnitsLine, c.infoLine.has_value());
        if (c.infoLine) {
            EXPECT_TRUE(mentions(infoLines, *c.infoLine));
        }
        const auto warnings = recorder.messages(Level::warning);
        // Comparing the full list also catches a warning in the cases that expect none.
        EXPECT_EQ(warnings, c.warning ? std::vector<std::string>{*c.warning} : std::vector<std::string>{});
    }
}

TEST_F(PreloadTest, AnEncoderWithStatesIsStatefulOnlyFromMacOS15) {
    Variant variant;
    variant.statefulEncoder = true;
    const auto variantFolder = folder("stateful", variant);
    // One folder serves both rounds, so the difference in the result can only come from the
    // reported release.
    for (const bool macOS15 : {true, false}) {
        SCOPED_TRACE(macOS15);
        recorder.clear();
        // Overrides the fixture's capabilities for this round only. It has to exist before the
        // preload, which reads them during the call.
        SystemInfo::ScopedCapabilities release(appleSilicon(macOS15));
        const auto shared = Manager::preloadShared(variantFolder->path());
        EXPECT_EQ(shared.encoderIsStateful(), macOS15);
        // The line must follow the flag: on the older release the states are still in the model,
        // but the log says nothing of them.
        EXPECT_EQ(mentions(info(), "Encoder has MLState \u2014 per-stream state will be allocated on consumer init"),
                  macOS15);
    }
}

}  // namespace
}  // namespace coravox::preloadtest
