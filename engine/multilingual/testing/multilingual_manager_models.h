#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/multilingual/nemotron_multilingual_tokenizer.h"
#include "engine/streaming/nemotron/nemotron_streaming_config.h"
#include "tests/support/synthetic_model.h"

// Small stand-ins for the manager's own tests, with the tensor names of the real networks. L is
// decoderLayers, H decoderHidden, D encoderDim of the configuration they are made for.
//   - decoder: "token" int32 [1, 1], "token_length" int32 [1], "h_in" / "c_in" float32 [L, 1, H].
//     "h_out" = "h_in" + the token fed, at every element, so a seeding from the zero state leaves
//     the tag id everywhere; "c_out" = "c_in" + 1, so it counts the steps fed. "decoder_out"
//     float32 [1, H, 1] holds the token in element 0 and zeros elsewhere.
//   - encoder: "mel" float32 [1, melFeatures, totalMelFrames] → "encoded" float32 [1, D, 2], every
//     element the mel's element 0 plus, for a stateful encoder, the predictions its state has seen;
//     "encoded_length" int32, declared flexible (the default shape [0]), holds 2 in a [1];
//     "cache_len_out" int32 [1] holds the same prediction count (1 for a stateless encoder). A
//     stateful encoder declares the state "encoder_steps" float32 [1], raised by 1 per prediction.
//   - batched joint: "encoder_proj" float32 of any declared shape → "token_id" int32 [1, F],
//     declared flexible, F the second dimension (1 for a one-dimension shape): per frame the
//     index of its largest value along the last dimension.
namespace coravox::multilingualmanagertest {

enum class DecoderOutputs {
    state,                  // "h_out" and "c_out"
    stateAndDecoderOutput,  // "h_out", "c_out" and "decoder_out"
    decoderOutputOnly,      // "decoder_out" alone: a decoder that cannot be seeded
};

std::shared_ptr<testsupport::SyntheticModel> makeDecoder(const NemotronMultilingualStreamingConfig& config,
                                                         DecoderOutputs outputs = DecoderOutputs::state);
std::shared_ptr<testsupport::SyntheticModel> makeEncoder(const NemotronMultilingualStreamingConfig& config,
                                                         bool stateful);
std::shared_ptr<testsupport::SyntheticModel> makeBatchedJoint(std::vector<std::int64_t> encoderProjShape);

// A "tokenizer.json" written into `folder` with the pieces 0 "<unk>", 1 "▁guten", 2 "<en>", 3 "<de>"
// and 4 "▁tag", and its tokenizer with the tags 2 and 3.
inline constexpr std::int64_t kEnglishTag = 2;
inline constexpr std::int64_t kGermanTag = 3;
std::shared_ptr<const NemotronMultilingualTokenizer> writeTaggedTokenizer(const std::filesystem::path& folder);

}  // namespace coravox::multilingualmanagertest
