#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/foundation/core/engine_enums.h"
#include "engine/tts-frontend/tts_types.h"
#include "platform/ml/model_configuration.h"

// PocketTTS configuration values. The three enumerations themselves, with their
// raw values (rawValue, fromRaw<E>, allCases<E>), live in engine_enums.h.

namespace coravox {

// "v2.1/" followed by the raw value: the pack's folder in the model repository.
std::string repoSubdirectory(PocketTtsLanguage language);
// 24 for the *24L packs, 6 for the others.
std::int64_t transformerLayers(PocketTtsLanguage language);

// "cpuOnly", "cpuAndGPU", "all", "cpuAndNeuralEngine", or "unknown(<raw>)".
std::string computeUnitsLabel(platform::ml::ComputeUnits units);

// Per-model compute-unit overrides; an absent value takes the placement's default.
struct PocketTtsComputeUnits {
    using Units = platform::ml::ComputeUnits;

    std::optional<Units> conditioner = std::nullopt;
    std::optional<Units> flowLM = std::nullopt;
    std::optional<Units> flowDecoder = std::nullopt;
    std::optional<Units> mimiDecoder = std::nullopt;
    std::optional<Units> mimiEncoder = std::nullopt;

    // Every field absent (`default` is a keyword here).
    static PocketTtsComputeUnits defaultUnits();
    static PocketTtsComputeUnits uniform(Units units);
    // cpuAndGPU everywhere but the Mimi decoder, which stays on the CPU.
    static PocketTtsComputeUnits avoidNeuralEngine();

    // The units the store loads the four generation models with.
    struct Resolved {
        Units conditioner = Units::all;
        Units flowLM = Units::all;
        Units flowDecoder = Units::all;
        Units mimiDecoder = Units::cpuOnly;
        friend bool operator==(const Resolved&, const Resolved&) = default;
    };

    // Absent values replaced: conditioner all; flowLM cpuAndNeuralEngine for `ane`, all
    // otherwise; flowDecoder all; mimiDecoder cpuOnly.
    Resolved resolved(PocketTtsModelPlacement placement) const;
    // Applied where the voice cloner loads the encoder: cpuAndGPU when absent.
    Units resolvedMimiEncoder() const;

    friend bool operator==(const PocketTtsComputeUnits&, const PocketTtsComputeUnits&) = default;
};

// Hash over the five fields in order, absent values included.
std::size_t hashValue(const PocketTtsComputeUnits& units);

// Fixed numbers of the model family.
namespace PocketTtsConstants {
inline constexpr std::int64_t audioSampleRate = 24000;
inline constexpr std::int64_t samplesPerFrame = 1920;
inline constexpr std::int64_t latentDim = 32;
inline constexpr std::int64_t transformerDim = 1024;
inline constexpr std::int64_t embeddingDim = 1024;
inline constexpr std::int64_t vocabSize = 4001;
// Passed to no model: the fused flow decoder runs its steps inside.
inline constexpr std::int64_t numLsdSteps = 8;
inline constexpr std::int64_t condPrefillMaxTokens = 256;
inline constexpr std::int64_t kvCacheMaxLen = 512;
inline constexpr std::int64_t maxTokensPerChunk = 512;
inline constexpr std::int64_t preferredTokensPerChunk = 50;
inline constexpr float temperature = 0.7f;
inline constexpr float eosThreshold = -4.0f;
inline constexpr std::int64_t extraFramesAfterDetection = 2;
inline constexpr std::int64_t shortTextWordThreshold = 5;
inline constexpr std::int64_t shortTextPadFrames = 3;
inline constexpr std::int64_t longTextExtraFrames = 1;
inline constexpr std::int64_t voicePromptLength = 125;
inline constexpr std::string_view defaultVoice = "alba";
inline constexpr std::string_view defaultModelsSubdirectory = "Models";
}  // namespace PocketTtsConstants

// PocketTTS's own failures. Same four cases and texts as TTSError, whose
// description routine it shares; what() is the description.
class PocketTTSError : public std::exception {
public:
    using Kind = TTSError::Kind;

    // "Download failed: " followed by the message.
    static PocketTTSError downloadFailed(std::string message);
    // "Model " followed by the name followed by " is corrupted".
    static PocketTTSError corruptedModel(std::string name);
    // "Model " followed by the name followed by " not found".
    static PocketTTSError modelNotFound(std::string name);
    // "Processing failed: " followed by the message.
    static PocketTTSError processingFailed(std::string message);

    Kind kind() const { return kind_; }
    // The text the case carries.
    const std::string& message() const { return message_; }
    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const PocketTTSError& a, const PocketTTSError& b) {
        return a.kind_ == b.kind_ && a.message_ == b.message_;
    }

private:
    PocketTTSError(Kind kind, std::string message);

    Kind kind_;
    std::string message_;
    std::string description_;
};

}  // namespace coravox

template <>
struct std::hash<coravox::PocketTtsComputeUnits> {
    std::size_t operator()(const coravox::PocketTtsComputeUnits& units) const noexcept {
        return coravox::hashValue(units);
    }
};
