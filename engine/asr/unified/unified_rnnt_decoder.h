#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/asr/unified/unified_config.h"
#include "platform/ml/model.h"
#include "platform/ml/multi_array.h"

namespace coravox {

// Greedy transducer decoding with the unified decoder (LSTM prediction network) and the
// single-step joint. The state it keeps is the one before `lastToken` was fed, so every decode
// call starts with one decoder step on it; a fresh or reset decoder holds zeros and the blank,
// which serves as the start symbol. Not safe to share between threads.
class UnifiedRnntDecoder {
public:
    struct Emission {
        std::int64_t token = 0;
        std::int64_t frame = 0;  // global encoder frame (local frame + frameOffset)
        float prob = 0;

        friend bool operator==(const Emission&, const Emission&) = default;
    };

    // Validates the record (std::invalid_argument) and sets the start state; multi-array
    // errors pass on.
    UnifiedRnntDecoder(std::shared_ptr<platform::ml::Model> decoderModel,
                       std::shared_ptr<platform::ml::Model> jointDecisionModel, UnifiedConfig config);
    UnifiedRnntDecoder(const UnifiedRnntDecoder&) = delete;
    UnifiedRnntDecoder& operator=(const UnifiedRnntDecoder&) = delete;

    // Zero hidden and cell state, last token the blank.
    void reset();

    // Decodes local frames [from, to) of an encoder output [1, D, T]. At most
    // maxSymbolsPerFrame tokens per frame; a blank ends the frame. The state is stored only when
    // the whole call succeeds. A range outside [0, T], or from > to, throws
    // ASRError::processingFailed; a missing decoder output "Unified decoder failed", a missing
    // "token_id" "Unified joint decision missing token_id"; model errors pass on.
    std::vector<Emission> decode(const platform::ml::MultiArray& encoderOutput, std::int64_t from, std::int64_t to,
                                 std::int64_t frameOffset);

    const UnifiedConfig& config() const { return config_; }
    const platform::ml::MultiArray& hState() const { return hState_; }
    const platform::ml::MultiArray& cState() const { return cState_; }
    std::int32_t lastToken() const { return lastToken_; }

private:
    struct DecoderStep {
        platform::ml::MultiArray output;
        platform::ml::MultiArray h;
        platform::ml::MultiArray c;
    };

    DecoderStep runDecoder(std::int32_t token, const platform::ml::MultiArray& h,
                           const platform::ml::MultiArray& c) const;
    platform::ml::MultiArray makeZeroState() const;
    // Frame t of the encoder output as float32 [1, D, 1], read through the output's strides.
    static platform::ml::MultiArray encoderFrame(const platform::ml::MultiArray& encoderOutput, std::int64_t t);

    std::shared_ptr<platform::ml::Model> decoderModel_;
    std::shared_ptr<platform::ml::Model> jointDecisionModel_;
    UnifiedConfig config_;
    platform::ml::MultiArray hState_;
    platform::ml::MultiArray cState_;
    std::int32_t lastToken_ = 0;
};

}  // namespace coravox
