/*
 * Imitates a byte-level encoder and decoder pair so that a decoding loop can be driven to known
 * pronunciations, scripted logits or chosen failures. The encoder copies its ids into the hidden
 * states; the decoder reads them back as the prompt, takes the step from the sequence length and
 * asks `stepFor` for that step's scores. Recorded inputs, table and script share `mutex_`. The run
 * functions use this object directly, so it has to stay alive and in place while either model can
 * still be run, including through a registry.
 */
#include "engine/tts-frontend/testing/toy_multilingual_g2p_models.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "engine/tts-frontend/multilingual_g2p_model.h"
#include "platform/ml/ml_error.h"
#include "platform/ml/model_description.h"

namespace coravox::g2ptest {

namespace {

using platform::ml::DimensionRange;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

std::vector<std::int32_t> toyG2PRow(const MultiArray& array) {
    std::vector<std::int32_t> row;
    row.reserve(array.count());
    for (std::size_t i = 0; i < array.count(); ++i) row.push_back(static_cast<std::int32_t>(array.value(i)));
    return row;
}

platform::ml::FeatureDescription toyG2PTokenRow(std::string name) {
    return platform::ml::flexibleMultiArrayFeature(std::move(name), {DimensionRange{1, 1}, DimensionRange{1, {}}},
                                                   MultiArrayDataType::int32);
}

platform::ml::FeatureDescription toyG2PHiddenStates(std::string name) {
    return platform::ml::flexibleMultiArrayFeature(std::move(name),
                                                   {DimensionRange{1, 1}, DimensionRange{1, {}}, DimensionRange{2, 2}},
                                                   MultiArrayDataType::float32);
}

}  // namespace

ToyMultilingualG2PModels::ToyMultilingualG2PModels() : ToyMultilingualG2PModels(Options{}) {}

ToyMultilingualG2PModels::ToyMultilingualG2PModels(Options options) : options_(options) {
    using testsupport::describedModel;
    using testsupport::inputArray;

    encoder_ = std::make_shared<testsupport::SyntheticModel>(
        describedModel({toyG2PTokenRow("input_ids"), toyG2PTokenRow("attention_mask")},
                       {toyG2PHiddenStates("last_hidden_state")}),
        [this](const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
               platform::ml::PredictionContext& output) {
            const std::vector<std::int32_t> ids = toyG2PRow(inputArray(input, "input_ids"));
            const std::vector<std::int32_t> mask = toyG2PRow(inputArray(input, "attention_mask"));
            {
                // Both inputs are stored before the failure checks, so a call that throws or omits
                // its output is still recorded. Storing them under one lock keeps entry k of the
                // two lists from the same call.
                std::lock_guard lock(mutex_);
                encoderInputs_.push_back(ids);
                encoderMasks_.push_back(mask);
            }
            if (options_.failure == Failure::encoderPredictionThrows) {
                throw platform::ml::MLError(platform::ml::MLError::Kind::predictionFailed, "toy encoder failure");
            }
            if (options_.failure == Failure::encoderOmitsOutput) return;
            const auto n = static_cast<std::int64_t>(ids.size());
            MultiArray hidden = output.makeOutput("last_hidden_state", {1, n, 2}, MultiArrayDataType::float32);
            for (std::int64_t i = 0; i < n; ++i) {
                // Ids {10, 11} with mask {1, 0} give the pairs (10, 1) and (11, 0); a position
                // past the end of the mask counts as 0.
                hidden.setValue({0, i, 0}, ids[static_cast<std::size_t>(i)]);
                hidden.setValue({0, i, 1},
                                i < static_cast<std::int64_t>(mask.size()) ? mask[static_cast<std::size_t>(i)] : 0);
            }
            output.setOutput("last_hidden_state", hidden);
        });

    decoder_ = std::make_shared<testsupport::SyntheticModel>(
        describedModel({toyG2PTokenRow("decoder_input_ids"), toyG2PHiddenStates("encoder_hidden_states"),
                        toyG2PTokenRow("encoder_attention_mask")},
                       {platform::ml::flexibleMultiArrayFeature(
                           "logits", {DimensionRange{1, 1}, DimensionRange{1, {}}, DimensionRange{0, {}}},
                           MultiArrayDataType::float32)}),
        [this](const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
               platform::ml::PredictionContext& output) {
            const std::vector<std::int32_t> sequence = toyG2PRow(inputArray(input, "decoder_input_ids"));
            const MultiArray hidden = inputArray(input, "encoder_hidden_states");
            // The prompt is recovered from the hidden states, not from `encoderInputs_`, so a
            // pronunciation is found only if the decoder was handed the states that belong to that
            // word.
            std::vector<std::int32_t> prompt;
            for (std::int64_t i = 0; i < hidden.shape()[1]; ++i) {
                prompt.push_back(static_cast<std::int32_t>(hidden.value({0, i, 0})));
            }
            {
                std::lock_guard lock(mutex_);
                decoderInputs_.push_back(sequence);
            }
            if (options_.failure == Failure::decoderPredictionThrows) {
                throw platform::ml::MLError(platform::ml::MLError::Kind::predictionFailed, "toy decoder failure");
            }
            if (options_.failure == Failure::decoderOmitsOutput) return;
            const auto t = static_cast<std::int64_t>(sequence.size());
            const std::int64_t vocabulary = options_.vocabularySize;
            MultiArray logits = output.makeOutput("logits", {1, t, vocabulary}, MultiArrayDataType::float32);
            float* values = logits.dataAs<float>();
            // Scores start at minus infinity, so a token the step does not name cannot beat one it
            // names with a finite value, and the earlier rows hold no usable score.
            std::fill(values, values + logits.count(), -std::numeric_limits<float>::infinity());
            // Rows lie one after another: with t = 3 and a vocabulary of 10, the last row starts
            // at value 20.
            float* last = values + (t - 1) * vocabulary;
            // `stepFor` takes `mutex_` itself, so it is called after the recording block has
            // released it. A sequence of one token asks for step 0.
            for (const auto& [token, value] : stepFor(prompt, sequence.size() - 1)) {
                // Ids outside the vocabulary are dropped, since they would write outside the last
                // row.
                if (token >= 0 && token < vocabulary) last[token] = value;
            }
            output.setOutput("logits", logits);
        });
}

ToyMultilingualG2PModels::StepLogits ToyMultilingualG2PModels::stepFor(const std::vector<std::int32_t>& prompt,
                                                                       std::size_t step) const {
    std::lock_guard lock(mutex_);
    const std::int32_t afterwards = options_.neverEnds ? options_.fillerToken : MultilingualG2PModel::eosTokenId;
    // A script takes precedence over the table and ignores the prompt. Past its last step, or at
    // once if it is empty, the answer is `afterwards`.
    if (script_) return step < script_->size() ? (*script_)[step] : StepLogits{{afterwards, 0.0f}};
    const auto entry = table_.find(prompt);
    // An unknown prompt behaves like an empty pronunciation: the answer is `afterwards` from step
    // 0 on.
    if (entry == table_.end() || step >= entry->second.size()) return {{afterwards, 0.0f}};
    // Each step yields one byte of the string, not one character. The cast to unsigned char keeps
    // bytes from 0x80 up positive where char is signed: "ˈ" in UTF-8 is 0xCB 0x88, so it takes two
    // steps with ids 203 and 136, each plus `byteOffset`.
    const auto byte = static_cast<unsigned char>(entry->second[step]);
    return {{static_cast<std::int32_t>(byte) + MultilingualG2PModel::byteOffset, 0.0f}};
}

void ToyMultilingualG2PModels::addPronunciation(MultilingualG2PLanguage language, const std::string& word,
                                                const std::string& pronunciation) {
    std::lock_guard lock(mutex_);
    // The key is the encoded prompt, to be matched against the ids the decoder rebuilds from the
    // hidden states. Adding the same word and language again replaces the entry.
    table_[MultilingualG2PModel::encodePrompt(word, language)] = pronunciation;
}

void ToyMultilingualG2PModels::script(std::vector<StepLogits> steps) {
    std::lock_guard lock(mutex_);
    script_ = std::move(steps);
}

void ToyMultilingualG2PModels::install(testsupport::SyntheticModelRegistry& registry,
                                       const std::filesystem::path& kokoroFolder) {
    const auto serve = [&registry, &kokoroFolder](const char* name, std::shared_ptr<testsupport::SyntheticModel> model,
                                                  bool failsToLoad) {
        const std::filesystem::path location = testsupport::SyntheticModelRegistry::writeBundle(kokoroFolder, name);
        // The loader can run after `install` has returned, so it takes copies, while `serve` may
        // hold references. `name` is copied as a bare pointer and has to point to text that lives
        // as long as the loader.
        registry.add(location,
                     [model, failsToLoad,
                      name](const platform::ml::ModelConfiguration&) -> std::shared_ptr<platform::ml::Model> {
                         if (failsToLoad) {
                             throw platform::ml::MLError(platform::ml::MLError::Kind::unsupportedModel,
                                                         std::string("toy bundle refuses to load: ") + name);
                         }
                         return model;
                     });
    };
    serve(MultilingualG2PModel::encoderFileName, encoder_, options_.failure == Failure::encoderFailsToLoad);
    serve(MultilingualG2PModel::decoderFileName, decoder_, options_.failure == Failure::decoderFailsToLoad);
}

std::vector<std::vector<std::int32_t>> ToyMultilingualG2PModels::encoderInputs() const {
    std::lock_guard lock(mutex_);
    return encoderInputs_;
}

std::vector<std::vector<std::int32_t>> ToyMultilingualG2PModels::encoderMasks() const {
    std::lock_guard lock(mutex_);
    return encoderMasks_;
}

std::vector<std::vector<std::int32_t>> ToyMultilingualG2PModels::decoderInputs() const {
    std::lock_guard lock(mutex_);
    return decoderInputs_;
}

std::size_t ToyMultilingualG2PModels::encoderRuns() const {
    return encoder_->predictionCount();
}
std::size_t ToyMultilingualG2PModels::decoderRuns() const {
    return decoder_->predictionCount();
}

}  // namespace coravox::g2ptest
