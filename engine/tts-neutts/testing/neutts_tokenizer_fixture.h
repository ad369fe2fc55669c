#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// A small hand-made "tokenizer.json" for the NeuTTS-2E tokenizer, prompt and synthesizer tests.
//
// Ids (model.vocab):
//   0 … 255     the byte alphabet: the symbol of byte b has id b, so every text encodes to
//               something and an unmerged character gives one id per UTF-8 byte
//   256 … 266   merged symbols, one per merge in this order (the merge at position i makes id 256 + i;
//               the unusable element at position 7 makes nothing, so 263 is free):
//               256 "he", 257 "ll", 258 "hell", 259 "hello", 260 "Ġw", 261 "or", 262 "Ġwor",
//               (position 7: ["x","y","z"], unusable), 264 "ld", 265 "Ġworld", 266 "Ã©" (é)
//               and position 11 "Ã ¨" (è) merges to a symbol outside the vocabulary, so "è"
//               encodes to nothing
//   300         "<|TEXT_PROMPT_START|>"
//   301         "<|TEXT_PROMPT_END|>"
//   302         "<|SPEECH_GENERATION_START|>"
//   303         "<|SPEECH_GENERATION_END|>"
//   310 … 315   "<|ANGRY|>", "<|DISGUSTED|>", "<|FEARFUL|>", "<|HAPPY|>", "<|SAD|>", "<|SURPRISED|>"
//               (the emotions in order, neutral has no marker)
//   400 …       "<|speech_0|>" … "<|speech_{speechTokenCount-1}|>": code c is id 400 + c
// The special tokens are in model.vocab and, unless turned off, in "added_tokens" as well.
// So "hello world" encodes to [259, 265] under the default split pattern.
namespace coravox::neuttstest {

inline constexpr std::int64_t kNeuTtsMergedBase = 256;
inline constexpr std::int64_t kNeuTtsHelloId = 259;
inline constexpr std::int64_t kNeuTtsSpaceWorldId = 265;
inline constexpr std::int64_t kNeuTtsEAcuteId = 266;
inline constexpr std::int64_t kNeuTtsTextPromptStartId = 300;
inline constexpr std::int64_t kNeuTtsTextPromptEndId = 301;
inline constexpr std::int64_t kNeuTtsSpeechGenerationStartId = 302;
inline constexpr std::int64_t kNeuTtsSpeechGenerationEndId = 303;
inline constexpr std::int64_t kNeuTtsFirstEmotionId = 310;
inline constexpr std::int64_t kNeuTtsSpeech0Id = 400;
// Every id of the fixture is below this with the default speech token count.
inline constexpr std::int64_t kNeuTtsDefaultSpeechTokenCount = 16;

enum class NeuTtsMergeForm {
    string,  // "a b"
    pair,    // ["a", "b"]
};

enum class NeuTtsSplitPlacement {
    topLevel,          // "pre_tokenizer" is the Split
    nestedInSequence,  // "pre_tokenizer" is a Sequence whose second entry is the Split
    none,              // a ByteLevel pre-tokenizer only: the tokenizer falls back to its default
};

struct NeuTtsTokenizerFixture {
    NeuTtsMergeForm mergeForm = NeuTtsMergeForm::string;
    NeuTtsSplitPlacement split = NeuTtsSplitPlacement::topLevel;
    // The Split's "pattern"."Regex"; the tokenizer's default pattern unless set.
    std::string splitPattern = {};
    // Also list the special tokens under "added_tokens".
    bool addedTokens = true;
    std::int64_t speechTokenCount = kNeuTtsDefaultSpeechTokenCount;
    // Token texts left out of both the vocabulary and the added tokens (a special token, say).
    std::vector<std::string> omittedTokens = {};
};

// The id of an emotion's marker ("happy" is 313); −1 for "neutral" or an unknown emotion.
std::int64_t neuTtsEmotionMarkerId(std::string_view emotion);

// The document and its text.
nlohmann::json neuTtsTokenizerDocument(const NeuTtsTokenizerFixture& fixture = {});
// The bytes of the file, as a loopback hub serves them.
std::string neuTtsTokenizerJsonText(const NeuTtsTokenizerFixture& fixture = {});
// Writes folder / "tokenizer.json" (the folder must exist) and returns its path.
std::filesystem::path writeNeuTtsTokenizerJson(const std::filesystem::path& folder,
                                               const NeuTtsTokenizerFixture& fixture = {});

}  // namespace coravox::neuttstest
