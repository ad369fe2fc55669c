/*
 * Checks how load, compile and format queries fail when no backend is registered, and how they
 * succeed while a SyntheticModelRegistry is in scope. The registry's lifetime is the switch: tests
 * open a block around it and query again after the block to see the backend gone. The last test
 * covers the raw values and defaults of the configuration that loads carry.
 */
#include "platform/ml/model_loader.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/ml/ml_error.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"

namespace platform::ml {
namespace {

using testsupport::SyntheticModelRegistry;

// Turns the MLError of a failed load into its kind, and its text if asked, so that tests can
// compare both. Other exception types pass through to the test framework.
MLError::Kind loadFailure(const std::filesystem::path& location, std::string* message = nullptr) {
    try {
        loadModel(location, {});
    } catch (const MLError& error) {
        if (message) *message = error.what();
        return error.kind();
    }
    // An unexpected success is recorded here, and the kind returned after it is one that no caller
    // in these tests expects, so their comparison fails too.
    ADD_FAILURE() << "loaded " << location;
    return MLError::Kind::invalidArray;
}

TEST(ModelLoaderTest, ACompiledBundleCannotRunOnThisSystem) {
    testsupport::TempDir dir;
    // This bundle is on disk, which is what separates unsupportedModel here from modelNotFound for
    // the missing one below.
    const auto bundle = SyntheticModelRegistry::writeBundle(dir.path(), "Encoder.mlmodelc");
    std::string message;
    EXPECT_EQ(loadFailure(bundle, &message), MLError::Kind::unsupportedModel);
    EXPECT_NE(message.find(bundle.string()), std::string::npos);
    EXPECT_NE(message.find("cannot run on Linux"), std::string::npos);
    EXPECT_EQ(loadFailure(dir.path() / "Missing.mlmodelc"), MLError::Kind::modelNotFound);
}

TEST(ModelLoaderTest, TheFormatOfAFamilyIsAskedBeforeAnythingLoads) {
    EXPECT_EQ(modelFormatOf("Encoder.mlmodelc"), ModelFormat::compiledBundle);
    // The trailing slash leaves the path without a file name, so the extension has to come from
    // the parent path.
    EXPECT_EQ(modelFormatOf("sub/Encoder.mlmodelc/"), ModelFormat::compiledBundle);
    EXPECT_EQ(modelFormatOf("Model.mlpackage"), ModelFormat::package);
    EXPECT_EQ(modelFormatOf("vocab.json"), std::nullopt);
    // The last component decides: a file inside a bundle has the extension ".bin" and is no model
    // itself.
    EXPECT_EQ(modelFormatOf("Encoder.mlmodelc/coremldata.bin"), std::nullopt);

    // Nothing of this system's own opens either format.
    EXPECT_FALSE(canOpenFormat(ModelFormat::compiledBundle));
    EXPECT_FALSE(canOpenFormat(ModelFormat::package));
    {
        // The answer turns true inside this block and false again after it, which shows that the
        // registration ends with the registry object.
        SyntheticModelRegistry registry;
        EXPECT_TRUE(canOpenFormat(ModelFormat::compiledBundle));
    }
    EXPECT_FALSE(canOpenFormat(ModelFormat::compiledBundle));
}

TEST(ModelLoaderTest, PackagesCannotBeCompiledOnThisSystem) {
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir.path() / "Model.mlpackage");
    try {
        compileModel(dir.path() / "Model.mlpackage");
        ADD_FAILURE() << "compiled";
    } catch (const MLError& error) {
        EXPECT_EQ(error.kind(), MLError::Kind::unsupportedModel);
    }
    // This package was never created, so compileModel takes its not-found branch.
    EXPECT_THROW(compileModel(dir.path() / "Other.mlpackage"), MLError);
}

TEST(ModelLoaderTest, RegisteredSyntheticModelsLoadWithTheGivenConfiguration) {
    testsupport::TempDir dir;
    // The path is not on disk, as the modelNotFound at the end confirms. The load works because
    // backends are asked before the disk is looked at.
    const auto location = dir.path() / "Joint.mlmodelc";
    {
        SyntheticModelRegistry registry;
        registry.add(location, [](const ModelConfiguration& configuration) -> std::shared_ptr<Model> {
            return testsupport::makeAffineModel(1, 0, {1}, configuration);
        });
        registry.addPackage(dir.path() / "Joint.mlpackage", location);

        const ModelConfiguration configuration{ComputeUnits::cpuAndNeuralEngine, true};
        // Loaded with a trailing slash but counted below under the plain path: the backend has to
        // treat both spellings as one bundle.
        auto model = loadModel(location.string() + "/", configuration);
        EXPECT_EQ(model->configuration(), configuration);
        EXPECT_EQ(registry.loadCount(location), 1u);
        EXPECT_EQ(registry.lastConfiguration(location), configuration);
        EXPECT_EQ(compileModel(dir.path() / "Joint.mlpackage"), location);
        EXPECT_EQ(registry.compileCount(dir.path() / "Joint.mlpackage"), 1u);
    }
    // Gone with the registry.
    EXPECT_EQ(loadFailure(location), MLError::Kind::modelNotFound);
}

// Two functions are registered under one path, and the configuration's functionName picks between
// them.
TEST(ModelLoaderTest, FunctionsOfOneBundleLoadApartAndShareTheirStates) {
    testsupport::TempDir dir;
    const auto location = dir.path() / "pocket_state.mlmodelc";
    SyntheticModelRegistry registry;
    for (const char* function : {"prefill", "generate"}) {
        registry.addFunction(location, function, [](const ModelConfiguration& configuration) -> std::shared_ptr<Model> {
            return testsupport::makeAccumulatorModel({1}, configuration);
        });
    }
    ModelConfiguration prefill{.computeUnits = ComputeUnits::cpuAndNeuralEngine, .functionName = "prefill"};
    // Copying first keeps the compute units equal, so the function name is the one difference
    // between the two configurations.
    ModelConfiguration generate = prefill;
    generate.functionName = "generate";
    auto first = loadModel(location, prefill);
    auto second = loadModel(location, generate);
    EXPECT_EQ(registry.loadCount(location, "prefill"), 1u);
    EXPECT_EQ(registry.lastConfiguration(location, "generate"), generate);
    // Loads of named functions are not counted under the bundle's unnamed entry.
    EXPECT_EQ(registry.loadCount(location), 0u);
    // No default function was registered, nor a third one.
    EXPECT_EQ(loadFailure(location), MLError::Kind::modelNotFound);
    ModelConfiguration other = prefill;
    other.functionName = "decode";
    EXPECT_THROW(loadModel(location, other), MLError);

    // A state made by one function carries over to the other.
    auto state = second->makeState();
    MultiArray x({1}, MultiArrayDataType::float32);
    x.setValue(0, 2);
    // Adds 2 to the shared state through "prefill"; the next call adds 2 more through "generate"
    // and reads 4. Separate states would give 2.
    first->prediction(DictionaryFeatureProvider({{"x", x}}), *state);
    auto total = second->prediction(DictionaryFeatureProvider({{"x", x}}), *state);
    EXPECT_EQ(total->featureValue("total")->multiArrayValue()->value(0), 4);
    // A model of the same shape from elsewhere still refuses it.
    EXPECT_THROW(testsupport::makeAccumulatorModel({1})->prediction(DictionaryFeatureProvider({{"x", x}}), *state),
                 MLError);
}

TEST(ModelConfigurationTest, ComputeUnitsRawValues) {
    // Converts 0 to 3 to the enum and back. The neighbours 4 and -1 must give no value, so the
    // accepted range is closed at both ends.
    for (int raw = 0; raw <= 3; ++raw) EXPECT_EQ(rawValue(*computeUnitsFromRaw(raw)), raw);
    EXPECT_EQ(rawValue(ComputeUnits::cpuAndNeuralEngine), 3);
    EXPECT_FALSE(computeUnitsFromRaw(4));
    EXPECT_FALSE(computeUnitsFromRaw(-1));
    const ModelConfiguration defaults;
    EXPECT_EQ(defaults.computeUnits, ComputeUnits::all);
    EXPECT_FALSE(defaults.allowLowPrecisionAccumulationOnGPU);
    EXPECT_FALSE(defaults.functionName);
}

}  // namespace
}  // namespace platform::ml
