/*
 * Simulates a recurrent model whose outputs reveal which step, frame and speaker they belong to.
 * The table from stateTensors drives both toyDescription, which declares the state inputs and
 * outputs, and the prediction closure, which advances them, so the two cannot drift apart. The
 * closure keeps no state between calls: the step counter lives in the tensors, and the caller has
 * to feed each "_new" output back as the matching input. configJson puts the same metadata into
 * the model description as text.
 */
#include "engine/diarization-streaming/testing/toy_lseend_model.h"

#include <algorithm>
#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/foundation/text/json_number.h"

namespace coravox::lseendtest {

namespace {

using platform::ml::FeatureProvider;
using platform::ml::ModelDescription;
using platform::ml::ModelState;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::PredictionContext;

// One recurrent tensor: the name it is read under, the name its successor is written under and the
// shape both share. The names point to string literals, so copies of the table stay valid inside
// the model's closure.
struct StateTensor {
    const char* input;
    const char* output;
    MultiArray::Shape shape;
};

// The six entries plus "features" and "valid_mask" make the eight inputs, and with "probs" the
// seven outputs. With toyMetadata, "cnn_window" is [1, 8, 2 × 2 = 4] and "enc_conv_cache" is [2,
// 1, 3, 8].
std::array<StateTensor, 6> stateTensors(const LSEENDMetadata& m) {
    const std::int64_t head = m.headDim();
    return {{
        {"enc_kv", "enc_kv_new", {m.encNLayers, 1, m.nHeads, head, head}},
        {"enc_scale", "enc_scale_new", {m.encNLayers, 1}},
        {"enc_conv_cache", "enc_conv_cache_new", {m.encNLayers, 1, m.convKernelSize, m.nUnits}},
        {"cnn_window", "cnn_window_new", {1, m.nUnits, 2 * m.convDelay}},
        {"dec_kv", "dec_kv_new", {m.decNLayers, m.maxNspks, m.nHeads, head, head}},
        {"dec_scale", "dec_scale_new", {m.decNLayers, 1}},
    }};
}

}  // namespace

LSEENDMetadata toyMetadata() {
    LSEENDMetadata m;
    m.chunkSize = 10;
    // Matches subsampling × hopLength / sampleRate = 10 × 160 / 16000 = 0.1 s, so a change to one
    // of these calls for a change to the others.
    m.frameDurationSeconds = 0.1f;
    m.maxSpeakers = 4;
    m.sampleRate = 16000;
    m.maxNspks = 4;
    m.hopLength = 160;
    m.winLength = 400;
    m.nMels = 8;
    m.contextSize = 7;
    m.subsampling = 10;
    m.convDelay = 2;
    m.nUnits = 8;
    m.nHeads = 2;
    m.encNLayers = 2;
    m.decNLayers = 2;
    m.convKernelSize = 3;
    return m;
}

std::string configJson(const LSEENDMetadata& m, bool snakeCase) {
    const std::pair<const char*, const char*> names[] = {
        {"chunk_size", "chunkSize"},
        {"max_speakers", "maxSpeakers"},
        {"sample_rate", "sampleRate"},
        {"max_nspks", "maxNspks"},
        {"hop_length", "hopLength"},
        {"win_length", "winLength"},
        {"n_mels", "nMels"},
        {"context_size", "contextSize"},
        {"subsampling", "subsampling"},
        {"conv_delay", "convDelay"},
        {"n_units", "nUnits"},
        {"n_heads", "nHeads"},
        {"enc_n_layers", "encNLayers"},
        {"dec_n_layers", "decNLayers"},
        {"conv_kernel_size", "convKernelSize"},
    };
    // Paired with the names above by index, so a new member must take the same position in both
    // lists.
    const std::int64_t values[] = {m.chunkSize, m.maxSpeakers, m.sampleRate,  m.maxNspks,    m.hopLength,
                                   m.winLength, m.nMels,       m.contextSize, m.subsampling, m.convDelay,
                                   m.nUnits,    m.nHeads,      m.encNLayers,  m.decNLayers,  m.convKernelSize};
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // The one float member stays out of the integer table. Its value passes through text to become
    // an ordered_json value, and since that type keeps insertion order, this key comes first in
    // the record.
    object[snakeCase ? "frame_duration_seconds" : "frameDurationSeconds"] =
        nlohmann::ordered_json::parse(floatToJson(m.frameDurationSeconds).dump());
    for (std::size_t i = 0; i < std::size(values); ++i) {
        object[snakeCase ? names[i].first : names[i].second] = values[i];
    }
    return object.dump();
}

ModelDescription toyDescription(const LSEENDMetadata& m, const ToyLSEENDOptions& options) {
    using platform::ml::multiArrayFeature;
    std::vector<platform::ml::FeatureDescription> inputs{
        multiArrayFeature("features", {1, m.melFrames(), m.nMels}, MultiArrayDataType::float32),
        multiArrayFeature("valid_mask", {m.chunkSize}, MultiArrayDataType::float32),
    };
    std::vector<platform::ml::FeatureDescription> outputs{
        multiArrayFeature("probs", {1, m.chunkSize, m.maxSpeakers}, MultiArrayDataType::float32),
    };
    for (const StateTensor& tensor : stateTensors(m)) {
        inputs.push_back(multiArrayFeature(tensor.input, tensor.shape, MultiArrayDataType::float32));
        outputs.push_back(multiArrayFeature(tensor.output, tensor.shape, MultiArrayDataType::float32));
    }
    ModelDescription description;
    description.inputDescriptionsByName = platform::ml::describe(std::move(inputs));
    description.outputDescriptionsByName = platform::ml::describe(std::move(outputs));
    // An unset option generates the record, an empty string leaves the entry out, and other text
    // is stored verbatim without parsing, so a test can supply malformed JSON too.
    if (options.creatorDefined) {
        if (!options.creatorDefined->empty()) {
            description.metadata[std::string(kCreatorDefinedMetadataKey)] = *options.creatorDefined;
        }
    } else {
        nlohmann::json creator = nlohmann::json::object();
        // The record is stored as a string inside the outer object, so a reader has to parse
        // twice: first the creator entry, then this value.
        creator[std::string(kLSEENDConfigKey)] = configJson(m, options.snakeCaseConfig);
        description.metadata[std::string(kCreatorDefinedMetadataKey)] = creator.dump();
    }
    return description;
}

std::shared_ptr<testsupport::SyntheticModel> makeToyLSEENDModel(const LSEENDMetadata& m,
                                                                const ToyLSEENDOptions& options) {
    // Worked out once and captured by value along with the metadata and the probs mode, so the
    // model does not depend on the arguments staying alive.
    const auto tensors = stateTensors(m);
    return std::make_shared<testsupport::SyntheticModel>(
        toyDescription(m, options),
        [m, tensors, probsMode = options.probs](const FeatureProvider& input, ModelState*, PredictionContext& output) {
            const MultiArray features = testsupport::inputArray(input, "features");
            const MultiArray mask = testsupport::inputArray(input, "valid_mask");
            // Read before the state loop below, because "enc_scale_new" may be written into this
            // same memory and the counter would then already be one higher.
            const double step = testsupport::inputArray(input, "enc_scale").value(std::size_t{0});

            MultiArray probs = output.makeOutput("probs", {1, m.chunkSize, m.maxSpeakers}, MultiArrayDataType::float32);
            for (std::int64_t t = 0; t < m.chunkSize; ++t) {
                const bool valid = mask.value({t}) != 0.0;
                for (std::int64_t s = 0; s < m.maxSpeakers; ++s) {
                    double value = 0.0;
                    if (valid && probsMode == ToyLSEENDOptions::Probs::marked) {
                        // Step 2, frame 3, speaker 1 gives 2031. The digits stay unambiguous while
                        // there are at most 10 speakers and 100 frames per chunk.
                        value = step * 1000.0 + static_cast<double>(t * 10 + s);
                    } else if (valid) {
                        // With toyMetadata, output frame 3 reads mel frame 7 + 3 × 10 = 37. The
                        // modulo below lets speakers share bands when they outnumber them.
                        const std::int64_t frame = m.contextSize + t * m.subsampling;
                        const double band = features.value({0, frame, s % m.nMels});
                        value = std::clamp(band, 0.0, 1.0);
                    }
                    probs.setValue({0, t, s}, value);
                }
            }
            // Element by element, so a backing that is the state input itself is safe.
            for (const StateTensor& tensor : tensors) {
                const MultiArray old = testsupport::inputArray(input, tensor.input);
                MultiArray next = output.makeOutput(tensor.output, tensor.shape, MultiArrayDataType::float32);
                for (std::size_t i = 0; i < old.count(); ++i) next.setValue(i, old.value(i) + 1.0);
                output.setOutput(tensor.output, next);
            }
            output.setOutput("probs", probs);
        });
}

}  // namespace coravox::lseendtest
