#pragma once

#include <cstdint>
#include <exception>
#include <set>
#include <string>
#include <string_view>

namespace coravox {

// Fixed numbers of the Chatterbox multilingual models and the recommended
// synthesis settings.
namespace ChatterboxConstants {
inline constexpr std::int64_t sampleRate = 24000;
inline constexpr std::int64_t hiddenSize = 1024;
inline constexpr std::int64_t maxContext = 1024;
inline constexpr std::int64_t prefillLength = 256;
inline constexpr std::int64_t samplesPerMelFrame = 480;
inline constexpr std::int64_t layerCount = 30;
inline constexpr std::int64_t kvHeads = 16;
inline constexpr std::int64_t headDim = 64;
inline constexpr std::int64_t condLength = 34;
inline constexpr std::int64_t textVocabSize = 2454;
inline constexpr std::int64_t startTextToken = 255;
inline constexpr std::int64_t stopTextToken = 0;
inline constexpr std::int64_t startSpeechToken = 6561;
inline constexpr std::int64_t stopSpeechToken = 6562;
inline constexpr std::int64_t speechVocabSize = 6561;
inline constexpr std::int64_t outputVocabSize = 8194;
inline constexpr std::int64_t flowTokenBucket = 500;
inline constexpr std::int64_t melFrameBucket = 1000;
inline constexpr std::int64_t hiftHarmonics = 9;
inline constexpr float cfgWeight = 0.5f;
inline constexpr float temperature = 0.8f;
inline constexpr float repetitionPenalty = 2.0f;
inline constexpr float minP = 0.05f;
inline constexpr float topP = 1.0f;
inline constexpr std::int64_t maxNewTokens = 1000;
inline constexpr std::string_view defaultLanguage = "en";
inline constexpr std::string_view defaultVoice = "default";

// Language codes the engine's text front end handles; the synthesizer accepts
// a language exactly when its lower-cased code is in here.
const std::set<std::string, std::less<>>& supportedLanguages();
// Languages of the model whose text needs preprocessing the engine lacks;
// published for callers, never consulted by the engine.
const std::set<std::string, std::less<>>& unsupportedLanguages();
}  // namespace ChatterboxConstants

// The one error of both Chatterbox families; what() is the English description.
class ChatterboxError : public std::exception {
public:
    enum class Kind {
        downloadFailed,
        modelNotFound,
        malformedAsset,
        unsupportedLanguage,
        textTooLong,
        generationTooLong,
        processingFailed,
    };

    // "Chatterbox download failed: <message>"
    static ChatterboxError downloadFailed(std::string message);
    // "Chatterbox model not found: <message>"
    static ChatterboxError modelNotFound(std::string message);
    // "Chatterbox asset is malformed: <message>"
    static ChatterboxError malformedAsset(std::string message);
    // Names the code and lists the supported ones.
    static ChatterboxError unsupportedLanguage(std::string code);
    // The text's token count against the prefill budget.
    static ChatterboxError textTooLong(std::int64_t tokens, std::int64_t max);
    // The generated speech tokens against the flow bucket's budget, with the
    // seconds of audio that budget holds.
    static ChatterboxError generationTooLong(std::int64_t tokens, std::int64_t max);
    // "Chatterbox synthesis failed: <message>"
    static ChatterboxError processingFailed(std::string message);

    Kind kind() const { return kind_; }
    // The message of the text cases, the code of unsupportedLanguage; empty otherwise.
    const std::string& message() const { return message_; }
    // The counts of textTooLong and generationTooLong; 0 otherwise.
    std::int64_t tokens() const { return tokens_; }
    std::int64_t max() const { return max_; }

    const std::string& errorDescription() const { return description_; }
    const std::string& localizedDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const ChatterboxError& a, const ChatterboxError& b) {
        return a.kind_ == b.kind_ && a.message_ == b.message_ && a.tokens_ == b.tokens_ && a.max_ == b.max_;
    }

private:
    ChatterboxError(Kind kind, std::string message, std::int64_t tokens, std::int64_t max);

    Kind kind_;
    std::string message_;
    std::int64_t tokens_;
    std::int64_t max_;
    std::string description_;
};

}  // namespace coravox
