#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tts-pocket/pocket_tts_constants_bundle.h"
#include "platform/ml/model.h"

namespace coravox {

// The two functions of the stateful flow-LM bundle, loaded once each by function name.
struct PocketTtsStateModels {
    std::shared_ptr<platform::ml::Model> prefill = nullptr;
    std::shared_ptr<platform::ml::Model> generate = nullptr;
};

// Owns the model state of one stateful session: the key/value cache lives inside the
// model, in float16 buffers "k_cache<i>"/"v_cache<i>" of 512 positions × 1024 values each.
// One operation at a time; a failed operation leaves the position as the failure found it.
class PocketTtsStateEngine {
public:
    // Values per state buffer: kvCacheMaxLen × transformerDim.
    static constexpr std::size_t stateBufferLength = 524288;

    // A whole cache outside the model, as float16 bit patterns, one entry per layer.
    struct Fp16Snapshot {
        std::vector<std::vector<std::uint16_t>> kBuffers = {};
        std::vector<std::vector<std::uint16_t>> vBuffers = {};
        float position = 0.0f;

        friend bool operator==(const Fp16Snapshot&, const Fp16Snapshot&) = default;
    };

    // Carries values, no description of its own; what() gives the carried name for logs.
    class StateError : public std::exception {
    public:
        enum class Kind { stateBufferMismatch, unsupportedStateLayout, missingOutput };

        // The buffer to write has `expected` values, the state buffer `name` holds `actual`.
        static StateError stateBufferMismatch(std::string name, std::int64_t expected, std::int64_t actual) {
            return {Kind::stateBufferMismatch, std::move(name), expected, actual};
        }
        // The state buffer is not float16 (or is strided with a rank other than four).
        static StateError unsupportedStateLayout(std::string name) {
            return {Kind::unsupportedStateLayout, std::move(name), 0, 0};
        }
        // A generate prediction lacks the output, or it is not a multi-array.
        static StateError missingOutput(std::string name) { return {Kind::missingOutput, std::move(name), 0, 0}; }

        Kind kind() const { return kind_; }
        const std::string& name() const { return name_; }
        // Meaningful for stateBufferMismatch only (0 otherwise).
        std::int64_t expected() const { return expected_; }
        std::int64_t actual() const { return actual_; }
        const char* what() const noexcept override { return name_.c_str(); }

        friend bool operator==(const StateError& a, const StateError& b) {
            return a.kind_ == b.kind_ && a.name_ == b.name_ && a.expected_ == b.expected_ && a.actual_ == b.actual_;
        }

    private:
        StateError(Kind kind, std::string name, std::int64_t expected, std::int64_t actual)
            : kind_(kind), name_(std::move(name)), expected_(expected), actual_(actual) {}

        Kind kind_;
        std::string name_;
        std::int64_t expected_;
        std::int64_t actual_;
    };

    struct GenerateResult {
        std::vector<float> latent = {};  // latentDim values
        float eosLogit = 0.0f;           // raw first element of "is_eos"
    };

    // Makes the state from `models.generate`; both functions predict with it. Position 0.
    PocketTtsStateEngine(PocketTtsStateModels models, std::int64_t layers);
    PocketTtsStateEngine(const PocketTtsStateEngine&) = delete;
    PocketTtsStateEngine& operator=(const PocketTtsStateEngine&) = delete;

    float position() const;
    void setPosition(float position);
    std::int64_t layers() const { return layers_; }
    const PocketTtsStateModels& models() const { return models_; }

    // Writes every layer's buffers, then takes over the snapshot's position. Throws StateError;
    // buffers written before a failing one stay written and the position is kept.
    void restore(const Fp16Snapshot& snapshot);
    // Zeros every buffer, position 0. Throws StateError.
    void reset();
    // Every buffer with the current position. Throws StateError.
    Fp16Snapshot snapshot() const;

    // `tokenCount` rows of transformerDim floats, fed in chunks of at most condPrefillMaxTokens.
    // Rows missing from a short array reach the model as zeros. Throws the capacity error
    // (checked once for all rows, before any prediction) and model errors.
    void prefill(std::span<const float> conditioning, std::int64_t tokenCount);
    // One step at the current position; advances it by one. Throws the capacity error,
    // StateError::missingOutput ("latent_final" first, then "is_eos"), model errors.
    GenerateResult generate(std::span<const float> sequence, std::span<const float> latentInit);

    // One named state buffer in and out, in the array's row-major order. Throws StateError.
    void writeStateBuffer(std::span<const std::uint16_t> buffer, std::string_view name);
    std::vector<std::uint16_t> readStateBuffer(std::string_view name) const;

    // `count` floats from `offset` converted to float16 (nearest even), followed by zeros up to
    // stateBufferLength. The caller keeps offset + count within `from` and count within the length.
    static std::vector<std::uint16_t> fp16Buffer(std::span<const float> from, std::size_t offset, std::size_t count);

private:
    void writeStateBufferLocked(std::span<const std::uint16_t> buffer, std::string_view name);
    std::vector<std::uint16_t> readStateBufferLocked(std::string_view name) const;

    mutable std::mutex mutex_;
    PocketTtsStateModels models_;
    std::shared_ptr<platform::ml::ModelState> mlState_;
    std::int64_t layers_;
    float position_ = 0.0f;
};

// A voice's stored cache as a snapshot for a model of `modelLayers` layers; the position is the
// first layer's offset. Throws PocketTTSError::processingFailed for a layer count other than
// `modelLayers`, a seqLen over kvCacheMaxLen, or a layer not holding seqLen × 2048 floats.
PocketTtsStateEngine::Fp16Snapshot fp16VoiceSnapshot(const std::vector<PocketTtsVoiceCacheSnapshot::LayerCache>& layers,
                                                     std::int64_t seqLen, std::int64_t modelLayers);

}  // namespace coravox
