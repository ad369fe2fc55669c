/*
 * Checks the default configuration and the composition of the models folder, with and without a
 * data folder. The path tests change process-wide environment variables, so they go through a
 * guard that puts the old values back.
 */
#include "engine/foundation/ml/ml_model_configuration_utils.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace coravox {
namespace {

// Sets a variable, or removes it when the value is null, until the end of the scope. A variable
// that was unset before is unset again, not left empty.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        // Copied into a string, because the text getenv points to may change once setenv runs.
        if (const char* old = std::getenv(name)) previous_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnvironment() {
        if (previous_) setenv(name_, previous_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; the string literals used here
    // do.
    const char* name_;
    std::optional<std::string> previous_;
};

TEST(MLModelConfigurationUtilsTest, DefaultConfigurationAllowsLowPrecision) {
    for (auto units : {platform::ml::ComputeUnits::cpuOnly, platform::ml::ComputeUnits::cpuAndNeuralEngine}) {
        const auto configuration = MLModelConfigurationUtils::defaultConfiguration(units);
        EXPECT_EQ(configuration.computeUnits, units);
        EXPECT_TRUE(configuration.allowLowPrecisionAccumulationOnGPU);
    }
}

TEST(MLModelConfigurationUtilsTest, ModelsDirectoryUnderApplicationSupport) {
    {
        // The inner block restores the variable before the next guard saves it.
        ScopedEnvironment data("XDG_DATA_HOME", "/srv/data");
        EXPECT_EQ(MLModelConfigurationUtils::defaultModelsDirectory(), "/srv/data/Coravox/Models");
        EXPECT_EQ(MLModelConfigurationUtils::defaultModelsDirectory(Repo::parakeetRedux),
                  "/srv/data/Coravox/Models/parakeet-redux");
        // This repository's folder name has two parts and gives a nested folder.
        EXPECT_EQ(MLModelConfigurationUtils::defaultModelsDirectory(Repo::lseendAmi), "/srv/data/Coravox/Models/ls-eend/ami");
    }
    // A relative XDG_DATA_HOME does not count, so the path is built from HOME instead.
    ScopedEnvironment data("XDG_DATA_HOME", "relative/ignored");
    ScopedEnvironment home("HOME", "/home/tester");
    EXPECT_EQ(MLModelConfigurationUtils::defaultModelsDirectory(), "/home/tester/.local/share/Coravox/Models");
}

TEST(MLModelConfigurationUtilsTest, WithoutADataFolderThereIsNoModelsDirectory) {
    EXPECT_EQ(MLModelConfigurationUtils::modelsDirectoryIn(std::filesystem::path("/srv/data"), Repo::parakeetRedux),
              "/srv/data/Coravox/Models/parakeet-redux");
    try {
        // Passing no folder directly tests the refusal without depending on the environment of the
        // machine.
        MLModelConfigurationUtils::modelsDirectoryIn(std::nullopt, Repo::parakeetRedux);
        ADD_FAILURE() << "a models folder without a data folder";
    } catch (const MLModelConfigurationUtils::ModelsDirectoryError& error) {
        EXPECT_NE(std::string(error.what()).find("XDG_DATA_HOME"), std::string::npos);
    }
}

}  // namespace
}  // namespace coravox
