#pragma once

#include <optional>
#include <string_view>

#include "platform/ml/feature_provider.h"
#include "platform/ml/multi_array.h"

namespace coravox {

// Names of the unified Parakeet models' inputs and outputs.
namespace UnifiedFeatureNames {
// encoder
inline constexpr std::string_view mel = "mel";                       // in, float32 [1, melFeatures, frames]
inline constexpr std::string_view melLength = "mel_length";          // in, int32 [1]
inline constexpr std::string_view encoder = "encoder";               // out, float32 [1, D, T]
inline constexpr std::string_view encoderLength = "encoder_length";  // out, element 0 = valid frames
// decoder (prediction network)
inline constexpr std::string_view targets = "targets";               // in, int32 [1, 1]
inline constexpr std::string_view targetLength = "target_length";    // in, int32 [1], always 1
inline constexpr std::string_view hIn = "h_in";                      // in, float32 [layers, 1, hidden]
inline constexpr std::string_view cIn = "c_in";                      // in, same
inline constexpr std::string_view decoder = "decoder";               // out, handed to the joint
inline constexpr std::string_view hOut = "h_out";                    // out, as h_in
inline constexpr std::string_view cOut = "c_out";                    // out, as c_in
// single-step joint
inline constexpr std::string_view encoderStep = "encoder_step";      // in, float32 [1, D, 1]
inline constexpr std::string_view decoderStep = "decoder_step";      // in, the decoder's output
inline constexpr std::string_view tokenId = "token_id";              // out, element 0
inline constexpr std::string_view tokenProb = "token_prob";          // out, element 0
}  // namespace UnifiedFeatureNames

// The encoder's input of one window. Each provider serves one model call and holds the arrays
// handed to it, without copies.
class UnifiedEncoderFeatureProvider : public platform::ml::DictionaryFeatureProvider {
public:
    UnifiedEncoderFeatureProvider(platform::ml::MultiArray mel, platform::ml::MultiArray melLength);

    const platform::ml::MultiArray& mel() const;
    const platform::ml::MultiArray& melLength() const;
};

// The decoder's input of one step: the previous token and the LSTM state before it.
class UnifiedDecoderFeatureProvider : public platform::ml::DictionaryFeatureProvider {
public:
    UnifiedDecoderFeatureProvider(platform::ml::MultiArray targets, platform::ml::MultiArray targetLength,
                                  platform::ml::MultiArray hIn, platform::ml::MultiArray cIn);

    const platform::ml::MultiArray& hIn() const;
    const platform::ml::MultiArray& cIn() const;
    const platform::ml::MultiArray& targets() const;
    const platform::ml::MultiArray& targetLength() const;
};

// The joint's input of one step: one encoder frame against one decoder output.
class UnifiedJointDecisionFeatureProvider : public platform::ml::DictionaryFeatureProvider {
public:
    UnifiedJointDecisionFeatureProvider(platform::ml::MultiArray encoderStep, platform::ml::MultiArray decoderStep);

    const platform::ml::MultiArray& encoderStep() const;
    const platform::ml::MultiArray& decoderStep() const;
};

}  // namespace coravox
