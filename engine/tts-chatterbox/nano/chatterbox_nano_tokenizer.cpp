/*
 * Loads a vocabulary, merge ranks and added tokens from three files and turns text into ids with
 * them. The constructor sorts the added tokens longest first, copies them into the form the shared
 * segmentation takes, and moves the vocabulary and ranks into the inner tokenizer. encode and
 * minimumTokenCount both start from segment, so they work on the same cut of the text and differ
 * only in what they ask of the inner tokenizer. Loading checks that ids are whole numbers but not
 * their range; validate does that separately, once the vocabulary size is known.
 */
#include "engine/tts-chatterbox/nano/chatterbox_nano_tokenizer.h"

#include <algorithm>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "engine/tts-chatterbox/chatterbox_constants.h"
#include "engine/tts-chatterbox/chatterbox_tokenizer.h"
#include "engine/tts-frontend/byte_level_bpe_tokenizer.h"
#include "platform/files/file_access.h"
#include "platform/json/json_decoding.h"
#include "platform/regex/regex.h"
#include "platform/text/text.h"

namespace coravox {
namespace {

using json = nlohmann::json;


// A JSON object of token text to integer id, read from the file.
std::vector<std::pair<std::string, std::int64_t>> chatterboxNanoIdObject(const std::filesystem::path& file) {
    const json root = platform::parseBoundedJson(platform::readFile(file));
    const std::string name = file.filename().string();
    // Has to come before the loop: items() also walks an array, with the index as key, so [1, 2]
    // would otherwise load as the tokens "0" and "1".
    if (!root.is_object()) throw ChatterboxError::malformedAsset(name + ": not an object");
    std::vector<std::pair<std::string, std::int64_t>> entries;
    entries.reserve(root.size());
    for (const auto& item : root.items()) {
        // Goes by value and not by spelling: 2.0 passes as 2, while 1.5, "2" and true give no id
        // and end the load.
        const std::optional<std::int64_t> id = platform::wholeJsonNumber<std::int64_t>(item.value());
        if (!id) throw ChatterboxError::malformedAsset(name + ": non-integer id for '" + item.key() + "'");
        entries.emplace_back(item.key(), *id);
    }
    return entries;
}

}  // namespace

ChatterboxNanoTokenizer::Table ChatterboxNanoTokenizer::mergeRanksOf(std::string_view text) {
    Table ranks;
    // Counts accepted lines, not lines of the file. A repeated line takes the later rank and its
    // first number goes unused: "a b" at rank 0, met again after two other merges, ends at 3.
    std::int64_t rank = 0;
    std::size_t start = 0;
    // The bound includes text.size(), where substr still gives a valid empty view. Empty text or
    // text ending in a newline thus makes one last pass over an empty line, which takes no rank; a
    // last line without a newline is still read.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        // A comment line (the version header) takes no rank.
        if (!line.empty() && line.front() != '#') ranks.insert_or_assign(std::string(line), rank++);
        start = end + 1;
    }
    return ranks;
}

ChatterboxNanoTokenizer::ChatterboxNanoTokenizer(const std::filesystem::path& vocabFile,
                                                 const std::filesystem::path& mergesFile,
                                                 const std::filesystem::path& addedTokensFile) {
    Table vocab;
    for (auto& [text, id] : chatterboxNanoIdObject(vocabFile)) vocab.insert_or_assign(std::move(text), id);
    Table mergeRank = mergeRanksOf(platform::readFile(mergesFile));
    addedTokens_ = chatterboxNanoIdObject(addedTokensFile);
    // "<x>y" (4) has to precede "<x>" (3), or the shorter token would take the match. Equal
    // lengths keep the key order in which the JSON object lists them.
    std::stable_sort(addedTokens_.begin(), addedTokens_.end(), [](const auto& a, const auto& b) {
        return platform::text::graphemeCount(a.first) > platform::text::graphemeCount(b.first);
    });
    segmentTokens_.reserve(addedTokens_.size());
    // Built after the sort, so both lists share the longest-first order; sorting only one of them
    // later would break that.
    for (const auto& [content, id] : addedTokens_) segmentTokens_.push_back(ChatterboxAddedToken{content, id});
    // Added tokens are cut out here, so the inner tokenizer holds none.
    bpe_ = std::make_unique<const ByteLevelBpeTokenizer>(std::move(vocab), Table{}, std::move(mergeRank),
                                                      platform::Regex::compileFixed(splitPattern));
}

// Defined here because the header only forward-declares ByteLevelBpeTokenizer, and unique_ptr
// needs the complete type to delete it.
ChatterboxNanoTokenizer::~ChatterboxNanoTokenizer() = default;

const ChatterboxNanoTokenizer::Table& ChatterboxNanoTokenizer::vocab() const { return bpe_->vocab(); }
const ChatterboxNanoTokenizer::Table& ChatterboxNanoTokenizer::mergeRank() const { return bpe_->mergeRank(); }
const platform::Regex& ChatterboxNanoTokenizer::splitRegex() const { return bpe_->splitRegex(); }
const std::array<std::string, 256>& ChatterboxNanoTokenizer::byteChars() const { return bpe_->byteChars(); }

std::vector<ChatterboxNanoTokenizer::Segment> ChatterboxNanoTokenizer::segment(std::string_view text) const {
    std::vector<Segment> segments;
    for (ChatterboxSegment& piece : chatterboxSegment(text, segmentTokens_, false)) {
        const bool isAdded = piece.kind == ChatterboxSegment::Kind::added;
        // The 0 of a plain stretch is filler and could equal a real id, so readers must test
        // isAdded before using id.
        segments.push_back(Segment{isAdded, isAdded ? piece.id : 0, std::move(piece.text)});
    }
    return segments;
}

std::vector<std::int64_t> ChatterboxNanoTokenizer::encode(std::string_view text) const {
    std::vector<std::int64_t> ids;
    for (const Segment& piece : segment(text)) {
        // An added token gives exactly one id and never reaches the merge step.
        if (piece.isAdded) {
            ids.push_back(piece.id);
            continue;
        }
        const std::vector<std::int64_t> more = bpe_->encode(piece.text);
        ids.insert(ids.end(), more.begin(), more.end());
    }
    return ids;
}

std::int64_t ChatterboxNanoTokenizer::minimumTokenCount(std::string_view text) const {
    std::int64_t count = 0;
    for (const Segment& piece : segment(text)) count += piece.isAdded ? 1 : bpe_->minimumTokenCount(piece.text);
    return count;
}

void ChatterboxNanoTokenizer::validate(std::int64_t vocabSize) const {
    // The table is unordered, so with several ids out of range, which one the message names is not
    // fixed.
    for (const auto& [token, id] : bpe_->vocab()) {
        if (id < 0 || id >= vocabSize) {
            throw ChatterboxError::malformedAsset("vocab id " + std::to_string(id) + " for '" + token +
                                                  "' outside 0..<" + std::to_string(vocabSize));
        }
    }
    // Reached only when the vocabulary passed, so a bad vocabulary id is reported ahead of a bad
    // added-token id.
    for (const auto& [content, id] : addedTokens_) {
        if (id < 0 || id >= vocabSize) {
            throw ChatterboxError::malformedAsset("added-token id " + std::to_string(id) + " for '" + content +
                                                  "' outside 0..<" + std::to_string(vocabSize));
        }
    }
}

}  // namespace coravox
