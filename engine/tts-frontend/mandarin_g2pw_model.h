#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/tts-frontend/mandarin_bert_tokenizer.h"
#include "engine/tts-frontend/mandarin_polyphone_catalog.h"
#include "platform/ml/multi_array.h"

namespace platform::ml {
class Model;
}

namespace coravox {

// Settles the reading of polyphonic characters from their sentence context with the g2pW BERT
// classifier: the sentence is encoded once, the network runs once per target character with that
// character's token position and scores every label of the catalogue, and the best-scoring label
// among the character's candidates wins.
//
// Everything is fixed at construction, so calls from any number of threads need no lock; the
// model itself may run predictions concurrently. Within one call the runs are sequential.
class MandarinG2pwModel {
public:
    // A failure of one network run; what() is the English description.
    class InferenceError : public std::exception {
    public:
        enum class Kind { missingOutput, shapeMismatch };

        // "g2pW model output '" + name + "' is missing".
        static InferenceError missingOutput(std::string name);
        // "g2pW shape mismatch: " + text.
        static InferenceError shapeMismatch(std::string text);

        Kind kind() const { return kind_; }
        // The output name or the mismatch text.
        const std::string& payload() const { return payload_; }
        const std::string& errorDescription() const { return description_; }
        const char* what() const noexcept override { return description_.c_str(); }

        friend bool operator==(const InferenceError& a, const InferenceError& b) {
            return a.kind_ == b.kind_ && a.payload_ == b.payload_;
        }

    private:
        InferenceError(Kind kind, std::string payload, std::string description);

        Kind kind_;
        std::string payload_;
        std::string description_;
    };

    // Stores the four values; checks nothing.
    MandarinG2pwModel(std::shared_ptr<const platform::ml::Model> model, MandarinBertTokenizer tokenizer,
                      MandarinPolyphoneCatalog catalog, int maxLength);

    // The label text chosen for each settled target, by its position in `chars` (one character
    // per element). Targets out of range, cut off by the tokenizer's length, without catalogue
    // candidates, or whose chosen index is not a label are left out and cost no run. The first
    // failing run ends the call with its error (InferenceError, or the model's own error
    // unchanged); nothing gathered before it is returned.
    std::map<std::int64_t, std::string> disambiguate(const std::vector<std::string>& chars,
                                                     const std::vector<std::int64_t>& targets) const;

    // One network run: the "logits" output as floats, one per element in flat order. Fails with
    // InferenceError(missingOutput "logits") when the output has no such multi-array.
    std::vector<float> predictLogits(const std::vector<std::int32_t>& inputIds,
                                     const std::vector<std::int32_t>& attentionMask,
                                     const std::vector<std::int32_t>& tokenTypeIds,
                                     std::int32_t targetTokenPosition) const;

    // An int32 array of `shape` holding `values`; InferenceError(shapeMismatch) when their
    // number is not the shape's element count ("expected 512 elements for shape [1, 512], got
    // 3"). A shape the array cannot have fails as the array does.
    static platform::ml::MultiArray makeInt32Array(const std::vector<std::int32_t>& values,
                                                   const platform::ml::MultiArray::Shape& shape);

    const std::shared_ptr<const platform::ml::Model>& model() const { return model_; }
    const MandarinBertTokenizer& tokenizer() const { return *tokenizer_; }
    const MandarinPolyphoneCatalog& catalog() const { return catalog_; }
    int maxLength() const { return maxLength_; }

private:
    std::shared_ptr<const platform::ml::Model> model_;
    // Shared between copies: the vocabulary is large and never changes.
    std::shared_ptr<const MandarinBertTokenizer> tokenizer_;
    MandarinPolyphoneCatalog catalog_;
    int maxLength_;
};

}  // namespace coravox
