#pragma once

// The on-device model set for tests: published on a loopback model hub, downloaded into the
// engine's model folder under a temporary data folder, and opened as synthetic networks there.
// Header-only: the library glob takes every .cpp.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "engine/asr/manager/asr_models.h"
#include "engine/foundation/core/repo.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/system/environment.h"
#include "engine/hub/download/model_hub.h"
#include "engine/hub/models/model_registry.h"
#include "platform/files/testing/scoped_data_home.h"
#include "platform/ml/model.h"
#include "platform/ml/model_description.h"
#include "tests/support/loopback_model_hub.h"
#include "tests/support/synthetic_model.h"

namespace velmar::speechtest {

class LocalParakeetHub {
public:
    using ModelFactory = std::function<std::shared_ptr<platform::ml::Model>(
        const std::string& name, const platform::ml::ModelConfiguration& configuration)>;

    // The redux bundles (each a whole compiled bundle) and `vocabularyJson` on the hub.
    explicit LocalParakeetHub(std::string vocabularyJson = R"(["a","b"])") {
        coravox::ModelRegistry::setBaseURL(hub.baseURL());
        const std::string repo(coravox::remotePath(coravox::Repo::parakeetRedux));
        for (const std::string& name : modelNames()) {
            hub.addBundle(repo, "main", name, "data");
        }
        hub.addFile(repo, "main", testsupport::HubFile::of(files().vocabulary, std::move(vocabularyJson)));
        context_.sleep = &sleep_;
        context_.environment = coravox::fixedEnvironment({});
    }
    ~LocalParakeetHub() {
        coravox::ModelRegistry::setBaseURL(std::nullopt);
        coravox::AppLogger::setMinimumLevel(logging_.minimumLevel);
        coravox::AppLogger::setMirrorsToConsole(logging_.mirrorsToConsole);
    }
    LocalParakeetHub(const LocalParakeetHub&) = delete;
    LocalParakeetHub& operator=(const LocalParakeetHub&) = delete;

    static coravox::AsrModels::FileNames files() {
        return coravox::AsrModels::modelFileNames(coravox::AsrModelVersion::redux,
                                                  coravox::ParakeetEncoderPrecision::int8);
    }
    // Preprocessor, encoder, decoder, joint.
    static std::vector<std::string> modelNames() {
        const auto names = files();
        return {"Preprocessor.mlmodelc", names.encoder, names.decoder, names.joint};
    }

    // Where the engine keeps the set: below the temporary data folder.
    std::filesystem::path folder() const {
        return coravox::AsrModels::defaultCacheDirectory(coravox::AsrModelVersion::redux);
    }
    std::filesystem::path location(const std::string& name) const { return folder() / name; }

    // Transfers without real waits and without the process's hub token.
    const coravox::ModelHub::TransferContext& context() const { return context_; }

    // Every model of the set is opened through `factory`.
    void serve(const ModelFactory& factory) {
        for (const std::string& name : modelNames()) {
            registry.add(location(name), [factory, name](const platform::ml::ModelConfiguration& configuration) {
                return factory(name, configuration);
            });
        }
    }
    // A fresh model without inputs or outputs on every open, so that two loads can be told apart.
    void serveFreshModels() {
        for (const std::string& name : modelNames()) {
            registry.add(location(name), platform::ml::ModelDescription{}, [](const auto&, auto*, auto&) {});
        }
    }
    // The given networks, in the order of modelNames().
    void serveModels(std::vector<std::shared_ptr<platform::ml::Model>> models) {
        const std::vector<std::string> names = modelNames();
        serve([names, models = std::move(models)](const std::string& name, const platform::ml::ModelConfiguration&) {
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (names[i] == name) return models[i];
            }
            return std::shared_ptr<platform::ml::Model>();
        });
    }

    platform::testing::ScopedDataHome data;
    testsupport::LoopbackModelHub hub;
    testsupport::SyntheticModelRegistry registry;

private:
    const coravox::AppLogger::Configuration logging_ = coravox::AppLogger::configuration();
    coravox::ModelHub::Sleep sleep_ = [](std::chrono::nanoseconds, const std::stop_token&) {};
    coravox::ModelHub::TransferContext context_;
};

}  // namespace velmar::speechtest
