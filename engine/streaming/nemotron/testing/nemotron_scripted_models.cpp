/*
 * Builds synthetic encoder, decoder, joint and fused decoder-joint models whose tensors carry
 * readable markers instead of real activations. The encoder writes the frame index and a chunk
 * number into its output, the decoder passes on the token it was fed, and the joint reads these
 * back as a JointCall and asks a script which token to favour. Encoder and joint inputs are logged
 * in a record shared by the models and guarded by its mutex. Installing the models registers them
 * under a model directory and writes the vocabulary there, so that an engine can load and drive
 * them.
 */
#include "engine/streaming/nemotron/testing/nemotron_scripted_models.h"

#include <nlohmann/json.hpp>

#include "tests/support/temp_dir.h"

namespace coravox::nemotrontest {

using platform::ml::FeatureDescription;
using platform::ml::FeatureProvider;
using platform::ml::ModelDescription;
using platform::ml::ModelState;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::PredictionContext;
using testsupport::inputArray;

namespace {

constexpr auto f32 = MultiArrayDataType::float32;
constexpr auto i32 = MultiArrayDataType::int32;

// `optional` marks an output that a model may leave out, which the failure scenarios below depend
// on.
FeatureDescription array(std::string name, MultiArray::Shape shape, MultiArrayDataType type, bool optional = false) {
    FeatureDescription feature = platform::ml::multiArrayFeature(std::move(name), std::move(shape), type);
    feature.isOptional = optional;
    return feature;
}

FeatureDescription flexibleOutput(std::string name, std::vector<platform::ml::DimensionRange> ranges) {
    FeatureDescription feature = platform::ml::flexibleMultiArrayFeature(std::move(name), std::move(ranges), f32);
    feature.isOptional = true;
    return feature;
}

// Every element of `input` + 1, written to the output `name`.
void incremented(PredictionContext& output, std::string_view name, const MultiArray& input) {
    MultiArray out = output.makeOutput(name, input.shape(), input.dataType());
    // The element type picks the typed pointer: cache_len is int32, while the other caches and h
    // are float32.
    if (input.dataType() == i32) {
        const std::int32_t* from = input.dataAs<std::int32_t>();
        std::int32_t* to = out.dataAs<std::int32_t>();
        for (std::size_t i = 0; i < input.count(); ++i) to[i] = from[i] + 1;
        return;
    }
    const float* from = input.dataAs<float>();
    float* to = out.dataAs<float>();
    for (std::size_t i = 0; i < input.count(); ++i) to[i] = from[i] + 1.0f;
}

std::int64_t firstElement(const FeatureProvider& input, std::string_view name) {
    return static_cast<std::int64_t>(inputArray(input, name).value(0));
}

// Layers first, then a batch of 1: the same layout resetStatesLocked gives the engine's initial
// state.
MultiArray::Shape stateShape(const NemotronStreamingConfig& config) {
    return {config.decoderLayers, 1, config.decoderHidden};
}

// Raises the single entry at `token` to 1.0 so that argmax picks it. The last dimension is
// vocabSize + 1 to leave room for blank, so valid tokens run from 0 to vocabSize.
void writeLogits(PredictionContext& output, const NemotronStreamingConfig& config, std::int64_t token) {
    MultiArray logits = output.makeOutput("logits", {1, 1, 1, config.vocabSize + 1}, f32);
    logits.setValue(static_cast<std::size_t>(token), 1.0);
}

// Makes the state traceable: h counts the decoder steps that were adopted and c holds the token
// last fed. From a zero state with blank 6, the first step returns h = 1 and c = 6. If token 4 is
// emitted, the next step returns h = 2 and c = 4; after a blank the engine drops the step, so h
// does not grow.
void writeState(PredictionContext& output, const FeatureProvider& input, std::int64_t token) {
    incremented(output, "h_out", inputArray(input, "h_in"));
    MultiArray c = output.makeOutput("c_out", inputArray(input, "c_in").shape(), f32);
    for (std::size_t i = 0; i < c.count(); ++i) c.setValue(i, static_cast<double>(token));
}

// The chunk and frame the encoder marked into one encoder step.
JointCall callOf(const FeatureProvider& input, std::int64_t label) {
    // Row 1 holds the chunk and row 0 the frame, as the encoder model below writes them.
    const MultiArray encoder = inputArray(input, "encoder");
    return {static_cast<std::int64_t>(encoder.value({0, 1, 0})), static_cast<std::int64_t>(encoder.value({0, 0, 0})),
            label};
}

}  // namespace

// Builds a script that hands out the listed tokens of a chunk and frame one per evaluation, then
// blank. With {2, 5} listed for chunk 0, frame 1, the calls there give 2, 5 and blank, and further
// calls keep giving blank. Counts are never rewound, so a chunk decoded again goes on from where
// its list stopped.
JointScript tokensAt(std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::int64_t>> tokens,
                     std::int64_t blank) {
    struct Progress {
        std::mutex mutex;
        std::map<std::pair<std::int64_t, std::int64_t>, std::size_t> evaluations;
    };
    // Held by shared pointer so that copies of the script, such as those in the joint and fused
    // models, advance the same counters.
    auto progress = std::make_shared<Progress>();
    return [tokens = std::move(tokens), blank, progress](const JointCall& call) -> std::int64_t {
        const auto it = tokens.find({call.chunk, call.frame});
        // An unlisted position answers blank without being counted.
        if (it == tokens.end()) return blank;
        std::lock_guard lock(progress->mutex);
        // The old count is the index into the list, and the increment happens under the lock so
        // that two evaluations can't get the same token.
        const std::size_t step = progress->evaluations[{call.chunk, call.frame}]++;
        return step < it->second.size() ? it->second[step] : blank;
    };
}

NemotronScriptedModels::NemotronScriptedModels(NemotronStreamingConfig config, JointScript script,
                                               EncoderOptions encoderOptions, NetworkOptions networks)
    : record_(std::make_shared<Record>()) {
    // Frames per encoder call unless framesPerCall says otherwise: 16 mel frames give 2.
    const std::int64_t usualFrames = config.chunkMelFrames / 8;
    // The model lambdas capture this shared pointer rather than `this`, so they stay usable after
    // the object that built them is gone.
    auto record = record_;

    ModelDescription encoder;
    encoder.inputDescriptionsByName = platform::ml::describe({
        array("mel", {1, config.melFeatures, config.totalMelFrames}, f32),
        array("mel_length", {1}, i32),
        array("cache_channel", config.cacheChannelShape, f32),
        array("cache_time", config.cacheTimeShape, f32),
        array("cache_len", {1}, i32),
    });
    // The time axis of `encoded` may have any length from 0, which lets framesPerCall script empty
    // or odd chunks. `encoded` and cache_len_out are optional because the options can suppress
    // them.
    encoder.outputDescriptionsByName = platform::ml::describe({
        flexibleOutput("encoded", {{1, 1}, {config.encoderDim, config.encoderDim}, {0, std::nullopt}}),
        array("cache_channel_out", config.cacheChannelShape, f32),
        array("cache_time_out", config.cacheTimeShape, f32),
        array("cache_len_out", {1}, i32, true),
    });
    encoder_ = std::make_shared<testsupport::SyntheticModel>(
        encoder, [record, config, usualFrames, encoderOptions](const FeatureProvider& input, ModelState*,
                                                                 PredictionContext& output) {
            const MultiArray channel = inputArray(input, "cache_channel");
            const MultiArray time = inputArray(input, "cache_time");
            const std::int64_t cacheLen = firstElement(input, "cache_len");
            std::int64_t frames = usualFrames;
            {
                // One lock covers both reading the call index and appending the entry, so each
                // call gets its own index. Every prediction counts, including one made by the
                // engine's probe.
                std::lock_guard lock(record->mutex);
                const std::size_t call = record->encoderCalls.size();
                if (call < encoderOptions.framesPerCall.size()) frames = encoderOptions.framesPerCall[call];
                record->encoderCalls.push_back({inputArray(input, "mel").floatValues(),
                                                firstElement(input, "mel_length"), cacheLen,
                                                static_cast<float>(channel.value(0)),
                                                static_cast<float>(time.value(0))});
            }
            // Adding 1 per call makes the caches show their history: starting from zero, the third
            // chunk is fed a channel cache of 2 if the engine carried the outputs forward.
            incremented(output, "cache_channel_out", channel);
            incremented(output, "cache_time_out", time);
            if (encoderOptions.producesCacheLen) incremented(output, "cache_len_out", inputArray(input, "cache_len"));
            // The caches are already written at this point, so the engine takes them over before
            // it finds `encoded` missing, which exercises its rollback.
            if (!encoderOptions.producesEncoded) return;
            MultiArray encoded = output.makeOutput("encoded", {1, config.encoderDim, frames}, f32);
            if (encoderOptions.zeroOutput) return;
            for (std::int64_t t = 0; t < frames; ++t) {
                encoded.setValue({0, 0, t}, static_cast<double>(t));
                // The engine starts cache_len at 1 and each call raises it by 1, so cacheLen - 1
                // numbers the chunks from 0. If cache_len_out is withheld, the length stays put
                // and so does the chunk number.
                encoded.setValue({0, 1, t}, static_cast<double>(cacheLen - 1));
                // Keeps every frame non-zero. Frame 0 of chunk 0 has zeros in the two rows above,
                // and the probe looks for a non-zero element. These markers need an encoderDim of
                // at least 3.
                encoded.setValue({0, 2, t}, 1.0);
            }
        });

    const FeatureDescription token = array("token", {1, 1}, i32);
    const FeatureDescription tokenLength = array("token_length", {1}, i32);
    const FeatureDescription hIn = array("h_in", stateShape(config), f32);
    const FeatureDescription cIn = array("c_in", stateShape(config), f32);
    // State outputs are declared optional exactly when the options suppress them, so leaving them
    // out still agrees with the model description. The logits and decoder_out follow the same
    // pattern.
    const FeatureDescription hOut = array("h_out", stateShape(config), f32, !networks.producesState);
    const FeatureDescription cOut = array("c_out", stateShape(config), f32, !networks.producesState);
    const FeatureDescription encoderStep = array("encoder", {1, config.encoderDim, 1}, f32);
    const FeatureDescription logits =
        array("logits", {1, 1, 1, config.vocabSize + 1}, f32, !networks.producesLogits);

    ModelDescription decoder;
    decoder.inputDescriptionsByName = platform::ml::describe({token, tokenLength, hIn, cIn});
    decoder.outputDescriptionsByName = platform::ml::describe(
        {array("decoder_out", {1, config.decoderHidden, 1}, f32, !networks.producesDecoderOut), hOut, cOut});
    decoder_ = std::make_shared<testsupport::SyntheticModel>(
        decoder, [config, networks](const FeatureProvider& input, ModelState*, PredictionContext& output) {
            const std::int64_t fed = firstElement(input, "token");
            if (networks.producesDecoderOut) {
                MultiArray out = output.makeOutput("decoder_out", {1, config.decoderHidden, 1}, f32);
                // The fed token travels to the joint in element 0 of decoder_out, where it becomes
                // the label of the JointCall.
                out.setValue({0, 0, 0}, static_cast<double>(fed));
            }
            if (networks.producesState) writeState(output, input, fed);
        });

    ModelDescription joint;
    joint.inputDescriptionsByName =
        platform::ml::describe({encoderStep, array("decoder", {1, config.decoderHidden, 1}, f32)});
    joint.outputDescriptionsByName = platform::ml::describe({logits});
    joint_ = std::make_shared<testsupport::SyntheticModel>(
        joint, [record, config, script, networks](const FeatureProvider& input, ModelState*,
                                                         PredictionContext& output) {
            const JointCall call = callOf(input, static_cast<std::int64_t>(inputArray(input, "decoder").value(0)));
            {
                // The lock ends before the script runs, so the record's mutex is never held
                // together with the script's own. The call is logged even when no logits are
                // produced.
                std::lock_guard lock(record->mutex);
                record->jointCalls.push_back(call);
            }
            if (networks.producesLogits) writeLogits(output, config, script(call));
        });

    ModelDescription fused;
    fused.inputDescriptionsByName = platform::ml::describe({token, tokenLength, hIn, cIn, encoderStep});
    fused.outputDescriptionsByName = platform::ml::describe({logits, hOut, cOut});
    decoderJoint_ = std::make_shared<testsupport::SyntheticModel>(
        fused, [record, config, script, networks](const FeatureProvider& input, ModelState*,
                                                          PredictionContext& output) {
            // Here the token is a direct input, so the label needs no detour through decoder_out.
            // The recorded calls have the same form as those of the separate joint.
            const std::int64_t fed = firstElement(input, "token");
            const JointCall call = callOf(input, fed);
            {
                std::lock_guard lock(record->mutex);
                record->jointCalls.push_back(call);
            }
            if (networks.producesLogits) writeLogits(output, config, script(call));
            if (networks.producesState) writeState(output, input, fed);
        });
}

// Returns a copy made under the lock, so the caller can inspect it while the models keep running.
std::vector<EncoderCall> NemotronScriptedModels::encoderCalls() const {
    std::lock_guard lock(record_->mutex);
    return record_->encoderCalls;
}

std::vector<JointCall> NemotronScriptedModels::jointCalls() const {
    std::lock_guard lock(record_->mutex);
    return record_->jointCalls;
}

void NemotronScriptedModels::install(testsupport::SyntheticModelRegistry& registry,
                                     const std::filesystem::path& modelDir,
                                     const std::map<std::int64_t, std::string>& vocabulary, bool fused,
                                     const std::optional<std::string>& metadata) const {
    const auto serve = [&](const std::string& name, const std::shared_ptr<testsupport::SyntheticModel>& model) {
        // The loader captures the model by value and returns the same instance on every load, so
        // all loads feed one record. The configuration is ignored.
        registry.add(modelDir / name, [model](const platform::ml::ModelConfiguration&) { return model; });
        testsupport::SyntheticModelRegistry::writeBundle(modelDir, name);
    };
    serve("encoder/encoder_int8.mlmodelc", encoder_);
    serve("decoder.mlmodelc", decoder_);
    serve("joint.mlmodelc", joint_);
    // Without `fused` no bundle is written for the combined network, leaving the separate decoder
    // and joint.
    if (fused) serve("decoder_joint.mlmodelc", decoderJoint_);
    // Starting from an explicit object makes an empty vocabulary serialize as {} rather than null.
    // The ids become strings because JSON keys must be strings.
    nlohmann::json pieces = nlohmann::json::object();
    for (const auto& [id, piece] : vocabulary) pieces[std::to_string(id)] = piece;
    testsupport::writeFile(modelDir / "tokenizer.json", pieces.dump());
    if (metadata) testsupport::writeFile(modelDir / "metadata.json", *metadata);
}

// Serializes the geometry so that the metadata can describe the same shapes the models were built
// with.
std::string metadataJson(const NemotronStreamingConfig& config) {
    return nlohmann::json{
        {"sample_rate", config.sampleRate},
        {"mel_features", config.melFeatures},
        {"chunk_mel_frames", config.chunkMelFrames},
        {"chunk_ms", config.chunkMs},
        {"pre_encode_cache", config.preEncodeCache},
        {"total_mel_frames", config.totalMelFrames},
        {"vocab_size", config.vocabSize},
        {"blank_idx", config.blankIdx},
        {"encoder_dim", config.encoderDim},
        {"decoder_hidden", config.decoderHidden},
        {"decoder_layers", config.decoderLayers},
        {"cache_channel_shape", config.cacheChannelShape},
        {"cache_time_shape", config.cacheTimeShape},
    }
        .dump();
}

// A geometry small enough to check by hand. Its numbers depend on one another: 3 cached plus 16
// fresh mel frames make 19, blank 6 is the last of 7 logits, and 4 encoder rows leave room for the
// three markers. Fields not set here keep their defaults.
NemotronStreamingConfig smallGeometry() {
    NemotronStreamingConfig config;
    config.chunkMelFrames = 16;
    config.chunkMs = 160;
    config.preEncodeCache = 3;
    config.totalMelFrames = 19;
    config.vocabSize = 6;
    config.blankIdx = 6;
    config.encoderDim = 4;
    config.decoderHidden = 3;
    config.decoderLayers = 2;
    config.cacheChannelShape = {1, 2, 3, 4};
    config.cacheTimeShape = {1, 2, 4, 2};
    return config;
}

}  // namespace coravox::nemotrontest
