#pragma once

#include <cstdint>
#include <exception>
#include <set>
#include <string>
#include <vector>

namespace coravox {

// Fixed values of the Supertonic-3 family.
namespace Supertonic3Constants {
inline constexpr std::int64_t baseChunkSize = 512;
inline constexpr std::int64_t textEmbDim = 256;
inline constexpr std::int64_t ttlStyleDim = 256;
inline constexpr std::int64_t textTFixed = 128;
inline constexpr std::int64_t dpStyleTokens = 8;
inline constexpr std::int64_t defaultTotalSteps = 8;
inline constexpr std::int64_t chunkCompressFactor = 6;
inline constexpr std::int64_t sampleRate = 44100;
inline constexpr std::int64_t latentDim = 24;
inline constexpr std::int64_t ttlStyleTokens = 50;
inline constexpr std::int64_t dpStyleDim = 16;
inline constexpr std::int64_t maxChunkLengthCJK = 57;
inline constexpr std::int64_t maxChunkLengthLatin = 70;
inline constexpr float defaultSpeed = 1.05f;
inline constexpr float defaultSilenceDuration = 0.05f;

// The 32 supported codes, in their fixed order ("en" first, "na" last).
const std::vector<std::string>& availableLanguages();
// "ko" and "ja": the languages chunked at maxChunkLengthCJK.
const std::set<std::string>& cjkLanguages();
}  // namespace Supertonic3Constants

// The one error of the Supertonic-3 family; what() is the English description.
class Supertonic3Error : public std::exception {
public:
    enum class Kind {
        modelFileNotFound,
        corruptedModel,
        downloadFailed,
        unsupportedLanguage,
        voiceStyleLoadFailed,
        voiceStyleShapeMismatch,
        unicodeIndexerLoadFailed,
        configLoadFailed,
        textTooLong,
        inferenceFailed,
        invalidTensorShape,
        notInitialized,
        emptyText,
    };

    // "Supertonic3 model file not found: <name>"
    static Supertonic3Error modelFileNotFound(std::string name);
    // "Supertonic3 model appears corrupted: <name> (<underlying>)"
    static Supertonic3Error corruptedModel(std::string name, std::string underlying);
    // "Supertonic3 download failed: <text>"
    static Supertonic3Error downloadFailed(std::string text);
    // "Supertonic3 unsupported language '<code>'. Available: en, ko, …, na"
    static Supertonic3Error unsupportedLanguage(std::string language);
    // "Supertonic3 voice style load failed at <path>: <underlying>"
    static Supertonic3Error voiceStyleLoadFailed(std::string path, std::string underlying);
    // "Supertonic3 voice style <component> shape mismatch: expected [a, b], got [c, d]"
    static Supertonic3Error voiceStyleShapeMismatch(std::string component, std::vector<std::int64_t> expected,
                                                    std::vector<std::int64_t> got);
    // "Supertonic3 unicode_indexer.json load failed: <text>"
    static Supertonic3Error unicodeIndexerLoadFailed(std::string text);
    // "Supertonic3 tts.json load failed: <text>"
    static Supertonic3Error configLoadFailed(std::string text);
    // "Supertonic3 input chunk has <charCount> chars; max chunk length is <maxLength>."
    static Supertonic3Error textTooLong(std::int64_t charCount, std::int64_t maxLength);
    // "Supertonic3 <stage> inference failed: <underlying>"
    static Supertonic3Error inferenceFailed(std::string stage, std::string underlying);
    // "Supertonic3 <stage> tensor shape mismatch: expected <expected>, got <got>"
    static Supertonic3Error invalidTensorShape(std::string stage, std::string expected, std::string got);
    static Supertonic3Error notInitialized();
    static Supertonic3Error emptyText();

    Kind kind() const { return kind_; }
    // modelFileNotFound and corruptedModel; empty otherwise.
    const std::string& name() const { return name_; }
    // corruptedModel, voiceStyleLoadFailed and inferenceFailed; empty otherwise.
    const std::string& underlying() const { return underlying_; }
    // downloadFailed, unicodeIndexerLoadFailed and configLoadFailed; empty otherwise.
    const std::string& text() const { return text_; }
    // unsupportedLanguage; empty otherwise.
    const std::string& language() const { return language_; }
    // voiceStyleLoadFailed; empty otherwise.
    const std::string& path() const { return path_; }
    // voiceStyleShapeMismatch; empty otherwise.
    const std::string& component() const { return component_; }
    const std::vector<std::int64_t>& expectedDims() const { return expectedDims_; }
    const std::vector<std::int64_t>& gotDims() const { return gotDims_; }
    // textTooLong; 0 otherwise.
    std::int64_t charCount() const { return charCount_; }
    std::int64_t maxLength() const { return maxLength_; }
    // inferenceFailed and invalidTensorShape; empty otherwise.
    const std::string& stage() const { return stage_; }
    // invalidTensorShape; empty otherwise.
    const std::string& expected() const { return expected_; }
    const std::string& got() const { return got_; }

    const std::string& errorDescription() const { return description_; }
    const std::string& localizedDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const Supertonic3Error& a, const Supertonic3Error& b) {
        return a.kind_ == b.kind_ && a.name_ == b.name_ && a.underlying_ == b.underlying_ && a.text_ == b.text_ &&
               a.language_ == b.language_ && a.path_ == b.path_ && a.component_ == b.component_ &&
               a.expectedDims_ == b.expectedDims_ && a.gotDims_ == b.gotDims_ && a.charCount_ == b.charCount_ &&
               a.maxLength_ == b.maxLength_ && a.stage_ == b.stage_ && a.expected_ == b.expected_ &&
               a.got_ == b.got_;
    }

private:
    explicit Supertonic3Error(Kind kind);
    void describe();

    Kind kind_;
    std::string name_;
    std::string underlying_;
    std::string text_;
    std::string language_;
    std::string path_;
    std::string component_;
    std::vector<std::int64_t> expectedDims_;
    std::vector<std::int64_t> gotDims_;
    std::int64_t charCount_ = 0;
    std::int64_t maxLength_ = 0;
    std::string stage_;
    std::string expected_;
    std::string got_;
    std::string description_;
};

}  // namespace coravox
