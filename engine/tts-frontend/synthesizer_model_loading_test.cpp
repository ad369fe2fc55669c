/*
 * Checks how failures are sorted when a synthesizer model is loaded or downloaded: an unsupported
 * model must keep its own error type, while other failures become a family error or a plain
 * description. The loader is instantiated with a small probe error whose message carries the name
 * and cause, so the tests can read back what the loader passed on.
 */
#include "engine/tts-frontend/synthesizer_model_loading.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "engine/foundation/core/asr_error.h"
#include "platform/ml/ml_error.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

// A family error with the two cases the loader makes.
struct ProbeError : std::runtime_error {
    using std::runtime_error::runtime_error;
    // The loader template calls these two factories by name and throws what they return, so an
    // error type used with it must offer both.
    static ProbeError modelFileNotFound(const std::string& name) { return ProbeError("missing " + name); }
    static ProbeError corruptedModel(const std::string& name, const std::string& cause) {
        return ProbeError("corrupt " + name + ": " + cause);
    }
};

using platform::ml::MLError;

// Only a model a backend could open and not read is corrupt; one no backend opens stays the model
// layer's unsupported-model error, which no new download can cure.
TEST(SynthesizerModelLoadingTest, AnUnsupportedModelPassesThroughAndOnlyAnUnreadableOneIsCorrupt) {
    testsupport::TempDir folder;
    testsupport::SyntheticModelRegistry::writeBundle(folder.path(), "Plain.mlmodelc");
    testsupport::SyntheticModelRegistry::writeBundle(folder.path(), "Broken.mlmodelc");
    const platform::ml::ModelConfiguration configuration;
    try {
        // The bundle exists on disk, so the loader gets past its file check and the failure comes
        // from the model layer.
        loadSynthesizerModel<ProbeError>(folder.path(), "Plain.mlmodelc", configuration);
        // Without this line a load that throws nothing would let the test pass unnoticed.
        ADD_FAILURE() << "loaded without a backend";
    } catch (const MLError& error) {
        EXPECT_EQ(error.kind(), MLError::Kind::unsupportedModel) << error.what();
    }

    testsupport::SyntheticModelRegistry registry;
    registry.add(folder.path() / "Broken.mlmodelc",
                 [](const platform::ml::ModelConfiguration&) -> std::shared_ptr<platform::ml::Model> {
                     // Not an MLError, so it reaches the loader's catch-all branch, and its text
                     // must come back as the cause after "corrupt Broken.mlmodelc: ".
                     throw std::runtime_error("truncated weights");
                 });
    try {
        loadSynthesizerModel<ProbeError>(folder.path(), "Broken.mlmodelc", configuration);
        ADD_FAILURE() << "loaded a broken bundle";
    } catch (const ProbeError& error) {
        EXPECT_EQ(std::string(error.what()), "corrupt Broken.mlmodelc: truncated weights");
    }
    // This name was never written to the folder, so the loader stops at its existence check before
    // trying a backend.
    EXPECT_THROW(loadSynthesizerModel<ProbeError>(folder.path(), "Absent.mlmodelc", configuration), ProbeError);
}

// A family's "download failed" wraps real download failures only.
TEST(SynthesizerModelLoadingTest, ADownloadFailureDescriptionRethrowsAnUnsupportedModel) {
    const auto unsupported =
        std::make_exception_ptr(MLError(MLError::Kind::unsupportedModel, "no model backend on this system opens X"));
    EXPECT_THROW(describeDownloadFailure(unsupported), MLError);
    EXPECT_EQ(describeDownloadFailure(std::make_exception_ptr(std::runtime_error("HTTP 500"))), "HTTP 500");
    // The kind decides, not the type: an MLError other than unsupportedModel is described like an
    // ordinary failure.
    EXPECT_EQ(describeDownloadFailure(std::make_exception_ptr(MLError(MLError::Kind::modelNotFound, "gone"))), "gone");
}

}  // namespace
}  // namespace coravox
