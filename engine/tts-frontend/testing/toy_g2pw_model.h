#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ml/multi_array.h"
#include "tests/support/synthetic_model.h"

// A table-driven stand-in of the g2pW polyphone network, with the tensor names and types of the
// real one (L is the sequence length):
//   - "input_ids", int32 [1, L]: the sentence's token ids, [CLS] first, [SEP] after the last
//     character, then padding;
//   - "attention_mask", int32 [1, L]: 1 for every real token, 0 for padding;
//   - "token_type_ids", int32 [1, L]: all 0;
//   - "target_position", int32 [1]: the index in "input_ids" of the character to be read;
//   - "logits", one score per catalogue label (float32 [1, labelCount] unless the options say
//     otherwise): element i scores label i.
// The network looks up the token id at "target_position" in its table: a token with a preferred
// label gives that label the score 1 and every other label 0, a token with scripted scores gets
// those, and any other token scores 0 everywhere. A target position outside [0, L) fails the run.
namespace coravox::g2ptest {

class ToyG2pwModel {
public:
    enum class Failure {
        none,
        omitsLogits,  // the network's only output is "scores", so "logits" is missing
        throwsOnRun,  // run number `failingRun` (1-based) throws MLError(predictionFailed)
    };

    struct Options {
        std::int64_t sequenceLength = 512;
        std::int64_t labelCount = 8;
        platform::ml::MultiArrayDataType logitsType = platform::ml::MultiArrayDataType::float32;
        // The shape of "logits"; empty means [1, labelCount]. Its element count is the number of
        // scores.
        platform::ml::MultiArray::Shape logitsShape;
        // For benchmarks: no table and no record of the runs, so a run costs next to nothing;
        // every label scores 0.
        bool free = false;
        Failure failure = Failure::none;
        std::size_t failingRun = 1;
    };

    // The inputs of one run, as the network saw them.
    struct Run {
        std::vector<std::int32_t> inputIds;
        std::vector<std::int32_t> attentionMask;
        std::vector<std::int32_t> tokenTypeIds;
        std::int32_t targetPosition = 0;
    };

    ToyG2pwModel();
    explicit ToyG2pwModel(Options options);

    // The character whose token id is `tokenId` is read as label `label`.
    void prefer(std::int32_t tokenId, std::int64_t label);
    // The scores for `tokenId`, element by element; elements past the list score 0.
    void setScores(std::int32_t tokenId, std::vector<float> scores);

    // Every run so far, in order (always empty in free mode).
    std::vector<Run> runs() const;
    // Predictions that reached the network, failing ones included.
    std::size_t runCount() const;

    const std::shared_ptr<testsupport::SyntheticModel>& model() const { return model_; }

    // Makes "g2pw.mlmodelc" exist in `folder` and serves this network to the model loader at that
    // location while `registry` lives; answers the bundle's path.
    std::filesystem::path install(testsupport::SyntheticModelRegistry& registry,
                                  const std::filesystem::path& folder) const;

private:
    // Shared with the network's function, which may outlive this object inside a registry.
    struct State {
        Options options;
        std::int64_t scoreCount = 0;
        mutable std::mutex mutex;
        std::map<std::int32_t, std::vector<float>> scores;
        std::vector<Run> runs;
        std::size_t runCount = 0;
    };

    std::shared_ptr<State> state_;
    std::shared_ptr<testsupport::SyntheticModel> model_;
};

}  // namespace coravox::g2ptest
