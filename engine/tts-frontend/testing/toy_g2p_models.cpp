/*
 * Runs two synthetic models whose answers follow from their inputs and a script, and records what
 * they were asked. The constructor builds both around one mutex-guarded Record; `install` then
 * offers them to a registry, and a test reads copies of the record afterwards. The decoder keeps
 * no step counter: it derives the step from the length of the sequence it receives, so repeating a
 * call gives the same prediction.
 */
#include "engine/tts-frontend/testing/toy_g2p_models.h"

#include <fstream>
#include <stdexcept>

#include "platform/ml/ml_error.h"

namespace coravox::g2ptest {

using platform::ml::DimensionRange;
using platform::ml::flexibleMultiArrayFeature;
using platform::ml::ModelDescription;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace {

std::vector<std::int64_t> toyG2PIntegers(const MultiArray& array) {
    std::vector<std::int64_t> out;
    for (const double v : array.values()) out.push_back(static_cast<std::int64_t>(v));
    return out;
}

}  // namespace

ModelDescription ToyG2PModels::encoderDescription() {
    return testsupport::describedModel(
        {flexibleMultiArrayFeature("input_ids", {{1, 1}, {1, std::nullopt}}, MultiArrayDataType::int32)},
        {flexibleMultiArrayFeature("encoder_hidden_states", {{1, 1}, {1, std::nullopt}, {2, 2}},
                                   MultiArrayDataType::float32)});
}

// The last logits dimension is pinned to one size, so it has to equal the size the decoder gives
// its output; the constructor takes both from the same options.
ModelDescription ToyG2PModels::decoderDescription(std::int64_t vocabularySize) {
    return testsupport::describedModel(
        {flexibleMultiArrayFeature("decoder_input_ids", {{1, 1}, {1, std::nullopt}}, MultiArrayDataType::int32),
         flexibleMultiArrayFeature("encoder_hidden_states", {{1, 1}, {1, std::nullopt}, {2, 2}},
                                   MultiArrayDataType::float32),
         flexibleMultiArrayFeature("position_ids", {{1, 1}, {1, std::nullopt}}, MultiArrayDataType::int32),
         flexibleMultiArrayFeature("causal_mask", {{1, 1}, {1, std::nullopt}, {1, std::nullopt}},
                                   MultiArrayDataType::float32)},
        {flexibleMultiArrayFeature("logits", {{1, 1}, {1, std::nullopt}, {vocabularySize, vocabularySize}},
                                   MultiArrayDataType::float32)});
}

ToyG2PModels::ToyG2PModels(ToyG2POptions options)
    : options_(std::move(options)), record_(std::make_shared<Record>()) {
    // The run functions capture these two local copies rather than `this`, so a model held by a
    // registry keeps working after this object is gone. `opts` is copied from `options_` because
    // the parameter has already been moved from.
    const std::shared_ptr<Record> record = record_;
    const ToyG2POptions opts = options_;

    encoder_ = std::make_shared<testsupport::SyntheticModel>(
        encoderDescription(),
        [record, opts](const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
                       platform::ml::PredictionContext& output) {
            const std::vector<std::int64_t> ids = toyG2PIntegers(testsupport::inputArray(input, "input_ids"));
            {
                // The input is recorded before the failure check, so a refused call still shows up
                // in `encoderInputs`. The block releases the lock before the throw and the output
                // work.
                const std::lock_guard lock(record->mutex);
                record->encoderInputs.push_back(ids);
            }
            if (opts.failEncoder) throw std::runtime_error("toy encoder refuses");
            const auto n = static_cast<std::int64_t>(ids.size());
            MultiArray hidden = output.makeOutput("encoder_hidden_states", {1, n, 2}, MultiArrayDataType::float32);
            for (std::int64_t i = 0; i < n; ++i) {
                // Ids {4, 5} give the pairs (4, 2) and (5, 2).
                hidden.setValue({0, i, 0}, static_cast<double>(ids[static_cast<std::size_t>(i)]));
                hidden.setValue({0, i, 1}, static_cast<double>(n));
            }
            output.setOutput("encoder_hidden_states", hidden);
        });

    decoder_ = std::make_shared<testsupport::SyntheticModel>(
        decoderDescription(opts.vocabularySize),
        [record, opts](const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
                       platform::ml::PredictionContext& output) {
            DecoderCall call;
            call.decoderInputIds = toyG2PIntegers(testsupport::inputArray(input, "decoder_input_ids"));
            call.positionIds = toyG2PIntegers(testsupport::inputArray(input, "position_ids"));
            call.causalMask = testsupport::inputArray(input, "causal_mask").floatValues();
            const MultiArray hidden = testsupport::inputArray(input, "encoder_hidden_states");
            for (std::int64_t i = 0; i < hidden.shape()[1]; ++i) {
                call.hiddenStateIds.push_back(static_cast<std::int64_t>(hidden.value({0, i, 0})));
            }
            const auto t = static_cast<std::int64_t>(call.decoderInputIds.size());
            const auto step = static_cast<std::size_t>(t - 1);
            {
                const std::lock_guard lock(record->mutex);
                record->decoderCalls.push_back(call);
            }
            // The optional is tested for presence, so step 0 can be chosen to fail as well. The
            // call is already in the record by now.
            if (opts.failDecoderAtStep && static_cast<int>(step) == *opts.failDecoderAtStep) {
                throw std::runtime_error("toy decoder refuses");
            }
            const std::int64_t v = opts.vocabularySize;
            MultiArray logits = output.makeOutput("logits", {1, t, v}, MultiArrayDataType::float32);
            // With t = 3 and v = 16, rows 0 and 1 get 10.0 at index 15 and row 2 is left for the
            // script; with t = 1 the loop does not run.
            for (std::int64_t row = 0; row + 1 < t; ++row) logits.setValue({0, row, v - 1}, 10.0);
            if (step < opts.script.size() && !opts.script[step].tokenId) {
                const std::vector<float>& scripted = opts.script[step].logits;
                for (std::int64_t k = 0; k < v && k < static_cast<std::int64_t>(scripted.size()); ++k) {
                    logits.setValue({0, t - 1, k}, scripted[static_cast<std::size_t>(k)]);
                }
            } else {
                // A step inside the script reaches this branch only with `tokenId` set, so the
                // dereference holds. With a two-entry script, t = 1 and t = 2 use entries 0 and 1,
                // while t = 3 gives step 2 and falls to the filler or end token. The chosen id has
                // to lie in [0, v) because it indexes the row.
                const std::int64_t token = step < opts.script.size() ? *opts.script[step].tokenId
                                           : opts.neverEnd          ? opts.fillerToken
                                                                    : opts.endToken;
                logits.setValue({0, t - 1, token}, 1.0);
            }
            output.setOutput("logits", logits);
        });
}

void ToyG2PModels::install(testsupport::SyntheticModelRegistry& registry, const std::filesystem::path& folder) const {
    const bool fail = options_.failToLoad;
    for (const auto& entry : {std::pair{"G2PEncoder.mlmodelc", encoder_}, std::pair{"G2PDecoder.mlmodelc", decoder_}}) {
        const std::filesystem::path bundle = testsupport::SyntheticModelRegistry::writeBundle(folder, entry.first);
        // The loader runs later, when the bundle is loaded, so it captures copies: the loop's
        // pairs and `bundle` are gone by then. A refusal to load therefore appears at load time,
        // not in `install`.
        registry.add(bundle, [fail, model = entry.second, bundle](const platform::ml::ModelConfiguration&)
                                 -> std::shared_ptr<platform::ml::Model> {
            if (fail) {
                throw platform::ml::MLError(platform::ml::MLError::Kind::unsupportedModel,
                                            "toy model refuses to load: " + bundle.string());
            }
            return model;
        });
    }
}

std::vector<std::vector<std::int64_t>> ToyG2PModels::encoderInputs() const {
    const std::lock_guard lock(record_->mutex);
    return record_->encoderInputs;
}

std::vector<ToyG2PModels::DecoderCall> ToyG2PModels::decoderCalls() const {
    const std::lock_guard lock(record_->mutex);
    return record_->decoderCalls;
}

nlohmann::json toyG2PVocabulary() {
    // nlohmann::json turns a braced list of pairs that start with a string into an object, so the
    // ids under "id_to_phoneme" are string keys.
    return nlohmann::json{
        {"grapheme_to_id", {{"a", 4}, {"b", 5}, {"c", 6}, {"ch", 7}}},
        {"id_to_phoneme",
         {{"0", "<pad>"}, {"1", "<s>"}, {"2", "</s>"}, {"3", "<unk>"}, {"4", "æ"}, {"5", "b"}, {"6", "k"},
          {"7", "tʃ"}, {"8", "ˈ"}, {"x", "?"}}},
    };
}

void writeToyG2PVocabulary(const std::filesystem::path& folder, const nlohmann::json& vocabulary) {
    std::filesystem::create_directories(folder);
    std::ofstream out(folder / "g2p_vocab.json", std::ios::binary | std::ios::trunc);
    out << vocabulary.dump();
    // A stream that failed to open also fails the insertion, so this test catches that case too.
    if (!out) throw std::runtime_error("cannot write " + (folder / "g2p_vocab.json").string());
}

}  // namespace coravox::g2ptest
