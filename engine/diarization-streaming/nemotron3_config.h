#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace coravox {

namespace defaults {

struct Nemotron3Config {
    static constexpr std::int64_t sampleRate = 16000;
    static constexpr std::int64_t melFeatures = 128;
    static constexpr std::int64_t subsamplingFactor = 8;
    static constexpr std::int64_t upsampleFactor = 8;
    static constexpr std::int64_t preEncoderDims = 512;
    static constexpr std::int64_t numSpeakers = 8;
    static constexpr std::int64_t spkcacheSilFramesPerSpk = 1;
    static constexpr std::int64_t maxIndex = 99999;
    static constexpr float silenceThreshold = 0.2f;
    static constexpr float predScoreThreshold = 0.25f;
    static constexpr float scoresBoostLatest = 0.05f;
    static constexpr float strongBoostRate = 0.75f;
    static constexpr float weakBoostRate = 1.5f;
    static constexpr float minPosScoresRate = 0.5f;
};

}  // namespace defaults

// One deployment of the Nemotron 3 streaming diarizer. The shape of the model
// family is fixed; the chunk geometry and the buffer sizes are baked into each
// exported model, so the configuration must match the model file it names.
// A mel frame is 10 ms, an encoder frame subsamplingFactor mel frames, an
// output frame an encoder frame divided by upsampleFactor.
struct Nemotron3Config {
    using Defaults = defaults::Nemotron3Config;

    // Constants of the model family.
    static constexpr std::int64_t numSpeakers = Defaults::numSpeakers;
    static constexpr std::int64_t preEncoderDims = Defaults::preEncoderDims;
    static constexpr std::int64_t subsamplingFactor = Defaults::subsamplingFactor;
    static constexpr std::int64_t melFeatures = Defaults::melFeatures;
    static constexpr std::int64_t sampleRate = Defaults::sampleRate;
    static constexpr std::int64_t upsampleFactor = Defaults::upsampleFactor;

    std::int64_t chunkLen = 0;
    std::int64_t chunkLeftContext = 0;
    std::int64_t chunkRightContext = 0;
    std::int64_t fifoLen = 0;
    std::int64_t spkcacheLen = 0;
    std::int64_t spkcacheUpdatePeriod = 0;
    // Kept with the configuration; nothing reads it.
    float silenceThreshold = Defaults::silenceThreshold;
    float predScoreThreshold = Defaults::predScoreThreshold;
    float scoresBoostLatest = Defaults::scoresBoostLatest;
    float strongBoostRate = Defaults::strongBoostRate;
    float weakBoostRate = Defaults::weakBoostRate;
    float minPosScoresRate = Defaults::minPosScoresRate;
    std::int64_t spkcacheSilFramesPerSpk = Defaults::spkcacheSilFramesPerSpk;
    static constexpr std::int64_t maxIndex = Defaults::maxIndex;
    // Kept with the configuration; nothing reads it.
    bool debugMode = false;
    std::string modelFileName;
    bool splitGraph = false;

    Nemotron3Config() = default;
    // Nothing is validated: a mismatch with the loaded model shows as a model error.
    Nemotron3Config(std::int64_t chunkLen, std::int64_t chunkLeftContext, std::int64_t chunkRightContext,
                    std::int64_t fifoLen, std::int64_t spkcacheLen, std::int64_t spkcacheUpdatePeriod,
                    std::string modelFileName, bool splitGraph = false);

    std::int64_t chunkEncFrames() const { return chunkLeftContext + chunkLen + chunkRightContext; }
    std::int64_t chunkMelFrames() const { return chunkEncFrames() * subsamplingFactor; }
    std::int64_t packedFrames() const { return (spkcacheLen + fifoLen) + chunkEncFrames(); }
    // The folder of the model files in the model repository.
    std::string_view hubSubdirectory() const { return splitGraph ? "split" : "monolithic/v2"; }
    float outputFrameSeconds() const { return 0.01f; }
    double chunkSeconds() const { return static_cast<double>(chunkLen * subsamplingFactor) * 0.01; }
    double latencySeconds() const {
        return static_cast<double>((chunkLen + chunkRightContext) * subsamplingFactor) * 0.01;
    }

    // The shipped monolithic presets, each built once.
    static const Nemotron3Config& offline();
    static const Nemotron3Config& low();
    static const Nemotron3Config& veryLow();
    static const Nemotron3Config& ultraLow();
    static const Nemotron3Config& fast();
    static const Nemotron3Config& efficient();
    static const Nemotron3Config& fast24();
    static const Nemotron3Config& fast32();
    static const Nemotron3Config& fast128();

    // Exact, case-sensitive names, including the split graphs and any number of
    // "-int8" suffixes; nothing for an unknown name.
    static std::optional<Nemotron3Config> preset(std::string_view name);

    bool operator==(const Nemotron3Config&) const = default;
};

// What one chunk yields: frameCount output frames of numSpeakers values,
// frame-major.
struct Nemotron3ChunkResult {
    std::vector<float> probabilities;
    std::int64_t frameCount = 0;
    std::int64_t numSpeakers = 0;

    bool operator==(const Nemotron3ChunkResult&) const = default;
};

// One stretch of activity of one speaker slot; the end is exclusive.
struct Nemotron3Segment {
    std::int64_t speakerIndex = 0;
    float startSeconds = 0;
    float endSeconds = 0;

    bool operator==(const Nemotron3Segment&) const = default;
};

// The error of the Nemotron 3 diarizer; what() is the English description.
class Nemotron3Error : public std::exception {
public:
    enum class Kind { modelLoadFailed, inferenceFailed, invalidState };

    static Nemotron3Error modelLoadFailed(std::string message) { return {Kind::modelLoadFailed, std::move(message)}; }
    static Nemotron3Error inferenceFailed(std::string message) { return {Kind::inferenceFailed, std::move(message)}; }
    static Nemotron3Error invalidState(std::string message) { return {Kind::invalidState, std::move(message)}; }

    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }
    // Always present.
    std::optional<std::string> errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    Nemotron3Error(Kind kind, std::string message);

    Kind kind_;
    std::string message_;
    std::string description_;
};

}  // namespace coravox
