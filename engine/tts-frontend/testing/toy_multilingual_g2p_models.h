#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/core/engine_enums.h"
#include "platform/ml/model.h"
#include "tests/support/synthetic_model.h"

// A table-driven stand-in of the byte-level multilingual grapheme-to-phoneme encoder and decoder,
// with the tensor names and types of the real pair:
//   - encoder: "input_ids" and "attention_mask", int32 [1, n]; "last_hidden_state", float32
//     [1, n, 2], whose element [0, i, 0] carries input token i and [0, i, 1] the mask value i, so
//     the decoder knows the prompt without a hidden model of its own;
//   - decoder: "decoder_input_ids" int32 [1, t], "encoder_hidden_states" as above,
//     "encoder_attention_mask" int32 [1, n]; "logits", float32 [1, t, vocabularySize], minus
//     infinity everywhere but the entries the script sets at the last position t − 1.
// The decoder answers a prompt it has in its table with the pronunciation's bytes (+ 3), one per
// step, then the end token; a scripted step list, when set, decides every step instead.
namespace coravox::g2ptest {

class ToyMultilingualG2PModels {
public:
    // Logit entries of one step's last position: token → value; all others are minus infinity.
    using StepLogits = std::vector<std::pair<std::int32_t, float>>;

    enum class Failure {
        none,
        encoderFailsToLoad,  // the loader throws MLError(unsupportedModel) for the encoder
        decoderFailsToLoad,
        encoderPredictionThrows,
        decoderPredictionThrows,
        encoderOmitsOutput,  // "last_hidden_state" is missing from the encoder's result
        decoderOmitsOutput,  // "logits" is missing
    };

    struct Options {
        std::int64_t vocabularySize = 384;
        // Never emit the end token: after the pronunciation (or the script) the decoder goes on
        // emitting `fillerToken`.
        bool neverEnds = false;
        std::int32_t fillerToken = 'a' + 3;
        Failure failure = Failure::none;
    };

    ToyMultilingualG2PModels();
    explicit ToyMultilingualG2PModels(Options options);

    // The answer for `word` in `language`: the UTF-8 bytes of `pronunciation`.
    void addPronunciation(MultilingualG2PLanguage language, const std::string& word, const std::string& pronunciation);
    // Decides every step from now on: step k (k tokens generated) gets steps[k]; past the list the
    // end token wins (or the filler token with `neverEnds`).
    void script(std::vector<StepLogits> steps);

    // Makes both bundles exist in `kokoroFolder` and serves the models to the loader while
    // `registry` lives.
    void install(testsupport::SyntheticModelRegistry& registry, const std::filesystem::path& kokoroFolder);

    // Every "input_ids" the encoder saw, in order.
    std::vector<std::vector<std::int32_t>> encoderInputs() const;
    // Every "attention_mask" the encoder saw, in order.
    std::vector<std::vector<std::int32_t>> encoderMasks() const;
    // The "decoder_input_ids" of every decoder run, in order.
    std::vector<std::vector<std::int32_t>> decoderInputs() const;
    std::size_t encoderRuns() const;
    std::size_t decoderRuns() const;

    const std::shared_ptr<testsupport::SyntheticModel>& encoder() const { return encoder_; }
    const std::shared_ptr<testsupport::SyntheticModel>& decoder() const { return decoder_; }

private:
    StepLogits stepFor(const std::vector<std::int32_t>& prompt, std::size_t step) const;

    Options options_;
    mutable std::mutex mutex_;
    std::map<std::vector<std::int32_t>, std::string> table_;  // encoder tokens → pronunciation
    std::optional<std::vector<StepLogits>> script_;
    std::vector<std::vector<std::int32_t>> encoderInputs_;
    std::vector<std::vector<std::int32_t>> encoderMasks_;
    std::vector<std::vector<std::int32_t>> decoderInputs_;
    std::shared_ptr<testsupport::SyntheticModel> encoder_;
    std::shared_ptr<testsupport::SyntheticModel> decoder_;
};

}  // namespace coravox::g2ptest
