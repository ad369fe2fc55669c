#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <string>

namespace coravox {

// Fixed values of LuxTTS.
namespace LuxTtsConstants {
inline constexpr std::int64_t melSampleRate = 24000;
inline constexpr std::int64_t nFFT = 1024;
inline constexpr std::int64_t maxFrames = 1024;
inline constexpr std::int64_t hop48k = 512;
inline constexpr std::int64_t hopLength = 256;
inline constexpr std::int64_t maxTokens = 256;
inline constexpr std::int64_t nMels = 100;
inline constexpr std::int64_t featDim = 100;
inline constexpr std::int64_t minimumSpanTokens = 8;
inline constexpr std::int64_t numSteps = 4;
inline constexpr std::int64_t spuriousPauseRetries = 3;
inline constexpr std::int64_t outputSampleRate = 48000;
inline constexpr float logMelFloor = 1e-7f;
inline constexpr float featScale = 0.1f;
inline constexpr double tShift = 0.5;
inline constexpr float guidanceScale = 3.0f;
inline constexpr float defaultSpeed = 1.0f;
inline constexpr float targetRms = 0.1f;
inline constexpr double maxPromptSeconds = 5.0;
inline constexpr std::int64_t maxPromptSamples = 120000;
// Generated mel frames of the two fixed-shape vocoders; the largest bounds one pass.
inline constexpr std::array<std::int64_t, 2> vocoderBuckets{282, 555};
inline constexpr std::uint64_t defaultSeed = 42;
inline constexpr std::int64_t continuationSpanTokens = 102;
inline constexpr double maxPromptFramesPerToken = 12.0;
inline constexpr float pauseFloorDb = -45.0f;
inline constexpr double pauseMinimumSeconds = 0.08;
inline constexpr std::uint64_t continuationSeedStride = 64;
inline constexpr std::int64_t continuationSpanFrameBudget = 468;
inline constexpr double continuationCrossfadeSeconds = 0.03;
}  // namespace LuxTtsConstants

// The one error of every LuxTTS part; what() is the English description.
class LuxTtsError : public std::exception {
public:
    enum class Kind {
        downloadFailed,
        modelFileNotFound,
        corruptedModel,
        tokenizerFailed,
        invalidPromptAudio,
        inputTooLong,
        degenerateDuration,
        inferenceFailed,
        notInitialized,
    };

    // "LuxTTS model download failed: <detail>"
    static LuxTtsError downloadFailed(std::string detail);
    // "LuxTTS model file not found: <detail>"
    static LuxTtsError modelFileNotFound(std::string detail);
    // "LuxTTS model <name> failed to load: <underlying>"
    static LuxTtsError corruptedModel(std::string name, std::string underlying);
    // "LuxTTS tokenizer failure: <detail>"
    static LuxTtsError tokenizerFailed(std::string detail);
    // "LuxTTS prompt audio invalid: <detail>"
    static LuxTtsError invalidPromptAudio(std::string detail);
    // "LuxTTS input exceeds the fixed CoreML shape bucket: <detail>"
    static LuxTtsError inputTooLong(std::string detail);
    // "LuxTTS duration estimate is degenerate: features length <f> < token count <t> yields ..."
    static LuxTtsError degenerateDuration(std::int64_t featuresLength, std::int64_t tokensCount);
    // "LuxTTS inference failed at <stage>: <underlying>"
    static LuxTtsError inferenceFailed(std::string stage, std::string underlying);
    static LuxTtsError notInitialized();

    Kind kind() const { return kind_; }
    // The payload text of downloadFailed, modelFileNotFound, tokenizerFailed, invalidPromptAudio
    // and inputTooLong; the model name of corruptedModel; the stage of inferenceFailed.
    const std::string& detail() const { return detail_; }
    // corruptedModel and inferenceFailed; empty otherwise.
    const std::string& underlying() const { return underlying_; }
    // degenerateDuration; 0 otherwise.
    std::int64_t featuresLength() const { return featuresLength_; }
    std::int64_t tokensCount() const { return tokensCount_; }

    const std::string& errorDescription() const { return description_; }
    const std::string& localizedDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const LuxTtsError& a, const LuxTtsError& b) {
        return a.kind_ == b.kind_ && a.detail_ == b.detail_ && a.underlying_ == b.underlying_ &&
               a.featuresLength_ == b.featuresLength_ && a.tokensCount_ == b.tokensCount_;
    }

private:
    LuxTtsError(Kind kind, std::string detail, std::string underlying, std::string description);

    Kind kind_;
    std::string detail_;
    std::string underlying_;
    std::int64_t featuresLength_ = 0;
    std::int64_t tokensCount_ = 0;
    std::string description_;
};

}  // namespace coravox
