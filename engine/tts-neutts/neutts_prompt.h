#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace coravox {

class ByteLevelBpeTokenizer;

// Pure functions between the text, a speaker's reference and an emotion on one side and the
// language model's token ids on the other. No state: a failure leaves nothing behind.
namespace NeuTtsPrompt {

// Special tokens, looked up by their exact text (added tokens first, then the vocabulary).
inline constexpr std::string_view textPromptStartToken = "<|TEXT_PROMPT_START|>";
inline constexpr std::string_view textPromptEndToken = "<|TEXT_PROMPT_END|>";
inline constexpr std::string_view speechGenerationStartToken = "<|SPEECH_GENERATION_START|>";
inline constexpr std::string_view speechGenerationEndToken = "<|SPEECH_GENERATION_END|>";
// Code c is this token's id plus c.
inline constexpr std::string_view speechZeroToken = "<|speech_0|>";

// One built-in speaker's reference recording: its NeuCodec codes and its transcript. Stored as
// {"codes": [...], "text": "..."}; both members required, others ignored.
struct SpeakerReference {
    // Each in 0 … 65535; decoding refuses anything else.
    std::vector<std::int64_t> codes = {};
    std::string text = {};

    friend bool operator==(const SpeakerReference&, const SpeakerReference&) = default;
};

// Writes "codes" before "text".
void to_json(nlohmann::json& json, const SpeakerReference& reference);
// A missing member, a member of the wrong type, a fractional or out-of-range code: throws
// nlohmann::json::type_error or out_of_range naming the member.
void from_json(const nlohmann::json& json, SpeakerReference& reference);

// Reads outside JSON with the depth-bounded parser; parse and member errors as above.
SpeakerReference decodeSpeakerReference(std::string_view jsonText);
std::string encodeSpeakerReference(const SpeakerReference& reference);

class PromptError : public std::exception {
public:
    enum class Kind { unknownSpeaker, unknownEmotion, missingSpecialToken, promptTooLong };

    // "Unknown speaker '<speaker>'. Available: emily, paul, sophie, steven"
    static PromptError unknownSpeaker(std::string speaker);
    // "Unknown emotion '<emotion>'. Available: angry, disgusted, …"
    static PromptError unknownEmotion(std::string emotion);
    // "Special token <token> missing from tokenizer vocabulary"
    static PromptError missingSpecialToken(std::string token);
    // "Prompt is <length> tokens; prefill window is <limit>. Use shorter text."
    static PromptError promptTooLong(std::int64_t length, std::int64_t limit);

    Kind kind() const { return kind_; }
    // The speaker, emotion or token text carried; empty for promptTooLong.
    const std::string& value() const { return value_; }
    // Meaningful for promptTooLong only (0 otherwise).
    std::int64_t length() const { return length_; }
    std::int64_t limit() const { return limit_; }
    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const PromptError& a, const PromptError& b) {
        return a.kind_ == b.kind_ && a.value_ == b.value_ && a.length_ == b.length_ && a.limit_ == b.limit_;
    }

private:
    PromptError(Kind kind, std::string value, std::int64_t length, std::int64_t limit);

    Kind kind_;
    std::string value_;
    std::int64_t length_;
    std::int64_t limit_;
    std::string description_;
};

// Throws unknownSpeaker unless `speaker` is one of NeuTtsConstants::speakers (case-sensitive).
void requireKnownSpeaker(std::string_view speaker);

// "samples/" + speaker + ".json", after the speaker check, so no other name ever reaches a path.
std::filesystem::path speakerReferenceRelativePath(std::string_view speaker);

// The speaker check, then the reference file under the repository folder, read whole and decoded.
// Throws unknownSpeaker, the file system's error, or the decoding errors above.
SpeakerReference loadSpeakerReference(const std::filesystem::path& repoDir, std::string_view speaker);

// Curly single and double quotes to straight ones, then NFKC.
std::string normalizeText(std::string_view text);

// The prompt ids: start of text, the text ids, end of text, start of speech, one speech token per
// reference code. Neutral: transcript + " " + text encoded as one string; any other emotion: the
// transcript's ids, the "<|EMOTION|>" marker, the text's ids. Checks, in order: the emotion
// (unknownEmotion), the marker, "<|speech_0|>", the three framing tokens (missingSpecialToken),
// then the length (promptTooLong beyond `limit`, NeuTtsConstants::prefillLength by default).
std::vector<std::int64_t> build(const ByteLevelBpeTokenizer& tokenizer, std::string_view text,
                                const std::vector<std::int64_t>& referenceCodes, std::string_view referenceText,
                                std::string_view emotion);
std::vector<std::int64_t> build(const ByteLevelBpeTokenizer& tokenizer, std::string_view text,
                                const std::vector<std::int64_t>& referenceCodes, std::string_view referenceText,
                                std::string_view emotion, std::int64_t limit);

// The codes of the generated ids that fall in the speech range, in order; everything else
// (the end token, text tokens) is dropped. Throws missingSpecialToken without "<|speech_0|>".
std::vector<std::int64_t> speechCodes(const ByteLevelBpeTokenizer& tokenizer, const std::vector<std::int64_t>& generated);

}  // namespace NeuTtsPrompt
}  // namespace coravox
