/*
 * Assembles a tokenizer.json document in memory from a byte alphabet, a short merge list and a set
 * of special tokens, then serializes or writes it. neuTtsTokenizerDocument does the assembly; the
 * text function dumps its result and the file function writes that text. The ids follow from table
 * positions and the base constants in the header, so reordering a table changes the ids tests
 * expect. The fixture options change the document's form or leave tokens out, without renumbering
 * the rest.
 */
#include "engine/tts-neutts/testing/neutts_tokenizer_fixture.h"

#include <algorithm>
#include <array>
#include <utility>

#include "engine/tts-frontend/byte_level_bpe_tokenizer.h"
#include "engine/tts-neutts/neutts_constants.h"
#include "platform/files/file_access.h"

namespace coravox::neuttstest {
namespace {

using json = nlohmann::json;

struct NeuTtsFixtureMerge {
    std::string_view left;
    std::string_view right;
    bool inVocab;  // whether the joined symbol gets the id 256 + position
};

// "Ġ" (U+0120) is the space byte; "Ã" "©" and "Ã" "¨" are the bytes of é and è.
constexpr std::array<NeuTtsFixtureMerge, 11> kNeuTtsFixtureMerges{{
    {"h", "e", true},
    {"l", "l", true},
    {"he", "ll", true},
    {"hell", "o", true},
    {"\u0120", "w", true},
    {"o", "r", true},
    {"\u0120w", "or", true},
    {"l", "d", true},
    {"\u0120wor", "ld", true},
    {"\u00c3", "\u00a9", true},
    {"\u00c3", "\u00a8", false},
}};
// The position of the unusable element among the merges.
constexpr std::size_t kNeuTtsUnusableMergePosition = 7;

// The order matters: entry i gets id kNeuTtsTextPromptStartId + i, which has to agree with the
// four named id constants in the header.
constexpr std::array<std::string_view, 4> kNeuTtsFramingTokens{
    "<|TEXT_PROMPT_START|>", "<|TEXT_PROMPT_END|>", "<|SPEECH_GENERATION_START|>", "<|SPEECH_GENERATION_END|>"};

// Changes ASCII letters only and ignores the locale, so "happy" becomes "HAPPY" on every machine.
std::string neuTtsUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

json neuTtsSplitPreTokenizer(const std::string& pattern) {
    return json{{"type", "Split"},
                {"pattern", {{"Regex", pattern}}},
                {"behavior", "Isolated"},
                {"invert", false}};
}

}  // namespace

std::int64_t neuTtsEmotionMarkerId(std::string_view emotion) {
    std::int64_t id = kNeuTtsFirstEmotionId;
    for (const std::string_view name : NeuTtsConstants::emotions) {
        // Skipped before the comparison and without advancing id, so "neutral" itself ends at -1
        // and leaves no gap in the marker ids.
        if (name == "neutral") continue;
        if (name == emotion) return id;
        ++id;
    }
    return -1;
}

json neuTtsTokenizerDocument(const NeuTtsTokenizerFixture& fixture) {
    // Compares whole symbols as they are spelled in the vocabulary, so the space byte is left out
    // by naming "Ġ", not a blank.
    const auto omitted = [&](const std::string& text) {
        return std::find(fixture.omittedTokens.begin(), fixture.omittedTokens.end(), text) !=
               fixture.omittedTokens.end();
    };

    json vocab = json::object();
    const std::array<std::string, 256> byteChars = ByteLevelBpeTokenizer::makeByteChars();
    for (std::size_t b = 0; b < byteChars.size(); ++b) {
        if (!omitted(byteChars[b])) vocab[byteChars[b]] = static_cast<std::int64_t>(b);
    }

    json merges = json::array();
    std::size_t position = 0;
    for (const NeuTtsFixtureMerge& merge : kNeuTtsFixtureMerges) {
        // The three-part element goes in after seven real merges and uses up position 7. The next
        // merge, "l" + "d", therefore has position 8 and id 256 + 8 = 264.
        if (position == kNeuTtsUnusableMergePosition) {
            merges.push_back(json::array({"x", "y", "z"}));
            ++position;
        }
        if (fixture.mergeForm == NeuTtsMergeForm::string) {
            // A blank can separate the two halves because the byte alphabet spells the space byte
            // "Ġ", so neither half contains one.
            merges.push_back(std::string(merge.left) + " " + std::string(merge.right));
        } else {
            merges.push_back(json::array({std::string(merge.left), std::string(merge.right)}));
        }
        const std::string joined = std::string(merge.left) + std::string(merge.right);
        // Omitting a joined symbol removes only its vocabulary entry. The merge stays in the list
        // and position still advances, so later ids hold.
        if (merge.inVocab && !omitted(joined)) vocab[joined] = kNeuTtsMergedBase + static_cast<std::int64_t>(position);
        ++position;
    }

    // Ids are fixed here, before omissions are applied, so dropping one special token doesn't
    // shift the others.
    std::vector<std::pair<std::string, std::int64_t>> specials;
    for (std::size_t i = 0; i < kNeuTtsFramingTokens.size(); ++i) {
        specials.emplace_back(std::string(kNeuTtsFramingTokens[i]), kNeuTtsTextPromptStartId + static_cast<std::int64_t>(i));
    }
    for (const std::string_view emotion : NeuTtsConstants::emotions) {
        if (emotion == "neutral") continue;
        specials.emplace_back("<|" + neuTtsUpper(emotion) + "|>", neuTtsEmotionMarkerId(emotion));
    }
    // The default count of 16 gives ids 400 to 415; a count of 0 adds no speech tokens.
    for (std::int64_t c = 0; c < fixture.speechTokenCount; ++c) {
        specials.emplace_back("<|speech_" + std::to_string(c) + "|>", kNeuTtsSpeech0Id + c);
    }

    json added = json::array();
    for (const auto& [text, id] : specials) {
        if (omitted(text)) continue;
        // Written even when addedTokens is false, so the vocabulary still knows the special tokens
        // then.
        vocab[text] = id;
        added.push_back(json{{"id", id},
                             {"content", text},
                             {"single_word", false},
                             {"lstrip", false},
                             {"rstrip", false},
                             {"normalized", false},
                             {"special", true}});
    }

    const std::string pattern =
        fixture.splitPattern.empty() ? std::string(ByteLevelBpeTokenizer::defaultSplitPattern) : fixture.splitPattern;
    // With use_regex false, ByteLevel does no splitting of its own, which leaves that to the Split
    // or to the tokenizer's default.
    const json byteLevel = json{{"type", "ByteLevel"}, {"add_prefix_space", false}, {"trim_offsets", false},
                                {"use_regex", false}};
    json preTokenizer;
    switch (fixture.split) {
        case NeuTtsSplitPlacement::topLevel:
            preTokenizer = neuTtsSplitPreTokenizer(pattern);
            break;
        case NeuTtsSplitPlacement::nestedInSequence:
            // The Split comes second, so a reader that looks only at the outer object or the first
            // entry misses the pattern.
            preTokenizer = json{{"type", "Sequence"}, {"pretokenizers", json::array({byteLevel, neuTtsSplitPreTokenizer(pattern)})}};
            break;
        case NeuTtsSplitPlacement::none:
            preTokenizer = byteLevel;
            break;
    }

    // vocab and merges are copied into root here, so both must be complete by this point.
    json root = json{{"version", "1.0"},
                     {"truncation", nullptr},
                     {"padding", nullptr},
                     {"normalizer", {{"type", "NFC"}}},
                     {"pre_tokenizer", preTokenizer},
                     {"decoder", {{"type", "ByteLevel"}}},
                     {"model",
                      {{"type", "BPE"}, {"dropout", nullptr}, {"byte_fallback", false}, {"vocab", vocab}, {"merges", merges}}}};
    // When turned off, the key is absent rather than an empty array.
    if (fixture.addedTokens) root["added_tokens"] = added;
    return root;
}

std::string neuTtsTokenizerJsonText(const NeuTtsTokenizerFixture& fixture) {
    return neuTtsTokenizerDocument(fixture).dump(1);
}

std::filesystem::path writeNeuTtsTokenizerJson(const std::filesystem::path& folder, const NeuTtsTokenizerFixture& fixture) {
    const std::filesystem::path file = folder / "tokenizer.json";
    platform::writeFileAtomically(file, neuTtsTokenizerJsonText(fixture));
    return file;
}

}  // namespace coravox::neuttstest
