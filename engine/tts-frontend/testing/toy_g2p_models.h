#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/ml/model_description.h"
#include "tests/support/synthetic_model.h"

// Stand-ins of the English grapheme-to-phoneme encoder and decoder with the real models' feature
// names, types and shapes; the decoder's next token is scripted per step:
//   - encoder: "input_ids" int32 [1, n] → "encoder_hidden_states" float32 [1, n, 2], where
//     element [0, i, 0] carries input id i and [0, i, 1] the length n, so the decoder (and a
//     test) can tell it was handed the encoder's own output;
//   - decoder: "decoder_input_ids" int32 [1, t], "encoder_hidden_states", "position_ids" int32
//     [1, t], "causal_mask" float32 [1, t, t] → "logits" float32 [1, t, V]. Only the last
//     position's row carries the step's script (a one-hot 1.0 at the scripted token, or a whole
//     scripted row); the earlier rows are all 10.0 at index V − 1, so reading the wrong row shows.
namespace coravox::g2ptest {

struct ToyG2PStep {
    static ToyG2PStep token(std::int64_t id) { return ToyG2PStep{id, {}}; }
    static ToyG2PStep row(std::vector<float> logits) { return ToyG2PStep{std::nullopt, std::move(logits)}; }

    std::optional<std::int64_t> tokenId;
    std::vector<float> logits;  // V values, when no token is given
};

struct ToyG2POptions {
    std::int64_t vocabularySize = 16;
    std::vector<ToyG2PStep> script;  // step k is the prediction over a sequence of k + 1 tokens
    std::int64_t endToken = 2;       // answered once the script is used up
    bool neverEnd = false;           // past the script, answer `fillerToken` for ever instead
    std::int64_t fillerToken = 5;
    bool failToLoad = false;         // loading either model throws platform::ml::MLError
    bool failEncoder = false;        // the encoder's prediction throws
    std::optional<int> failDecoderAtStep;
};

class ToyG2PModels {
public:
    explicit ToyG2PModels(ToyG2POptions options = {});

    // Makes "G2PEncoder.mlmodelc" and "G2PDecoder.mlmodelc" bundles in `folder` and serves the
    // two models there through `registry`.
    void install(testsupport::SyntheticModelRegistry& registry, const std::filesystem::path& folder) const;

    struct DecoderCall {
        std::vector<std::int64_t> decoderInputIds;
        std::vector<std::int64_t> positionIds;
        std::vector<float> causalMask;  // t × t, row-major
        std::vector<std::int64_t> hiddenStateIds;  // element 0 of each encoder position
    };
    std::vector<std::vector<std::int64_t>> encoderInputs() const;
    std::vector<DecoderCall> decoderCalls() const;

    static platform::ml::ModelDescription encoderDescription();
    static platform::ml::ModelDescription decoderDescription(std::int64_t vocabularySize);

private:
    struct Record {
        mutable std::mutex mutex;
        std::vector<std::vector<std::int64_t>> encoderInputs;
        std::vector<DecoderCall> decoderCalls;
    };
    ToyG2POptions options_;
    std::shared_ptr<Record> record_;
    std::shared_ptr<testsupport::SyntheticModel> encoder_;
    std::shared_ptr<testsupport::SyntheticModel> decoder_;
};

// A small vocabulary in the file's shape: "a" 4, "b" 5, "c" 6, a digraph "ch" 7 (ignored when
// read), phonemes 4 "æ", 5 "b", 6 "k", 7 "tʃ", 8 "ˈ", a non-integer key "x" and the special ids
// 0 "<pad>", 1 "<s>", 2 "</s>", 3 "<unk>"; no special-id members (the defaults hold).
nlohmann::json toyG2PVocabulary();
// Writes `vocabulary` as "g2p_vocab.json" into `folder` (created when missing).
void writeToyG2PVocabulary(const std::filesystem::path& folder, const nlohmann::json& vocabulary);

}  // namespace coravox::g2ptest
