#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "engine/foundation/core/engine_constants.h"
#include "engine/foundation/core/engine_enums.h"

namespace coravox {

// Fixed values of the Vozudod family. sampleRate, encoderTokens, hopLength and frameBuckets are
// declared with the engine's other constants.
namespace VozudodConstants {
inline constexpr std::int64_t maxFrames = 2048;
inline constexpr std::int64_t maxPhonemeChunkChars = 240;
inline constexpr float defaultNoiseScale = 0.667f;
inline constexpr float defaultSpeed = 1.0f;
// 120 samples at 24 kHz.
inline constexpr double edgeFadeMs = 5.0;

// Channels of the frame-level latent; bound to the compiled models of each variant.
constexpr std::int64_t interChannels(VozudodVariant variant) {
    switch (variant) {
        case VozudodVariant::micro: return 192;
        case VozudodVariant::nano: return 128;
    }
    return 192;
}

// The smallest bucket holding `frames`, none above the largest.
constexpr std::optional<std::int64_t> bucketFor(std::int64_t frames) {
    for (std::int64_t bucket : frameBuckets) {
        if (bucket >= frames) return bucket;
    }
    return std::nullopt;
}
}  // namespace VozudodConstants

// The variant's folder below the repository: its raw value.
constexpr std::string_view subdirectory(VozudodVariant variant) { return rawValue(variant); }

// The one error of the Vozudod family; what() is the English description.
class VozudodError : public std::exception {
public:
    enum class Kind {
        downloadFailed,
        modelFileNotFound,
        corruptedModel,
        phonemizationFailed,
        inputProcessingFailed,
        durationOverflow,
        predictionFailed,
        notInitialized,
    };

    // "Vozudod model download failed: <message>"
    static VozudodError downloadFailed(std::string message);
    // "Vozudod model file not found: <fileName>"
    static VozudodError modelFileNotFound(std::string fileName);
    // "Vozudod model <fileName> failed to load: <underlying>"
    static VozudodError corruptedModel(std::string fileName, std::string underlying);
    // "Vozudod phonemization failed: <message>"
    static VozudodError phonemizationFailed(std::string message);
    // "Vozudod input processing failed: <message>"
    static VozudodError inputProcessingFailed(std::string message);
    // "Predicted duration <frames> frames exceeds the largest bucket (<maxFrames>); shorten the input chunk."
    static VozudodError durationOverflow(std::int64_t frames, std::int64_t maxFrames);
    // "Vozudod CoreML prediction failed: <message>"
    static VozudodError predictionFailed(std::string message);
    // "Vozudod backend is not initialized; call initialize() first."
    static VozudodError notInitialized();

    Kind kind() const { return kind_; }
    // downloadFailed, phonemizationFailed, inputProcessingFailed and predictionFailed; empty otherwise.
    const std::string& message() const { return message_; }
    // modelFileNotFound and corruptedModel; empty otherwise.
    const std::string& fileName() const { return fileName_; }
    // corruptedModel; empty otherwise.
    const std::string& underlying() const { return underlying_; }
    // durationOverflow; 0 otherwise.
    std::int64_t frames() const { return frames_; }
    std::int64_t maxFrames() const { return maxFrames_; }

    const std::string& errorDescription() const { return description_; }
    const std::string& localizedDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const VozudodError& a, const VozudodError& b) {
        return a.kind_ == b.kind_ && a.message_ == b.message_ && a.fileName_ == b.fileName_ &&
               a.underlying_ == b.underlying_ && a.frames_ == b.frames_ && a.maxFrames_ == b.maxFrames_;
    }

private:
    explicit VozudodError(Kind kind);
    void describe();

    Kind kind_;
    std::string message_;
    std::string fileName_;
    std::string underlying_;
    std::int64_t frames_ = 0;
    std::int64_t maxFrames_ = 0;
    std::string description_;
};

}  // namespace coravox
