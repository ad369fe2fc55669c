#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/asr/unified/testing/unified_scripted_models.h"
#include "engine/asr/unified/unified_config.h"
#include "engine/foundation/core/engine_enums.h"
#include "platform/ml/model.h"
#include "tests/support/synthetic_model.h"

// A streaming unified model folder for tests: the scripted networks served at the file names a
// streaming manager loads, and encoders sized to its windows.
namespace coravox::unifiedtest {

// The scripted encoder's sizes for the windows of `config`: "mel" [1, melFeatures,
// windowSamples / 160 + 1] in, "encoder" [1, hidden, left + chunk + right frames] out.
ScriptedEncoderOptions streamingEncoderOptions(const UnifiedConfig& config);

// The streaming encoder's contract, marking its frames as the scripted encoder does; it
// records, per call, the valid mel frame whose sum over the bins is the largest, which tells
// where in the window a loud stretch of audio landed.
class LoudestFrameEncoder {
public:
    explicit LoudestFrameEncoder(const UnifiedConfig& config);

    const std::shared_ptr<testsupport::SyntheticModel>& model() const { return model_; }
    std::vector<std::int64_t> loudestFrames() const;

private:
    struct Record {
        mutable std::mutex mutex;
        std::vector<std::int64_t> loudest;
    };
    std::shared_ptr<Record> record_;
    std::shared_ptr<testsupport::SyntheticModel> model_;
};

struct StreamingModelFiles {
    std::shared_ptr<platform::ml::Model> encoder;
    std::shared_ptr<platform::ml::Model> decoder;
    std::shared_ptr<platform::ml::Model> joint;
    std::map<std::int64_t, std::string> vocabulary;  // written as "vocab.json"
};

// Serves the models given at `folder`/<file name> (the encoder under its name for `config` and
// `precision`). With `onDisk` the vocabulary is written and the model folders are made too, for
// code that checks the files before it loads; without, a download is to bring them.
void serveStreamingModels(testsupport::SyntheticModelRegistry& registry, const std::filesystem::path& folder,
                          const UnifiedConfig& config, UnifiedEncoderPrecision precision,
                          const StreamingModelFiles& files, bool onDisk = true);

// The vocabulary file's text: {"5": "▁hel", ...}.
std::string vocabularyJson(const std::map<std::int64_t, std::string>& vocabulary);

}  // namespace coravox::unifiedtest
