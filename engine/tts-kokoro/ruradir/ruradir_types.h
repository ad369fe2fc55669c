#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "engine/foundation/core/engine_enums.h"
#include "engine/foundation/core/repo.h"

namespace coravox {

// RuradirVariant ("int8", "fp32") and its raw values live in engine_enums.h; the raw value is also
// the folder inside the repository, and allCases<RuradirVariant>() lists int8 then fp32.

// Both cases live in "Quarnel/ruradir-8m-coreml"; their local folders are
// "ruradir-8m-coreml/<raw value>".
Repo repo(RuradirVariant variant);
std::string_view subdirectory(RuradirVariant variant);
// Exact and case-sensitive: "INT8" gives none.
std::optional<RuradirVariant> ruradirVariant(std::string_view raw);

namespace RuradirConstants {
inline constexpr int sampleRate = 24000;
// Audio samples per predicted duration frame.
inline constexpr int samplesPerFrame = 600;
// Total duration frames one acoustic run takes.
inline constexpr int maxFrames = 4000;
// Unicode scalars of one chunk.
inline constexpr int maxPhonemeLength = 510;
inline constexpr int prosodyChannels = 224;
inline constexpr int textChannels = 512;
inline constexpr float defaultSpeed = 1.0f;
}  // namespace RuradirConstants

// Every failure of the Ruradir backend; what() and errorDescription() give the user-facing text.
class RuradirError : public std::exception {
public:
    enum class Kind {
        downloadFailed,
        modelFileNotFound,
        corruptedModel,
        unsupportedComputeUnits,
        inputProcessingFailed,
        durationOverflow,
        predictionFailed,
        notInitialized,
    };

    static RuradirError downloadFailed(std::string message);
    static RuradirError modelFileNotFound(std::string message);
    static RuradirError corruptedModel(std::string name, std::string underlying);
    static RuradirError unsupportedComputeUnits(std::string name);
    static RuradirError inputProcessingFailed(std::string message);
    static RuradirError durationOverflow(std::int64_t frames, std::int64_t maxFrames);
    static RuradirError predictionFailed(std::string message);
    static RuradirError notInitialized();

    Kind kind() const { return kind_; }
    // The message, model file name or compute-unit name; empty for durationOverflow and
    // notInitialized.
    const std::string& message() const { return message_; }
    const std::string& name() const { return message_; }
    // corruptedModel.
    const std::string& underlying() const { return underlying_; }
    // durationOverflow.
    std::int64_t frames() const { return frames_; }
    std::int64_t maxFrames() const { return maxFrames_; }

    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    RuradirError(Kind kind, std::string description);

    Kind kind_;
    std::string message_;
    std::string underlying_;
    std::int64_t frames_ = 0;
    std::int64_t maxFrames_ = 0;
    std::string description_;
};

}  // namespace coravox
