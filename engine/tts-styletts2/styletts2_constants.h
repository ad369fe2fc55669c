#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <span>
#include <string>

namespace coravox {

// Fixed values of the StyleTTS2 family.
namespace StyleTTS2Constants {
inline constexpr std::int64_t sampleRate = 24000;
inline constexpr std::int64_t melFilterSampleRate = 16000;
inline constexpr std::int64_t styleDim = 256;
inline constexpr std::int64_t refSplit = 128;
inline constexpr std::int64_t hopSamples = 300;
inline constexpr std::int64_t tailTrimSamples = 50;
inline constexpr std::int64_t defaultBertTokens = 57;
// Ascending.
inline constexpr std::array<std::int64_t, 3> bucketTokenSizes{64, 128, 256};

// The largest bucket, 0 when there is none.
constexpr std::int64_t largestBucket(std::span<const std::int64_t> buckets) {
    std::int64_t largest = 0;
    for (std::int64_t size : buckets) {
        largest = size > largest ? size : largest;
    }
    return largest;
}

// One token of the largest bucket is the pad, so a chunk holds one character less;
// without buckets the chunk stays at 255.
constexpr std::int64_t phonemeChunkChars(std::span<const std::int64_t> buckets) {
    return (buckets.empty() ? 256 : largestBucket(buckets)) - 1;
}

inline constexpr std::int64_t maxPhonemeChunkChars = phonemeChunkChars(bucketTokenSizes);

inline constexpr std::int64_t melNFFT = 2048;
inline constexpr std::int64_t melWinLength = 1200;
inline constexpr std::int64_t melHopLength = 300;
inline constexpr std::int64_t melNMels = 80;
inline constexpr float melLogMean = -4.0f;
inline constexpr float melLogStd = 4.0f;
inline constexpr float melLogEpsilon = 1e-5f;

inline constexpr std::int64_t diffusionSteps = 5;
inline constexpr double sigmaMin = 0.0001;
inline constexpr double sigmaMax = 3.0;
inline constexpr double rhoSchedule = 9.0;

inline constexpr float defaultAlpha = 0.3f;
inline constexpr float defaultBeta = 0.7f;
inline constexpr bool applyHifiganAsrShift = true;
}  // namespace StyleTTS2Constants

// The one error of the StyleTTS2 family; what() is the English description.
class StyleTTS2Error : public std::exception {
public:
    enum class Kind {
        modelFileNotFound,
        corruptedModel,
        downloadFailed,
        unsupportedReferenceAudio,
        textTooLong,
        noBucketAvailable,
        phonemizationFailed,
        inferenceFailed,
        invalidTensorShape,
        notInitialized,
    };

    // "StyleTTS2 model file not found: <fileName>"
    static StyleTTS2Error modelFileNotFound(std::string fileName);
    // "StyleTTS2 model appears corrupted: <fileName> (<underlying>)"
    static StyleTTS2Error corruptedModel(std::string fileName, std::string underlying);
    // "StyleTTS2 download failed: <message>"
    static StyleTTS2Error downloadFailed(std::string message);
    // "StyleTTS2 reference audio could not be loaded: <message>"
    static StyleTTS2Error unsupportedReferenceAudio(std::string message);
    // "Text produced <tokenCount> tokens; StyleTTS2 max bucket holds <maxLength>."
    static StyleTTS2Error textTooLong(std::int64_t tokenCount, std::int64_t maxLength);
    // Names the largest bucket of StyleTTS2Constants::bucketTokenSizes.
    static StyleTTS2Error noBucketAvailable(std::int64_t tokenCount);
    // "StyleTTS2 phonemization failed: <message>"
    static StyleTTS2Error phonemizationFailed(std::string message);
    // "StyleTTS2 <stage> inference failed: <underlying>"
    static StyleTTS2Error inferenceFailed(std::string stage, std::string underlying);
    // "StyleTTS2 <stage> tensor shape mismatch: expected <expected>, got <got>"
    static StyleTTS2Error invalidTensorShape(std::string stage, std::string expected, std::string got);
    // Names the manager and initialize() whoever raises it.
    static StyleTTS2Error notInitialized();

    Kind kind() const { return kind_; }
    // modelFileNotFound and corruptedModel; empty otherwise.
    const std::string& fileName() const { return fileName_; }
    // corruptedModel and inferenceFailed; empty otherwise.
    const std::string& underlying() const { return underlying_; }
    // downloadFailed, unsupportedReferenceAudio and phonemizationFailed; empty otherwise.
    const std::string& message() const { return message_; }
    // textTooLong and noBucketAvailable; 0 otherwise.
    std::int64_t tokenCount() const { return tokenCount_; }
    // textTooLong; 0 otherwise.
    std::int64_t maxLength() const { return maxLength_; }
    // inferenceFailed and invalidTensorShape; empty otherwise.
    const std::string& stage() const { return stage_; }
    // invalidTensorShape; empty otherwise.
    const std::string& expected() const { return expected_; }
    const std::string& got() const { return got_; }

    const std::string& errorDescription() const { return description_; }
    const std::string& localizedDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const StyleTTS2Error& a, const StyleTTS2Error& b) {
        return a.kind_ == b.kind_ && a.fileName_ == b.fileName_ && a.underlying_ == b.underlying_ &&
               a.message_ == b.message_ && a.tokenCount_ == b.tokenCount_ && a.maxLength_ == b.maxLength_ &&
               a.stage_ == b.stage_ && a.expected_ == b.expected_ && a.got_ == b.got_;
    }

private:
    explicit StyleTTS2Error(Kind kind);
    void describe();

    Kind kind_;
    std::string fileName_;
    std::string underlying_;
    std::string message_;
    std::int64_t tokenCount_ = 0;
    std::int64_t maxLength_ = 0;
    std::string stage_;
    std::string expected_;
    std::string got_;
    std::string description_;
};

}  // namespace coravox
