#include "engine/multilingual/testing/multilingual_model_folders.h"

#include <mutex>
#include <tuple>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/ml/ml_error.h"
#include "tests/support/temp_dir.h"

namespace coravox::multilingualtest {

namespace fs = std::filesystem;
using namespace platform::ml;
using nlohmann::json;

namespace {

// Width of one projected encoder frame, and also the divisor that turns a flat index into a frame
// index when the encoder fills "encoder_proj". A variant's `batchedEncoderProjShape` states its
// own width, so a change here does not reach it.
constexpr std::int64_t kProjWidth = 640;

// One shape serves the state inputs and the state outputs, so the "h_out" and "c_out" of one step
// can be fed back as "h_in" and "c_in" of the next.
MultiArray::Shape stateShape(const NemotronMultilingualStreamingConfig& config) {
    return {config.decoderLayers, 1, config.decoderHidden};
}

FeatureDescription f32(std::string name, MultiArray::Shape shape) {
    return multiArrayFeature(std::move(name), std::move(shape), MultiArrayDataType::float32);
}
FeatureDescription i32(std::string name, MultiArray::Shape shape) {
    return multiArrayFeature(std::move(name), std::move(shape), MultiArrayDataType::int32);
}

// Shared by the plain decoder and the three fused decoder-joint networks, which append their
// encoder input to it; a change here alters all four.
std::vector<FeatureDescription> decoderInputs(const NemotronMultilingualStreamingConfig& config) {
    return {i32("token", {1, 1}), i32("token_length", {1}), f32("h_in", stateShape(config)),
            f32("c_in", stateShape(config))};
}

}  // namespace

// The numbers depend on each other. The blank is 12, right after the twelve pieces 0 to 11, so
// logits are 13 wide. The encoder width 16 returns as the last dimension of the channel cache and
// the third of the time cache. The default prompt 101 is the id of "auto", and the tag ids 0 to 3
// are the first four entries of `smallPieces()`.
NemotronMultilingualStreamingConfig smallConfig() {
    NemotronMultilingualStreamingConfig config;
    config.melFeatures = 8;
    config.chunkMelFrames = 16;
    config.chunkMs = 160;
    config.totalMelFrames = 25;
    config.vocabSize = 12;
    config.blankIdx = 12;
    config.encoderDim = 16;
    config.cacheChannelShape = {1, 2, 4, 16};
    config.cacheTimeShape = {1, 2, 16, 2};
    config.numPrompts = 128;
    config.defaultPromptId = 101;
    config.promptDictionary = {{"auto", 101}, {"en", 1}, {"de", 2}, {"fr", 3}, {"es", 4}};
    config.langTagTokenIds = {0, 1, 2, 3};
    return config;
}

// The position is the token id, so a new piece belongs at the end, with `vocabSize` and `blankIdx`
// raised along with it. The last four pieces share beginnings and one of them, "rnetes", has no
// word mark, so "▁kube" followed by "rnetes" forms a single word.
std::vector<std::string> smallPieces() {
    return {"<en>", "<de>", "<fr>", "<es>", "\u2581guten", "\u2581tag", "\u2581hello", "\u2581world",
            "\u2581ku", "\u2581kub", "\u2581kube", "rnetes"};
}

std::string metadataJson(const NemotronMultilingualStreamingConfig& config) {
    // Starting from an explicit object makes an empty dictionary come out as {} and not as null.
    json prompts = json::object();
    for (const auto& [key, id] : config.promptDictionary) prompts[key] = id;
    const json document = {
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
        {"num_prompts", config.numPrompts},
        {"default_prompt_id", config.defaultPromptId},
        {"prompt_dictionary", prompts},
        {"lang_tag_token_ids", std::vector<std::int64_t>(config.langTagTokenIds.begin(), config.langTagTokenIds.end())},
    };
    // Indented by two spaces. Serializing throws if a string, such as a prompt key, is not valid
    // UTF-8.
    return document.dump(2);
}

std::string tokenizerJson(const std::vector<std::string>& pieces) {
    json document = json::object();
    // The ids become string keys, which the JSON object keeps in text order: "10" and "11" stand
    // before "2" in the file. A reader has to take the id from the key, not from the position.
    for (std::size_t id = 0; id < pieces.size(); ++id) document[std::to_string(id)] = pieces[id];
    return document.dump(2);
}

// The call log and the list of failing networks. It is held by shared pointer because the closures
// given to the registry use it too, and the mutex covers both containers since predictions may
// come from several threads.
struct ModelFolder::Recorder {
    mutable std::mutex mutex;
    std::vector<Prediction> predictions;
    // The transparent comparison lets `record` look up a string_view without building a string.
    std::set<std::string, std::less<>> failing;

    // Records the call; throws for a failing model.
    void record(std::string_view model, const FeatureProvider& input, const ModelDescription& description,
                bool withState) {
        Prediction prediction{std::string(model), {}, {}, withState};
        // Goes through the declared inputs, not those passed in: an input the network does not
        // declare leaves no trace, and a declared one that is absent or not a multi-array is
        // skipped without an error. A test sees the omission as a missing key in `shapes`.
        for (const auto& [name, feature] : description.inputDescriptionsByName) {
            const auto value = input.featureValue(name);
            if (!value || !value->multiArrayValue()) continue;
            const MultiArray array = *value->multiArrayValue();
            prediction.shapes[name] = array.shape();
            // An empty array has no element 0, so it is listed in `shapes` but not in
            // `firstValues`.
            if (array.count() > 0) prediction.firstValues[name] = array.value(std::size_t{0});
        }
        // The lock is taken only after the inputs have been read, so concurrent predictions wait
        // just for the append. The log order is the order in which calls get here.
        std::lock_guard lock(mutex);
        predictions.push_back(std::move(prediction));
        // Checked after the append, so a prediction that is made to fail still counts in
        // `predictions()`.
        if (failing.contains(model)) {
            throw MLError(MLError::Kind::predictionFailed, "the " + std::string(model) + " stand-in was told to fail");
        }
    }
};

// The recorder has to exist before the registration loop, because each closure copies the pointer
// to it. The JSON files are written from the variant as given, without a check that pieces, blank
// and vocabulary size agree, so a test can pass a mismatched set on purpose. An unknown network
// name makes the constructor throw, unless its form is `damaged`, which is handled before the name
// is looked at.
ModelFolder::ModelFolder(testsupport::SyntheticModelRegistry& registry, const fs::path& parent, std::string name,
                         Variant variant)
    : registry_(registry),
      path_(parent / name),
      compiledFolder_(parent / (name + "-compiled")),
      variant_(std::move(variant)),
      recorder_(std::make_shared<Recorder>()) {
    fs::create_directories(path_);
    if (variant_.writeMetadata) testsupport::writeFile(path_ / "metadata.json", metadataJson(variant_.config));
    if (variant_.writeTokenizer) testsupport::writeFile(path_ / "tokenizer.json", tokenizerJson(variant_.pieces));
    for (const auto& [model, form] : variant_.models) registerModel(model, form);
}

ModelFolder::~ModelFolder() {
    // Give write permission back so the temporary folder can go.
    std::error_code error;
    // Undoes `makeReadOnly()`. The overload with an error code is used because a destructor must
    // not throw, for instance when the folder is already gone.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
}

fs::path ModelFolder::bundle(std::string_view model) const { return path_ / (std::string(model) + ".mlmodelc"); }
fs::path ModelFolder::package(std::string_view model) const { return path_ / (std::string(model) + ".mlpackage"); }
fs::path ModelFolder::compiledLocation(std::string_view model) const {
    return compiledFolder_ / (std::string(model) + ".mlmodelc");
}

// Returns a copy taken under the lock, so the caller can go through it while further predictions
// arrive.
std::vector<Prediction> ModelFolder::predictions() const {
    std::lock_guard lock(recorder_->mutex);
    return recorder_->predictions;
}

std::vector<Prediction> ModelFolder::predictions(std::string_view model) const {
    std::vector<Prediction> result;
    // Works on the copy returned by the other overload, so the entries can be moved out and the
    // lock is not held while filtering. The order of the calls is kept.
    for (auto& prediction : predictions()) {
        if (prediction.model == model) result.push_back(std::move(prediction));
    }
    return result;
}

// Takes effect in closures that are already registered, since they consult the same set at each
// call. There is no way back for a folder, and a name that is not registered has no effect.
void ModelFolder::failPredictions(std::string_view model) {
    std::lock_guard lock(recorder_->mutex);
    recorder_->failing.emplace(model);
}

// Changes the folder entry alone: files inside keep their own permissions, and the separate folder
// for compiled bundles stays writable. Compiling a package can therefore still succeed while
// moving the result next to the package fails. Unlike the destructor, this throws if the
// permissions cannot be changed.
void ModelFolder::makeReadOnly() {
    fs::permissions(path_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

// Builds the declared interface that `registerModel` hands to the registry. The names, shapes and
// types here have to match what the closures there read and write, so both need changing together.
ModelDescription ModelFolder::describe(std::string_view model) const {
    const auto& config = variant_.config;
    // One more than the pieces, for the blank: 12 pieces give 13 columns, the blank in column 12.
    const std::int64_t V = config.vocabSize + 1;
    const std::int64_t D = config.encoderDim;
    const std::int64_t H = config.decoderHidden;
    ModelDescription description;
    std::vector<FeatureDescription> inputs;
    std::vector<FeatureDescription> outputs;
    std::vector<FeatureDescription> states;
    const std::vector<FeatureDescription> stateOutputs{f32("h_out", stateShape(config)),
                                                       f32("c_out", stateShape(config))};
    if (model == kEncoder) {
        inputs = {f32("mel", {1, config.melFeatures, config.totalMelFrames}), i32("mel_length", {1}),
                  i32("cache_len", {1}), i32("prompt_id", {1})};
        outputs = {f32("encoded", {1, D, variant_.encoderFrames}), i32("cache_len_out", {1})};
        if (variant_.encoderProjOutput) outputs.push_back(f32("encoder_proj", {1, variant_.encoderFrames, kProjWidth}));
        // The caches are either states or input/output pairs, not both. A loader can tell the two
        // kinds of encoder apart by whether the state list is empty.
        if (variant_.statefulEncoder) {
            states = {stateFeature("cache_channel", config.cacheChannelShape, MultiArrayDataType::float32),
                      stateFeature("cache_time", config.cacheTimeShape, MultiArrayDataType::float32)};
        } else {
            inputs.push_back(f32("cache_channel", config.cacheChannelShape));
            inputs.push_back(f32("cache_time", config.cacheTimeShape));
            outputs.push_back(f32("cache_channel_out", config.cacheChannelShape));
            outputs.push_back(f32("cache_time_out", config.cacheTimeShape));
        }
    } else if (model == kDecoder) {
        inputs = decoderInputs(config);
        outputs = {f32("decoder_out", {1, H, 1})};
        outputs.insert(outputs.end(), stateOutputs.begin(), stateOutputs.end());
    } else if (model == kJoint) {
        inputs = {f32("encoder", {1, D, 1}), f32("decoder", {1, H, 1})};
        outputs = {f32("logits", {1, 1, 1, V})};
    } else if (model == kDecoderJoint || model == kDecoderJointArgmax || model == kDecoderJointNoEncProj) {
        inputs = decoderInputs(config);
        inputs.push_back(model == kDecoderJointNoEncProj ? f32("encoder_proj", {1, 1, kProjWidth})
                                                         : f32("encoder", {1, D, 1}));
        // The fused networks carry no "decoder_out": the decoder column stays inside them, and
        // only the states and the choice come out.
        outputs = stateOutputs;
        outputs.push_back(model == kDecoderJointArgmax ? i32("token_id", {1}) : f32("logits", {1, 1, 1, V}));
    } else if (model == kJointNoEncProjBatched) {
        const auto& shape = variant_.batchedEncoderProjShape;
        // The window is the second dimension of the declared projection. A shape with one
        // dimension describes a window of 1, so "logits" keeps four dimensions even for such an
        // odd input.
        const std::int64_t K = shape.size() > 1 ? shape[1] : 1;
        inputs = {f32("encoder_proj", shape), f32("decoder", {1, H, 1})};
        outputs = {f32("logits", {1, K, 1, V})};
    } else {
        throw std::invalid_argument("no multilingual network is called " + std::string(model));
    }
    // The qualified name is needed, as the member function `describe` would otherwise hide the
    // free one.
    description.inputDescriptionsByName = platform::ml::describe(std::move(inputs));
    description.outputDescriptionsByName = platform::ml::describe(std::move(outputs));
    description.stateDescriptionsByName = platform::ml::describe(std::move(states));
    return description;
}

// Writes the network's files and registers its closure. The closures capture values and the shared
// recorder but not `this`, so the registry may call them without touching the folder object.
void ModelFolder::registerModel(std::string_view model, ModelForm form) {
    const std::string name(model);
    // Puts the bundle on disk without telling the registry, so the path exists but nothing can be
    // loaded from it.
    if (form == ModelForm::damaged) {
        testsupport::SyntheticModelRegistry::writeBundle(path_, name + ".mlmodelc");
        return;
    }
    const ModelDescription description = describe(model);
    const auto config = variant_.config;
    const std::int64_t blank = config.blankIdx;
    const std::int64_t emitted = variant_.emittedToken;
    const std::int64_t V = config.vocabSize + 1;
    // The joints' choice: after a blank the variant's token, after anything else the blank.
    auto choose = [blank, emitted](double lastToken) {
        // With the small configuration a last token of 12 (the blank) gives 4, and a last token of
        // 4 gives 12. A decoding loop thus gets one token after a blank and then blanks for as
        // long as 4 stays the last token fed.
        return static_cast<std::int64_t>(lastToken) == blank ? emitted : blank;
    };
    auto oneHot = [V](MultiArray& logits, std::int64_t row, std::int64_t token) {
        // The row's start plus the token: row 2, token 4 and 13 columns give flat index 30. A
        // token outside the columns is ignored, which leaves that row without a peak.
        if (token >= 0 && token < V) logits.setValue(static_cast<std::size_t>(row * V + token), 1.0);
    };
    // The two states answer different questions. Starting from zeros, three chained steps leave 3
    // everywhere in "h_out", so it shows whether states were carried over, while "c_out" shows
    // which token was fed last.
    auto writeStates = [config](const FeatureProvider& input, PredictionContext& output, double token) {
        const MultiArray hIn = testsupport::inputArray(input, "h_in");
        MultiArray h = output.makeOutput("h_out", stateShape(config), MultiArrayDataType::float32);
        MultiArray c = output.makeOutput("c_out", stateShape(config), MultiArrayDataType::float32);
        for (std::size_t i = 0; i < h.count(); ++i) {
            h.setValue(i, hIn.value(i) + 1.0);
            c.setValue(i, token);
        }
    };
    const std::shared_ptr<Recorder> recorder = recorder_;
    const Variant variant = variant_;

    testsupport::SyntheticModel::Evaluate evaluate;
    if (model == kEncoder) {
        evaluate = [recorder, description, variant](const FeatureProvider& input, ModelState* state,
                                                    PredictionContext& output) {
            // Recorded before the state check, so a stateful encoder called without its state
            // still appears in the log, with `withState` false.
            recorder->record(kEncoder, input, description, state != nullptr);
            if (variant.statefulEncoder && !state) {
                throw MLError(MLError::Kind::stateUnavailable, "the stateful encoder stand-in needs its state");
            }
            const auto& config = variant.config;
            const double prompt = testsupport::inputArray(input, "prompt_id").value(std::size_t{0});
            MultiArray encoded =
                output.makeOutput("encoded", {1, config.encoderDim, variant.encoderFrames}, MultiArrayDataType::float32);
            for (std::size_t i = 0; i < encoded.count(); ++i) encoded.setValue(i, prompt);
            if (variant.encoderProjOutput) {
                MultiArray proj =
                    output.makeOutput("encoder_proj", {1, variant.encoderFrames, kProjWidth}, MultiArrayDataType::float32);
                for (std::size_t i = 0; i < proj.count(); ++i) {
                    // Integer division recovers the frame from the flat index: element 639 belongs
                    // to frame 0, element 640 to frame 1. A joint stage can be checked for having
                    // received the right frame by reading one element.
                    proj.setValue(i, static_cast<double>(static_cast<std::int64_t>(i) / kProjWidth));
                }
            }
            MultiArray cacheLen = output.makeOutput("cache_len_out", {1}, MultiArrayDataType::int32);
            // Chained calls count up from the length fed first, so a "cache_len" that was not
            // carried over shows up as a repeated value.
            cacheLen.setValue(std::size_t{0}, testsupport::inputArray(input, "cache_len").value(std::size_t{0}) + 1);
            if (state) {
                for (const char* name : {"cache_channel", "cache_time"}) {
                    // Written in place, so the caller's state object changes with the call. Two
                    // streams that share a state by mistake would see each other's increments.
                    MultiArray buffer = state->multiArray(name);
                    for (std::size_t i = 0; i < buffer.count(); ++i) buffer.setValue(i, buffer.value(i) + 1.0);
                }
                // A stateful encoder declares no cache outputs, so the loop below must not run for
                // it.
                return;
            }
            for (const auto& [in, out, shape] :
                 {std::tuple{"cache_channel", "cache_channel_out", config.cacheChannelShape},
                  std::tuple{"cache_time", "cache_time_out", config.cacheTimeShape}}) {
                // Reads the cache as an input and writes a new array, so the caller has to feed
                // the output back to see the count rise.
                const MultiArray cache = testsupport::inputArray(input, in);
                MultiArray next = output.makeOutput(out, shape, MultiArrayDataType::float32);
                for (std::size_t i = 0; i < next.count(); ++i) next.setValue(i, cache.value(i) + 1.0);
            }
        };
    } else if (model == kDecoder) {
        evaluate = [recorder, description, config, writeStates](const FeatureProvider& input, ModelState*,
                                                                 PredictionContext& output) {
            recorder->record(kDecoder, input, description, false);
            const double token = testsupport::inputArray(input, "token").value(std::size_t{0});
            MultiArray out = output.makeOutput("decoder_out", {1, config.decoderHidden, 1}, MultiArrayDataType::float32);
            // Element 0 is the one the joints read from their "decoder" input. This is how the
            // last token travels from the separate decoder to the joint.
            out.setValue(std::size_t{0}, token);
            writeStates(input, output, token);
        };
    } else if (model == kJoint || model == kJointNoEncProjBatched) {
        // The closure outlives this call, so it keeps its own string instead of the string_view
        // parameter, whose text belongs to the caller.
        const std::string owned = name;
        evaluate = [recorder, description, owned, choose, oneHot, V](const FeatureProvider& input, ModelState*,
                                                                     PredictionContext& output) {
            recorder->record(owned, input, description, false);
            // The batched joint takes its row count from the array it is given, and the plain
            // joint has a single row.
            const std::int64_t rows =
                owned == kJoint ? 1 : testsupport::inputArray(input, "encoder_proj").shape().at(1);
            MultiArray logits = output.makeOutput("logits", {1, rows, 1, V}, MultiArrayDataType::float32);
            const double last = testsupport::inputArray(input, "decoder").value(std::size_t{0});
            // Each row gets the same choice, since it depends on the decoder column alone; the
            // encoder frames play no part.
            for (std::int64_t row = 0; row < rows; ++row) oneHot(logits, row, choose(last));
        };
    } else {
        // Only the three fused networks get here, because `describe` has already thrown for an
        // unknown name.
        const std::string owned = name;
        evaluate = [recorder, description, owned, choose, oneHot, writeStates, V](
                       const FeatureProvider& input, ModelState*, PredictionContext& output) {
            recorder->record(owned, input, description, false);
            // The fused networks take the last token straight from their own input, where the
            // separate joint reads it from the decoder column. Both routes give the same choice
            // for the same token.
            const double token = testsupport::inputArray(input, "token").value(std::size_t{0});
            if (owned == kDecoderJointArgmax) {
                MultiArray id = output.makeOutput("token_id", {1}, MultiArrayDataType::int32);
                id.setValue(std::size_t{0}, static_cast<double>(choose(token)));
            } else {
                MultiArray logits = output.makeOutput("logits", {1, 1, 1, V}, MultiArrayDataType::float32);
                oneHot(logits, 0, choose(token));
            }
            writeStates(input, output, token);
        };
    }

    const fs::path bundleLocation = bundle(model);
    if (form == ModelForm::bundle) {
        testsupport::SyntheticModelRegistry::writeBundle(path_, name + ".mlmodelc");
        registry_.add(bundleLocation, description, evaluate);
        return;
    }
    // A package: compiling yields a bundle elsewhere, which a loader may move next to the package.
    fs::create_directories(package(model));
    // Gives the package some content of its own on disk, naming the network it stands for.
    testsupport::writeFile(package(model) / "Manifest.json", "{\"synthetic\": \"" + name + "\"}");
    const fs::path compiled = compiledLocation(model);
    // The bundle is written only to the compiled folder. Next to the package nothing exists yet,
    // so a loader that looks there first finds no cached result.
    testsupport::SyntheticModelRegistry::writeBundle(compiledFolder_, name + ".mlmodelc");
    registry_.addPackage(package(model), compiled);
    registry_.add(compiled, description, evaluate);
    // Registered in advance for the place a loader may move the bundle to. Both locations use the
    // same closure and recorder, so predictions land in one log wherever the bundle was loaded
    // from.
    registry_.add(bundleLocation, description, evaluate);
}

}  // namespace coravox::multilingualtest
