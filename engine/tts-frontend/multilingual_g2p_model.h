#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/core/engine_enums.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/system/environment.h"

namespace platform::ml {
class Model;
}

namespace coravox {

// MultilingualG2PLanguage itself, with its CharsiuG2P codes as raw values, lives in
// engine_enums.h (rawValue, fromRaw<MultilingualG2PLanguage>, allCases<MultilingualG2PLanguage>).

// The CharsiuG2P language code ("fra" for French): the raw value.
std::string_view charsiuCode(MultilingualG2PLanguage language);

// The prompt tag the model expects before the word: "<" + code + ">: ", so "<fra>: ".
std::string prefix(MultilingualG2PLanguage language);

// The language a Kokoro voice name stands for, by its first two characters ("af_heart" is
// American English, "ff_siwis" French); exact and case-sensitive. Names shorter than two
// characters and unknown starts give none.
std::optional<MultilingualG2PLanguage> multilingualG2PLanguageFromKokoroVoice(std::string_view voiceName);

// The failures of the multilingual model; what() is the English description.
class MultilingualG2PError : public std::exception {
public:
    enum class Kind { modelLoadFailed, encoderPredictionFailed, decoderPredictionFailed };

    // "Failed to load multilingual G2P CoreML model: " + message.
    static MultilingualG2PError modelLoadFailed(std::string message);
    // "Multilingual G2P encoder prediction failed."
    static MultilingualG2PError encoderPredictionFailed();
    // "Multilingual G2P decoder prediction failed."
    static MultilingualG2PError decoderPredictionFailed();

    Kind kind() const { return kind_; }
    // The text the case carries; empty for the prediction failures.
    const std::string& message() const { return message_; }
    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const MultilingualG2PError& a, const MultilingualG2PError& b) {
        return a.kind_ == b.kind_ && a.message_ == b.message_;
    }

private:
    MultilingualG2PError(Kind kind, std::string message, std::string description);

    Kind kind_;
    std::string message_;
    std::string description_;
};

// One word of one of nine languages to phonemes, with a byte-level (ByT5-style) encoder and
// decoder prompted with a language tag and run by greedy decoding. Operations run one at a time
// (one lock), from any thread; the models are loaded on first use and kept.
class MultilingualG2PModel {
public:
    static constexpr std::int32_t padTokenId = 0;  // also the decoder's start token
    static constexpr std::int32_t eosTokenId = 1;
    static constexpr std::int32_t byteOffset = 3;  // byte b is token b + 3; 0, 1, 2 are special
    static constexpr int maxDecodeSteps = 128;

    static constexpr const char* encoderFileName = "MultilingualG2PEncoder.mlmodelc";
    static constexpr const char* decoderFileName = "MultilingualG2PDecoder.mlmodelc";

    // Where the models are looked for and how "CI" is read.
    struct Options {
        // The speech-synthesis cache directory; the models sit in its "Models/kokoro". Its
        // errors propagate.
        std::function<std::filesystem::path()> cacheDirectory;  // TtsCacheDirectory::ensure when empty
        Environment environment;                                // processEnvironment() when empty
    };

    explicit MultilingualG2PModel(Options options = {});
    MultilingualG2PModel(const MultilingualG2PModel&) = delete;
    MultilingualG2PModel& operator=(const MultilingualG2PModel&) = delete;
    ~MultilingualG2PModel();

    // The process-wide instance, made once on first use.
    static MultilingualG2PModel& shared();
    // For tests: drops the shared instance's models and gives it new options, as if the process
    // had just started.
    static void resetSharedForTesting(Options options = {});

    // Loads both models unless they are loaded. Throws MultilingualG2PError(modelLoadFailed) for
    // a missing model folder (both are checked before either loads); errors of the cache
    // directory and of the model loader propagate unchanged. A model loaded before a failure
    // stays loaded.
    void ensureModelsAvailable();

    // The phonemes of `word` in `language`, one element per output character (whitespace
    // dropped); none when nothing usable is decoded. When the models cannot be loaded and "CI"
    // is set, logs a warning and answers none; otherwise the load error propagates. Prediction
    // failures throw MultilingualG2PError(encoderPredictionFailed / decoderPredictionFailed).
    std::optional<std::vector<std::string>> phonemize(std::string_view word, MultilingualG2PLanguage language);

    // Whether both models are loaded.
    bool modelsLoaded() const;

    // The encoder's tokens for a prompt: each UTF-8 byte of prefix + word, plus byteOffset.
    static std::vector<std::int32_t> encodePrompt(std::string_view word, MultilingualG2PLanguage language);

private:
    void loadLocked();
    std::optional<std::vector<std::string>> phonemizeLocked(std::string_view word, MultilingualG2PLanguage language);
    std::filesystem::path cacheDirectory() const;
    bool runsInCI() const;

    const AppLogger logger_;
    mutable std::mutex mutex_;
    Options options_;
    std::shared_ptr<platform::ml::Model> encoder_;
    std::shared_ptr<platform::ml::Model> decoder_;
};

}  // namespace coravox
