/*
 * Builds what a streaming manager needs to run on scripted networks: encoder sizes taken from its
 * config, an encoder that notes where loud audio fell, and a model folder with its vocabulary.
 * Models are registered under the file names the manager loads, so they must be served before it
 * loads. LoudestFrameEncoder shares a locked record with its model's prediction function, which
 * numbers the windows by the calls recorded so far.
 */
#include "engine/asr/unified/testing/streaming_unified_models.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "engine/hub/models/model_names.h"
#include "tests/support/temp_dir.h"

namespace coravox::unifiedtest {

using platform::ml::FeatureProvider;
using platform::ml::ModelState;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::PredictionContext;

ScriptedEncoderOptions streamingEncoderOptions(const UnifiedConfig& config) {
    ScriptedEncoderOptions options;
    options.melFeatures = config.melFeatures;
    // One mel frame per 160 samples plus one: a window of 96 frames of 1280 samples has 122880 /
    // 160 + 1 = 769.
    options.melFrames = config.windowSamples() / 160 + 1;
    options.frames = config.leftFrames + config.chunkFrames + config.rightFrames;
    return options;
}

LoudestFrameEncoder::LoudestFrameEncoder(const UnifiedConfig& config) : record_(std::make_shared<Record>()) {
    const ScriptedEncoderOptions options = streamingEncoderOptions(config);
    // The prediction function holds the record itself and not this object, so the model stays
    // usable if it outlives the LoudestFrameEncoder.
    auto record = record_;
    model_ = std::make_shared<testsupport::SyntheticModel>(
        ScriptedUnifiedEncoder::description(options),
        [record, options](const FeatureProvider& input, ModelState*, PredictionContext& output) {
            const MultiArray mel = testsupport::inputArray(input, "mel");
            const auto melLength = static_cast<std::int64_t>(testsupport::inputArray(input, "mel_length").value(0));
            std::int64_t loudest = 0;
            // Starts at minus infinity because sums of mel values may be negative. The strict
            // comparison below keeps the earliest of equal frames, and with a mel length of 0
            // frame 0 is recorded.
            double loudestSum = -std::numeric_limits<double>::infinity();
            for (std::int64_t t = 0; t < melLength; ++t) {
                double sum = 0;
                for (std::int64_t m = 0; m < options.melFeatures; ++m) sum += mel.value({0, m, t});
                if (sum > loudestSum) {
                    loudestSum = sum;
                    loudest = t;
                }
            }
            std::int64_t window = 0;
            {
                // Numbering and appending share one lock, so two concurrent calls cannot get the
                // same window number.
                std::lock_guard lock(record->mutex);
                window = static_cast<std::int64_t>(record->loudest.size());
                record->loudest.push_back(loudest);
            }
            output.setOutput("encoder", makeMarkedEncoderOutput(options.frames, window, options.hidden));
            // Rounds up to whole groups of 8 mel frames, then caps: 769 gives 97, cut to 96
            // frames.
            output.makeOutput("encoder_length", {1}, MultiArrayDataType::int32)
                .setValue(0, static_cast<double>(std::min((melLength + 7) / 8, options.frames)));
        });
}

std::vector<std::int64_t> LoudestFrameEncoder::loudestFrames() const {
    std::lock_guard lock(record_->mutex);
    return record_->loudest;
}

std::string vocabularyJson(const std::map<std::int64_t, std::string>& vocabulary) {
    // Starting from an object makes an empty vocabulary "{}" and not "null". JSON keys are
    // strings, hence the converted ids.
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [id, piece] : vocabulary) json[std::to_string(id)] = piece;
    return json.dump();
}

void serveStreamingModels(testsupport::SyntheticModelRegistry& registry, const std::filesystem::path& folder,
                          const UnifiedConfig& config, UnifiedEncoderPrecision precision,
                          const StreamingModelFiles& files, bool onDisk) {
    namespace names = ModelNames::ParakeetUnified;
    const std::pair<std::string, std::shared_ptr<platform::ml::Model>> models[] = {
        {names::streamingEncoderFile(precision, config.contextSuffix()), files.encoder},
        {std::string(names::decoderFile), files.decoder},
        {std::string(names::jointDecisionFile), files.joint},
    };
    for (const auto& [name, model] : models) {
        // A model left null is neither registered nor given a folder, while the vocabulary below
        // is still written.
        if (!model) continue;
        // The same instance is returned on every load, so what a scripted network records adds up
        // across loads.
        registry.add(folder / name, [model = model](const platform::ml::ModelConfiguration&) { return model; });
        if (onDisk) testsupport::SyntheticModelRegistry::writeBundle(folder, name);
    }
    if (onDisk) testsupport::writeFile(folder / std::string(names::vocab), vocabularyJson(files.vocabulary));
}

}  // namespace coravox::unifiedtest
