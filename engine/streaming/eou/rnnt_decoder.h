#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ml/model.h"
#include "platform/ml/multi_array.h"

namespace coravox {

// A prediction that lacks an output the decoder needs.
class RnntDecoderError : public std::exception {
public:
    enum class Kind { missingOutput };

    static RnntDecoderError missingOutput(std::string name);

    Kind kind() const { return kind_; }
    // The name of the missing output.
    const std::string& name() const { return name_; }
    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    RnntDecoderError(Kind kind, std::string name);

    Kind kind_;
    std::string name_;
    std::string description_;
};

// Greedy transducer decoding of the end-of-utterance streaming models. Per
// chunk of encoder output it walks the frames, emits at most two tokens per
// frame and stops at the end-of-utterance token. The prediction network's
// state and the last emitted token carry over from one chunk to the next, so
// one decoder follows one stream. No lock: its engine is its only caller.
class RnntDecoder {
public:
    struct DecodeResult {
        std::vector<std::int64_t> tokenIds;
        // Index along the encoder output's time axis of each token's frame.
        std::vector<std::int64_t> tokenFrames;
        bool eouDetected = false;
    };

    static constexpr std::int32_t kBlankId = 1026;
    static constexpr std::int32_t kEouId = 1024;
    static constexpr int kMaxSymbolsPerStep = 2;
    static constexpr std::int64_t kHiddenSize = 640;
    static constexpr std::int64_t kLayers = 1;

    // With a fused model every step runs it alone; the decoder and joint
    // models are then never called.
    RnntDecoder(std::shared_ptr<const platform::ml::Model> decoderModel,
                std::shared_ptr<const platform::ml::Model> jointModel,
                std::shared_ptr<const platform::ml::Model> fusedModel = nullptr);

    // What carries from one chunk to the next: the last emitted token and both recurrent states.
    struct State {
        platform::ml::MultiArray h;
        platform::ml::MultiArray c;
        std::int32_t lastToken = kBlankId;
    };

    // Zero states and the blank as the last token.
    void resetState();
    State state() const { return {hState_, cState_, lastToken_}; }
    // Puts back a state taken earlier, so that a chunk can be decoded again from it.
    void restoreState(State state);

    // Decodes frames [skipFrames, min(validOutLen, T)) of a float32 [1, D, T]
    // encoder output (any strides). `timeOffset` does not change the result.
    // An end-of-utterance token ends the call at once without being emitted
    // and leaves the state as the last emitted token set it. Throws
    // RnntDecoderError, the model layer's errors, and std::invalid_argument
    // for an encoder output of another rank or type or a negative skip.
    DecodeResult decodeWithEOU(const platform::ml::MultiArray& encoderOutput, std::int64_t timeOffset,
                               std::int64_t skipFrames, std::optional<std::int64_t> validOutLen);

    std::int32_t blankId() const { return kBlankId; }
    std::int32_t eouId() const { return kEouId; }
    int maxSymbolsPerStep() const { return kMaxSymbolsPerStep; }
    std::int64_t hiddenSize() const { return kHiddenSize; }
    std::int64_t layers() const { return kLayers; }

    const platform::ml::MultiArray& hState() const { return hState_; }
    const platform::ml::MultiArray& cState() const { return cState_; }
    std::int32_t lastToken() const { return lastToken_; }
    bool usesFusedModel() const { return fusedModel_ != nullptr; }

    const std::shared_ptr<const platform::ml::Model>& decoderModel() const { return decoderModel_; }
    const std::shared_ptr<const platform::ml::Model>& jointModel() const { return jointModel_; }
    const std::shared_ptr<const platform::ml::Model>& fusedModel() const { return fusedModel_; }

private:
    struct Step {
        std::int32_t token = 0;
        platform::ml::MultiArray hOut;
        platform::ml::MultiArray cOut;
    };

    Step runStep(const platform::ml::MultiArray& frame) const;
    Step runSeparateStep(const platform::ml::MultiArray& frame) const;
    Step runFusedStep(const platform::ml::MultiArray& frame) const;
    platform::ml::MultiArray targets() const;
    static platform::ml::MultiArray zeroState();

    std::shared_ptr<const platform::ml::Model> decoderModel_;
    std::shared_ptr<const platform::ml::Model> jointModel_;
    std::shared_ptr<const platform::ml::Model> fusedModel_;
    platform::ml::MultiArray hState_;
    platform::ml::MultiArray cState_;
    std::int32_t lastToken_ = kBlankId;
};

}  // namespace coravox
