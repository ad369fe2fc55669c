/*
 * Turns a sentence and a list of character positions into label texts, with one network run per
 * usable position. disambiguate encodes the sentence, filters the positions and compares the
 * scores of the catalogue's candidates. For each run predictLogits packs the token rows through
 * makeInt32Array, calls the model and flattens its answer to floats. Nothing is caught here, so a
 * throw from a run passes straight through disambiguate and its partial map is lost. The const
 * methods write no member, so one call leaves nothing behind for the next.
 */
#include "engine/tts-frontend/mandarin_g2pw_model.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "platform/ml/feature_provider.h"
#include "platform/ml/model.h"

namespace coravox {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

MandarinG2pwModel::InferenceError::InferenceError(Kind kind, std::string payload, std::string description)
    : kind_(kind), payload_(std::move(payload)), description_(std::move(description)) {}

MandarinG2pwModel::InferenceError MandarinG2pwModel::InferenceError::missingOutput(std::string name) {
    // The description must be built before the return statement, which moves the name away into
    // the payload.
    std::string description = "g2pW model output '" + name + "' is missing";
    return {Kind::missingOutput, std::move(name), std::move(description)};
}

MandarinG2pwModel::InferenceError MandarinG2pwModel::InferenceError::shapeMismatch(std::string text) {
    std::string description = "g2pW shape mismatch: " + text;
    return {Kind::shapeMismatch, std::move(text), std::move(description)};
}

MandarinG2pwModel::MandarinG2pwModel(std::shared_ptr<const platform::ml::Model> model,
                                     MandarinBertTokenizer tokenizer, MandarinPolyphoneCatalog catalog,
                                     int maxLength)
    : model_(std::move(model)),
      tokenizer_(std::make_shared<const MandarinBertTokenizer>(std::move(tokenizer))),
      catalog_(std::move(catalog)),
      maxLength_(maxLength) {}

std::map<std::int64_t, std::string> MandarinG2pwModel::disambiguate(const std::vector<std::string>& chars,
                                                                    const std::vector<std::int64_t>& targets) const {
    std::map<std::int64_t, std::string> result;
    if (targets.empty()) return result;

    // The token rows do not depend on the target, so one encoding serves all runs of the call;
    // only the target's token position differs between them.
    const MandarinBertTokenizer::Encoded encoded = tokenizer_->encode(chars, maxLength_);
    const auto charCount = static_cast<std::int64_t>(chars.size());
    const auto encodedCount = static_cast<std::int64_t>(encoded.tokenPositionForChar.size());

    for (const std::int64_t position : targets) {
        // The two upper bounds differ when the tokenizer cuts the sentence: with maxLength 8 and
        // ten characters, position 7 passes the first and fails the second. The checks come before
        // the cast to an unsigned index, which would turn -1 into a huge number.
        if (position < 0 || position >= charCount || position >= encodedCount) continue;
        const auto index = static_cast<std::size_t>(position);
        const std::vector<MandarinPolyphoneCatalog::LabelIndex>* candidates = catalog_.candidates(chars[index]);
        // Skipping here, ahead of predictLogits, is what saves the run; it also guarantees that
        // front() below has an element to return.
        if (!candidates || candidates->empty()) continue;

        const std::vector<float> logits =
            predictLogits(encoded.inputIds, encoded.attentionMask, encoded.tokenTypeIds,
                          static_cast<std::int32_t>(encoded.tokenPositionForChar[index]));

        // Raw logits, first candidate on ties; a candidate the network does not score never wins.
        MandarinPolyphoneCatalog::LabelIndex chosen = candidates->front();
        // Starting at minus infinity with a strict comparison lets a poor score such as -100 still
        // win, while NaN and minus infinity never replace the first candidate.
        float best = -std::numeric_limits<float>::infinity();
        for (const MandarinPolyphoneCatalog::LabelIndex candidate : *candidates) {
            // A network with fewer outputs than the catalogue has labels would otherwise be read
            // past its end: with 7 logits, label 7 is skipped.
            if (candidate < 0 || candidate >= static_cast<std::int64_t>(logits.size())) continue;
            const float score = logits[static_cast<std::size_t>(candidate)];
            if (score > best) {
                chosen = candidate;
                best = score;
            }
        }
        // Assignment by position means a repeated target overwrites its earlier entry instead of
        // adding one.
        if (std::optional<std::string> label = catalog_.bopomofo(chosen)) result[position] = std::move(*label);
    }
    return result;
}

std::vector<float> MandarinG2pwModel::predictLogits(const std::vector<std::int32_t>& inputIds,
                                                    const std::vector<std::int32_t>& attentionMask,
                                                    const std::vector<std::int32_t>& tokenTypeIds,
                                                    std::int32_t targetTokenPosition) const {
    // The three token inputs are a batch of one, [1, sequence length]; the shape comes from
    // inputIds, so a mask or type row of another length fails in makeInt32Array before the model
    // runs.
    const MultiArray::Shape row{1, static_cast<std::int64_t>(inputIds.size())};
    const platform::ml::DictionaryFeatureProvider input({
        {"input_ids", makeInt32Array(inputIds, row)},
        {"attention_mask", makeInt32Array(attentionMask, row)},
        {"token_type_ids", makeInt32Array(tokenTypeIds, row)},
        {"target_position", makeInt32Array({targetTokenPosition}, {1})},
    });
    const std::shared_ptr<platform::ml::FeatureProvider> output = model_->prediction(input);
    // A null output and an output without the named array are treated alike, and both end in the
    // missingOutput error.
    const std::optional<MultiArray> logits = output ? output->multiArrayValue("logits") : std::nullopt;
    if (!logits) throw InferenceError::missingOutput("logits");

    const std::size_t count = logits->count();
    std::vector<float> values(count);
    // Contiguous float storage is copied as it lies; strided or other element types go by value.
    if (logits->dataType() == MultiArrayDataType::float32 && logits->isContiguous()) {
        if (count > 0) std::memcpy(values.data(), logits->dataPointer(), count * sizeof(float));
    } else if (logits->dataType() == MultiArrayDataType::float64 && logits->isContiguous()) {
        const double* data = logits->dataAs<double>();
        for (std::size_t i = 0; i < count; ++i) values[i] = static_cast<float>(data[i]);
    } else {
        // value(i) is indexed in flat order here, so the label index stays the position in the
        // result whatever the array's shape.
        for (std::size_t i = 0; i < count; ++i) values[i] = static_cast<float>(logits->value(i));
    }
    return values;
}

MultiArray MandarinG2pwModel::makeInt32Array(const std::vector<std::int32_t>& values, const MultiArray::Shape& shape) {
    // The array is created before the count is checked, so an impossible shape such as [1, -1]
    // fails with the array's own error and not as a shapeMismatch.
    MultiArray array(shape, MultiArrayDataType::int32);
    std::int64_t count = 1;
    for (const std::int64_t dimension : shape) count *= dimension;
    if (static_cast<std::int64_t>(values.size()) != count) {
        throw InferenceError::shapeMismatch("expected " + std::to_string(count) + " elements for shape " +
                                            platform::ml::describeShape(shape) + ", got " +
                                            std::to_string(values.size()));
    }
    // An empty shape counts one element but its array holds none.
    const std::size_t copied = std::min(values.size(), array.count());
    // The guard avoids handing memcpy the possibly null pointers of empty storage.
    if (copied > 0) std::memcpy(array.dataAs<std::int32_t>(), values.data(), copied * sizeof(std::int32_t));
    return array;
}

}  // namespace coravox
