#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/core/engine_enums.h"
#include "engine/tts-supertonic3/supertonic3_constants.h"

namespace coravox {

class AppLogger;

// The model configuration of "tts.json".
struct Supertonic3Config {
    struct AEConfig {
        std::int64_t sampleRate = Supertonic3Constants::sampleRate;
        std::int64_t baseChunkSize = Supertonic3Constants::baseChunkSize;
        friend bool operator==(const AEConfig&, const AEConfig&) = default;
    };
    struct TTLConfig {
        std::int64_t chunkCompressFactor = Supertonic3Constants::chunkCompressFactor;
        std::int64_t latentDim = Supertonic3Constants::latentDim;
        friend bool operator==(const TTLConfig&, const TTLConfig&) = default;
    };

    AEConfig ae{};
    TTLConfig ttl{};

    // 44100, 512, 6 and 24.
    static const Supertonic3Config defaults;

    // Decodes the text of "tts.json" (all six keys required, extra keys ignored). Throws the JSON
    // reader's error when it does not decode, and std::invalid_argument naming the key when a value
    // is zero or negative: the synthesizer divides by and sizes arrays from all four.
    static Supertonic3Config decode(std::string_view json);
    // The file "tts.json" as written by encode.
    std::string encode() const;

    // What the model store keeps from a repository folder: the defaults when "tts.json" is absent
    // (silently) or cannot be read or decoded (with the warning "Failed to decode tts.json (<error>);
    // using compile-time defaults" on `logger`), the decoded file otherwise.
    static Supertonic3Config loadOrDefaults(const std::filesystem::path& repositoryFolder, const AppLogger& logger);

    friend bool operator==(const Supertonic3Config&, const Supertonic3Config&) = default;
};

// Which vector-estimator variant the model store loads.
class Supertonic3VectorEstimator {
public:
    enum class Kind { dynamic, aneBucketed, fp16Dynamic };

    // The default variant, aneBucketed(int4).
    Supertonic3VectorEstimator() : Supertonic3VectorEstimator(Kind::aneBucketed, Supertonic3Quantization::int4) {}

    static Supertonic3VectorEstimator dynamic(Supertonic3Quantization quantization) {
        return {Kind::dynamic, quantization};
    }
    static Supertonic3VectorEstimator aneBucketed(Supertonic3Quantization quantization) {
        return {Kind::aneBucketed, quantization};
    }
    static Supertonic3VectorEstimator fp16Dynamic() { return {Kind::fp16Dynamic, std::nullopt}; }
    // aneBucketed(int4).
    static Supertonic3VectorEstimator defaultValue() { return aneBucketed(Supertonic3Quantization::int4); }

    Kind kind() const { return kind_; }
    // None for fp16Dynamic.
    std::optional<Supertonic3Quantization> quantization() const { return quantization_; }

    // "dyn-" or "ane-" and the quantization's raw value; none for fp16Dynamic.
    std::optional<std::string> veVariant() const;
    // The quantization's raw value; none for fp16Dynamic.
    std::optional<std::string> precisionSuffix() const;

    friend bool operator==(const Supertonic3VectorEstimator&, const Supertonic3VectorEstimator&) = default;

private:
    Supertonic3VectorEstimator(Kind kind, std::optional<Supertonic3Quantization> quantization)
        : kind_(kind), quantization_(quantization) {}

    Kind kind_;
    std::optional<Supertonic3Quantization> quantization_;
};

// Helpers of the built-in voices (the enumeration and its raw values "F1"…"M5" live in engine_enums.h).
namespace Supertonic3Voices {
inline constexpr Supertonic3Voice defaultVoice = Supertonic3Voice::m1;
// The whole name upper-cased (full Unicode), then matched exactly; no trimming.
std::optional<Supertonic3Voice> fromName(std::string_view name);
// "voice_styles/<raw value>.json", relative to the repository folder.
std::string fileName(Supertonic3Voice voice);
}  // namespace Supertonic3Voices

// A voice style file as decoded.
struct Supertonic3VoiceStyleData {
    struct Component {
        std::vector<std::vector<std::vector<float>>> data{};
        std::vector<std::int64_t> dims{};
        std::string type{};
        friend bool operator==(const Component&, const Component&) = default;
    };

    Component styleTtl{};
    Component styleDp{};

    // Throws the JSON reader's error when a key is missing, a value is null or of the wrong type, or
    // "data" does not nest exactly three levels.
    static Supertonic3VoiceStyleData decode(std::string_view json);
    std::string encode() const;

    friend bool operator==(const Supertonic3VoiceStyleData&, const Supertonic3VoiceStyleData&) = default;
};

// A loaded voice style with its tensors flattened row-major.
struct Supertonic3VoiceStyle {
    std::string name{};
    std::vector<float> ttlValues{};
    std::vector<std::int64_t> ttlDims{};
    std::vector<float> dpValues{};
    std::vector<std::int64_t> dpDims{};

    // Reads one style file; the name is its file name without the extension. Throws
    // Supertonic3Error::voiceStyleLoadFailed (unreadable; "decode: …" when it does not decode) or
    // voiceStyleShapeMismatch ("style_ttl" checked first against [1, 50, 256], then "style_dp"
    // against [1, 8, 16]).
    static Supertonic3VoiceStyle load(const std::filesystem::path& location);

    friend bool operator==(const Supertonic3VoiceStyle&, const Supertonic3VoiceStyle&) = default;
};

}  // namespace coravox
