#include "engine/streaming/eou/testing/eou_scripted_models.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "engine/foundation/audio/audio_converter.h"
#include "engine/foundation/audio/audio_mel_spectrogram.h"
#include "platform/ml/ml_error.h"
#include "tests/support/temp_dir.h"

namespace coravox::eoutest {

using platform::ml::FeatureDescription;
using platform::ml::FeatureProvider;
using platform::ml::ModelDescription;
using platform::ml::ModelState;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::PredictionContext;
using testsupport::inputArray;

namespace {

// One shape for h_in, c_in, h_out and c_out, so a returned state fits the next step's input
// unchanged.
const MultiArray::Shape kState{1, 1, kStateHidden};

// An omitted output stays in the description but is marked optional, so the model still declares a
// name that its prediction then leaves out.
FeatureDescription feature(std::string name, MultiArray::Shape shape, MultiArrayDataType type,
                           const std::set<std::string>& omitted = {}) {
    // The name is copied rather than moved because the lookup below still needs it.
    FeatureDescription description = platform::ml::multiArrayFeature(name, std::move(shape), type);
    description.isOptional = omitted.contains(name);
    return description;
}

// h_in + 1 and the fed token, as both decoder stand-ins return them; reads before writing, as
// an output may be written into the input's own array.
void writeStates(PredictionContext& output, const FeatureProvider& input, std::int32_t token,
                 const std::set<std::string>& omitted) {
    const MultiArray hIn = inputArray(input, "h_in");
    std::vector<float> next = hIn.floatValues();
    if (!omitted.contains("h_out")) {
        MultiArray hOut = output.makeOutput("h_out", kState, MultiArrayDataType::float32);
        for (std::size_t i = 0; i < next.size(); ++i) hOut.setValue(i, next[i] + 1.0);
    }
    if (!omitted.contains("c_out")) {
        MultiArray cOut = output.makeOutput("c_out", kState, MultiArrayDataType::float32);
        for (std::size_t i = 0; i < cOut.count(); ++i) cOut.setValue(i, token);
    }
}

// Reads linear index 0, so the same helper serves [1], [1, 1] and larger inputs alike.
std::int32_t firstInt(const FeatureProvider& input, std::string_view name) {
    return static_cast<std::int32_t>(inputArray(input, name).value(std::size_t{0}));
}
float firstFloat(const FeatureProvider& input, std::string_view name) {
    return static_cast<float>(inputArray(input, name).value(std::size_t{0}));
}

}  // namespace

// The strided form stores each frame's dim values together: with 3 frames and dim 8 the strides
// are {24, 1, 8}, so [0, d, t] lies at t * 8 + d. Code that assumes contiguous [1, D, T] memory
// reads wrong values from it, while indexed access gives the same result for both forms.
MultiArray markedFrames(std::int64_t frames, std::int64_t firstMarker, bool timeMajorStorage, std::int64_t dim) {
    MultiArray array = timeMajorStorage ? MultiArray({1, frames, dim}, MultiArrayDataType::float32)
                                             .view(0, {1, dim, frames}, {frames * dim, 1, dim})
                                        : MultiArray({1, dim, frames}, MultiArrayDataType::float32);
    // Markers are stored as float32, which holds whole numbers exactly up to 2^24.
    for (std::int64_t t = 0; t < frames; ++t) array.setValue({0, 0, t}, static_cast<double>(firstMarker + t));
    return array;
}

// Only an exact pair matches. With the single entry {5, 1026} → 7, frame 5 with label 1026 gives
// 7, but frame 5 with label 7 gives the blank 1026, so a second token on one frame needs an entry
// of its own.
TokenScript byFrameAndLabel(std::map<std::pair<std::int64_t, std::int32_t>, std::int32_t> tokens) {
    return [tokens = std::move(tokens)](std::int64_t frame, std::int32_t label) {
        const auto found = tokens.find({frame, label});
        return found == tokens.end() ? std::int32_t{1026} : found->second;
    };
}

ScriptedDecoder::ScriptedDecoder(DecoderOptions options) : record_(std::make_shared<Record>()) {
    ModelDescription description;
    description.inputDescriptionsByName = platform::ml::describe({
        feature("targets", {1, 1}, MultiArrayDataType::int32),
        feature("target_length", {1}, MultiArrayDataType::int32),
        feature("h_in", kState, MultiArrayDataType::float32),
        feature("c_in", kState, MultiArrayDataType::float32),
    });
    // Only rank 3 uses lastDim; any other rank value gives the two-dimensional shape.
    const MultiArray::Shape decoderShape = options.rank == 3 ? MultiArray::Shape{1, kStateHidden, options.lastDim}
                                                             : MultiArray::Shape{1, kStateHidden};
    description.outputDescriptionsByName = platform::ml::describe({
        feature("decoder", decoderShape, MultiArrayDataType::float32, options.omittedOutputs),
        feature("h_out", kState, MultiArrayDataType::float32, options.omittedOutputs),
        feature("c_out", kState, MultiArrayDataType::float32, options.omittedOutputs),
    });
    // The lambda captures this pointer and not the object, so the model can still record after the
    // ScriptedDecoder is gone.
    auto record = record_;
    model_ = std::make_shared<testsupport::SyntheticModel>(
        description, [record, options, decoderShape](const FeatureProvider& input, ModelState*, PredictionContext& output) {
            const std::int32_t token = firstInt(input, "targets");
            {
                // Runs are logged before any output is made, and the lock is dropped before the
                // outputs are filled.
                std::lock_guard lock(record->mutex);
                record->runs.push_back(
                    {token, firstFloat(input, "h_in"), firstFloat(input, "c_in"), firstInt(input, "target_length")});
            }
            if (!options.omittedOutputs.contains("decoder")) {
                MultiArray decoder = output.makeOutput("decoder", decoderShape, MultiArrayDataType::float32);
                if (options.rank == 3) {
                    // Earlier time steps get -1 so that a caller slicing the wrong one sees no
                    // valid label: lastDim 3 gives -1, -1, token. With lastDim 1 the loop does
                    // nothing. lastDim must be at least 1 for the write that follows.
                    for (std::int64_t u = 0; u + 1 < options.lastDim; ++u) decoder.setValue({0, 0, u}, -1.0);
                    decoder.setValue({0, 0, options.lastDim - 1}, token);
                } else {
                    decoder.setValue(std::size_t{0}, token);
                }
            }
            writeStates(output, input, token, options.omittedOutputs);
        });
}

// Returns a copy taken under the lock, so a caller can walk it while predictions go on adding
// runs.
std::vector<ScriptedDecoder::Run> ScriptedDecoder::runs() const {
    std::lock_guard lock(record_->mutex);
    return record_->runs;
}

// A snapshot, like ScriptedDecoder::runs; later steps do not show up in it.
std::vector<StepCall> ScriptedStepModel::calls() const {
    std::lock_guard lock(record_->mutex);
    return record_->calls;
}

void ScriptedStepModel::Record::add(const StepCall& call) {
    std::lock_guard lock(mutex);
    calls.push_back(call);
}

// Token ids come from the script alone, keyed by element 0 of both inputs. decoder_step is
// described with an empty shape, and the shape really fed is kept in the call so that a test can
// check it.
ScriptedJoint::ScriptedJoint(TokenScript script, bool omitTokenId, std::int64_t dim) {
    ModelDescription description;
    description.inputDescriptionsByName = platform::ml::describe({
        feature("encoder_step", {1, dim, 1}, MultiArrayDataType::float32),
        feature("decoder_step", {}, MultiArrayDataType::float32),
    });
    description.outputDescriptionsByName = platform::ml::describe({
        feature("token_id", {1, 1, 1}, MultiArrayDataType::int32,
                omitTokenId ? std::set<std::string>{"token_id"} : std::set<std::string>{}),
    });
    model_ = std::make_shared<testsupport::SyntheticModel>(
        description, [record = record_, script, omitTokenId](const FeatureProvider& input, ModelState*, PredictionContext& output) {
            const MultiArray step = inputArray(input, "decoder_step");
            // The joint takes no state input, so hidden is recorded as 0.
            const StepCall call{static_cast<std::int64_t>(firstFloat(input, "encoder_step")),
                                static_cast<std::int32_t>(step.value(std::size_t{0})), 0, step.shape()};
            // Recorded before the early return, so a step whose token_id is left out still counts
            // as a call, although the script is not consulted for it.
            record->add(call);
            if (omitTokenId) return;
            MultiArray token = output.makeOutput("token_id", {1, 1, 1}, MultiArrayDataType::int32);
            // The script runs after add has released the mutex, so it may itself call calls()
            // without deadlocking.
            token.setValue(std::size_t{0}, script(call.frame, call.label));
        });
}

// One prediction does the work of decoder and joint: the label comes straight from targets instead
// of through a decoder_step array.
ScriptedFused::ScriptedFused(TokenScript script, std::int64_t dim) {
    ModelDescription description;
    description.inputDescriptionsByName = platform::ml::describe({
        feature("targets", {1, 1}, MultiArrayDataType::int32),
        feature("h_in", kState, MultiArrayDataType::float32),
        feature("c_in", kState, MultiArrayDataType::float32),
        feature("encoder_step", {1, dim, 1}, MultiArrayDataType::float32),
    });
    description.outputDescriptionsByName = platform::ml::describe({
        feature("token_id", {1, 1, 1}, MultiArrayDataType::int32),
        feature("h_out", kState, MultiArrayDataType::float32),
        feature("c_out", kState, MultiArrayDataType::float32),
    });
    model_ = std::make_shared<testsupport::SyntheticModel>(
        description, [record = record_, script](const FeatureProvider& input, ModelState*, PredictionContext& output) {
            // hidden shows how many steps the fed state has behind it: starting from zeros and
            // passing h_out on twice, the third step records 2. The shape stays empty as there is
            // no decoder_step here.
            const StepCall call{static_cast<std::int64_t>(firstFloat(input, "encoder_step")),
                                firstInt(input, "targets"), firstFloat(input, "h_in"), {}};
            record->add(call);
            const std::int32_t token = script(call.frame, call.label);
            MultiArray tokenId = output.makeOutput("token_id", {1, 1, 1}, MultiArrayDataType::int32);
            tokenId.setValue(std::size_t{0}, token);
            // States are written whatever the token is, blank included, so keeping or dropping
            // them is up to the caller. c_out gets the fed label, not the token just produced.
            writeStates(output, input, call.label, {});
        });
}

ScriptedEncoder::ScriptedEncoder(EncoderOptions options) : record_(std::make_shared<Record>()) {
    // Each cache shape describes an input and its output alike, so a returned cache can be fed to
    // the next call as it is.
    const MultiArray::Shape preCache{1, 128, options.preCacheSize};
    const MultiArray::Shape channel{17, 1, 70, 512};
    const MultiArray::Shape time{17, 1, 512, 8};
    // Refers to the constructor's own parameter and is valid only until it returns; the prediction
    // reads its captured copy of options instead.
    const auto& omitted = options.omittedOutputs;
    ModelDescription description;
    description.inputDescriptionsByName = platform::ml::describe({
        feature("audio_signal", {1, 128, options.melFrames}, MultiArrayDataType::float32),
        feature("audio_length", {1}, MultiArrayDataType::int32),
        feature("pre_cache", preCache, MultiArrayDataType::float32),
        feature("cache_last_channel", channel, MultiArrayDataType::float32),
        feature("cache_last_time", time, MultiArrayDataType::float32),
        feature("cache_last_channel_len", {1}, MultiArrayDataType::int32),
    });
    description.outputDescriptionsByName = platform::ml::describe({
        feature("encoded_output", {1, kEncoderDim, options.outputFrames}, MultiArrayDataType::float32, omitted),
        feature("new_pre_cache", preCache, MultiArrayDataType::float32, omitted),
        feature("new_cache_last_channel", channel, MultiArrayDataType::float32, omitted),
        feature("new_cache_last_time", time, MultiArrayDataType::float32, omitted),
        feature("new_cache_last_channel_len", {1}, MultiArrayDataType::int32, omitted),
    });
    auto record = record_;
    model_ = std::make_shared<testsupport::SyntheticModel>(
        description, [record, options](const FeatureProvider& input, ModelState*, PredictionContext& output) {
            const MultiArray signal = inputArray(input, "audio_signal");
            // Filled by position, so the order must follow EncoderCall's fields. The signal is
            // copied into a vector, so the entry keeps its values if the caller reuses the input
            // array.
            EncoderCall call{signal.floatValues(),
                             signal.shape(),
                             firstInt(input, "audio_length"),
                             firstFloat(input, "pre_cache"),
                             firstFloat(input, "cache_last_channel"),
                             firstFloat(input, "cache_last_time"),
                             firstInt(input, "cache_last_channel_len"),
                             inputArray(input, "pre_cache").shape(),
                             false};
            // Pairs each cache input with the output that replaces it; both the feedback check and
            // the output loop walk this table.
            const std::pair<const char*, const char*> caches[] = {
                {"pre_cache", "new_pre_cache"},
                {"cache_last_channel", "new_cache_last_channel"},
                {"cache_last_time", "new_cache_last_time"},
                {"cache_last_channel_len", "new_cache_last_channel_len"},
            };
            std::size_t index = 0;
            {
                std::lock_guard lock(record->mutex);
                // False until some call has stored a cache output, then true unless one input is a
                // different array from the one last returned. Equal contents are not enough. A
                // cache in omittedOutputs has no stored entry and is not checked.
                call.cachesFedBack = !record->lastOutputs.empty();
                for (const auto& [in, out] : caches) {
                    const auto last = record->lastOutputs.find(out);
                    if (last != record->lastOutputs.end() && !inputArray(input, in).isSameArray(last->second)) {
                        call.cachesFedBack = false;
                    }
                }
                // Taken under the same lock as the push, so concurrent calls get distinct indexes.
                index = record->calls.size();
                record->calls.push_back(call);
            }
            // The failing call is already in the record: with failingFrom 2, calls 0 and 1 succeed
            // and the third throws yet appears in calls(). lastOutputs is left untouched, so a
            // retry is compared with the caches of the last call that succeeded.
            if (options.failingFrom && index >= *options.failingFrom) {
                throw platform::ml::MLError(platform::ml::MLError::Kind::predictionFailed, "scripted encoder failure");
            }
            // Collected locally so that the mutex is not held while outputs are filled, and
            // published only once they are complete.
            std::map<std::string, MultiArray> made;
            for (const auto& [in, out] : caches) {
                if (options.omittedOutputs.contains(out)) continue;
                const MultiArray source = inputArray(input, in);
                // Takes shape and type from the array actually fed, which lets one loop handle the
                // float caches and the int32 length.
                MultiArray next = output.makeOutput(out, source.shape(), source.dataType());
                next.setValue(std::size_t{0}, source.value(std::size_t{0}) + 1.0);
                made.emplace(out, next);
            }
            if (!options.omittedOutputs.contains("encoded_output")) {
                MultiArray encoded =
                    output.makeOutput("encoded_output", {1, kEncoderDim, options.outputFrames}, MultiArrayDataType::float32);
                for (std::int64_t t = 0; t < options.outputFrames; ++t) {
                    // A fed length of 2 with three output frames gives 200, 201 and 202. Markers
                    // stay unique between windows as long as outputFrames is at most 100.
                    encoded.setValue({0, 0, t}, static_cast<double>(call.length * 100 + t));
                }
            }
            // Replaces the previous call's arrays, so the next call is checked against the newest
            // ones only.
            std::lock_guard lock(record->mutex);
            for (auto& [name, array] : made) record->lastOutputs.insert_or_assign(name, array);
        });
}

std::vector<EncoderCall> ScriptedEncoder::calls() const {
    std::lock_guard lock(record_->mutex);
    return record_->calls;
}

std::string vocabularyJson(const std::map<std::int64_t, std::string>& vocabulary) {
    // Starting from an explicit object makes an empty vocabulary serialize as {} rather than null.
    // Ids become decimal string keys because JSON keys must be strings.
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [id, piece] : vocabulary) object[std::to_string(id)] = piece;
    return object.dump();
}

ModelFolder makeModelFolder(std::filesystem::path folder, std::int64_t melFrames, std::int64_t preCacheSize,
                            std::int64_t validFrames, TokenScript script, EncoderOptions encoder, bool withFused) {
    // The three sizes always overwrite those in the passed options; only omittedOutputs and
    // failingFrom survive from the caller.
    encoder.melFrames = melFrames;
    encoder.preCacheSize = preCacheSize;
    // With validFrames 2 the first window carries markers 0, 1 and 2, so a decoder that runs past
    // the valid frames shows up as a step on marker 2.
    encoder.outputFrames = validFrames + 1;
    ModelFolder models;
    models.folder = std::move(folder);
    models.encoder = std::make_shared<ScriptedEncoder>(encoder);
    models.decoder = std::make_shared<ScriptedDecoder>();
    // Joint and fused model get copies of one script and the default dim, which equals the
    // encoder's kEncoderDim, so both arrangements answer a given frame and label alike.
    models.joint = std::make_shared<ScriptedJoint>(script);
    if (withFused) models.fused = std::make_shared<ScriptedFused>(script);
    return models;
}

platform::PcmBuffer monoBuffer(const std::vector<float>& samples) {
    const auto frames = static_cast<std::uint32_t>(samples.size());
    // Empty input still gets room for one frame, while the frame length set below stays 0.
    auto buffer = *platform::PcmBuffer::make(*AudioConverter::monoFloatFormat(16000), std::max<std::uint32_t>(frames, 1));
    std::copy(samples.begin(), samples.end(), buffer.floatChannelData(0));
    buffer.setFrameLength(frames);
    return buffer;
}

// Builds a new spectrogram per call, so nothing carries over between windows. To equal the
// audioSignal an encoder call records, these parameters must match the ones the engine uses.
std::vector<float> windowMel(const std::vector<float>& window) {
    AudioMelSpectrogram mel(16000, 128, 512, 160, 400, 0.97f, 0, 5.9604645e-8f,
                            AudioMelSpectrogram::LogFloorMode::additive, false);
    return mel.computeFlat(window, 0.0f).mel;
}

// The encoder, decoder and joint must be set, since they are dereferenced unchecked; only fused
// may be null. Without onDisk nothing is written and the vocabulary is ignored.
void ModelFolder::serve(testsupport::SyntheticModelRegistry& registry, bool onDisk,
                        const std::map<std::int64_t, std::string>& vocabulary) const {
    const auto add = [&](const char* name, std::shared_ptr<testsupport::SyntheticModel> model) {
        // The closure shares ownership, so the registry can serve the model after this folder
        // object is gone. Every load returns the same instance whatever the configuration, so all
        // loads add to one record.
        registry.add(folder / name, [model](const platform::ml::ModelConfiguration&) { return model; });
        if (onDisk) testsupport::SyntheticModelRegistry::writeBundle(folder, name);
    };
    add("streaming_encoder.mlmodelc", encoder->model());
    add("decoder.mlmodelc", decoder->model());
    add("joint_decision.mlmodelc", joint->model());
    if (fused) add("decoder_joint_decision_fused.mlmodelc", fused->model());
    if (onDisk) testsupport::writeFile(folder / "vocab.json", vocabularyJson(vocabulary));
}

}  // namespace coravox::eoutest
