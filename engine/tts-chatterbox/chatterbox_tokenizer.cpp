/*
 * Turns text into token ids using a JSON description that holds a vocabulary, added tokens and
 * ranked merges. The constructor reads all of it and prepares the lookup tables; encoding then
 * only reads them. encode normalizes and tags the text, cuts it at added tokens, splits the
 * stretches between into words and punctuation runs, and merges each of those from single scalars
 * up to vocabulary symbols. minimumTokenCount shares the normalization but only works out a lower
 * bound. Id ranges are tested in validate, because the constructor does not know the model's
 * vocabulary size.
 */
#include "engine/tts-chatterbox/chatterbox_tokenizer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>

#include "engine/foundation/system/app_logger.h"
#include "engine/tts-chatterbox/chatterbox_constants.h"
#include "platform/files/file_access.h"
#include "platform/json/json_decoding.h"
#include "platform/regex/regex.h"
#include "platform/text/icu_text.h"
#include "platform/text/text.h"

namespace coravox {
namespace chatterbox_tokenizer_detail {

// Being noreturn, it lets callers dereference what they have just tested without an else branch.
[[noreturn]] void throwMalformed(std::string message) {
    throw ChatterboxError::malformedAsset(std::move(message));
}

// A JSON integer as a signed 64-bit id; a whole float counts, anything else does not.
std::optional<int64_t> integerId(const nlohmann::json& value) {
    // Unsigned goes first because the JSON library also counts unsigned numbers as integers.
    // Values above the int64 maximum are refused here; the cast would make them negative.
    if (value.is_number_unsigned()) {
        const auto v = value.get<uint64_t>();
        if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return static_cast<int64_t>(v);
    }
    if (value.is_number_integer()) return value.get<int64_t>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // The fit is tested before the cast, since converting a double outside the target range is
        // undefined. 5.0 becomes 5, while 5.5 gives no id.
        if (platform::json_detail::wholeNumberFits<int64_t>(d)) return static_cast<int64_t>(d);
    }
    return std::nullopt;
}

void checkIdInRange(int64_t id, int64_t vocabSize, std::string_view what, std::string_view name) {
    if (id >= 0 && id < vocabSize) return;
    throwMalformed("tokenizer " + std::string(what) + " id " + std::to_string(id) + " for '" +
                   std::string(name) + "' outside 0..<" + std::to_string(vocabSize));
}

// The text as the segmentation reads it: lower-cased, decomposed, tagged, spaces as [SPACE].
std::string preparedText(std::string_view text, std::string_view languageCode) {
    const std::string decomposed = platform::text::normalizedNFKD(platform::text::lowercased(text));
    std::string tagged = "[" + platform::text::lowercased(languageCode) + "]" + decomposed;
    return platform::text::replacingAll(std::move(tagged), " ", "[SPACE]");
}

const AppLogger& logger() {
    static const AppLogger instance("ChatterboxTokenizer");
    return instance;
}

int64_t scalarCount(std::string_view text) { return static_cast<int64_t>(platform::text::scalars(text).size()); }

}  // namespace chatterbox_tokenizer_detail

namespace ctd = chatterbox_tokenizer_detail;

// Cuts the text at added tokens, comparing whole graphemes. A token followed by a combining mark
// therefore does not match, because the mark belongs to the token's last grapheme. The first match
// in addedTokens wins, so the caller must put longer tokens before their own prefixes.
std::vector<ChatterboxSegment> chatterboxSegment(std::string_view text,
                                                 const std::vector<ChatterboxAddedToken>& addedTokens,
                                                 bool onlyAtBracket) {
    const std::vector<std::string> characters = platform::text::graphemes(text);
    std::vector<std::size_t> tokenLengths;
    tokenLengths.reserve(addedTokens.size());
    for (const auto& token : addedTokens) tokenLengths.push_back(platform::text::graphemeCount(token.content));

    std::vector<ChatterboxSegment> segments;
    std::string pending;
    std::size_t position = 0;
    std::string candidate;
    while (position < characters.size()) {
        const ChatterboxAddedToken* match = nullptr;
        std::size_t matchLength = 0;
        // With onlyAtBracket set, as encode uses it, an added token that does not begin with a
        // lone "[" is never found.
        if (!onlyAtBracket || characters[position] == "[") {
            const std::size_t remaining = characters.size() - position;
            for (std::size_t t = 0; t < addedTokens.size(); ++t) {
                const std::size_t n = tokenLengths[t];
                // An empty token would match everywhere without moving on.
                if (n == 0 || n > remaining) continue;
                candidate.clear();
                for (std::size_t k = 0; k < n; ++k) candidate += characters[position + k];
                if (candidate == addedTokens[t].content) {
                    match = &addedTokens[t];
                    matchLength = n;
                    break;
                }
            }
        }
        if (match) {
            // Flushing only when something is pending means that adjacent added tokens leave no
            // empty text segment between them.
            if (!pending.empty()) {
                segments.push_back({ChatterboxSegment::Kind::text, 0, std::move(pending)});
                // A moved-from string has an unspecified value, so it is cleared before it
                // collects the next stretch.
                pending.clear();
            }
            segments.push_back({ChatterboxSegment::Kind::added, match->id, {}});
            position += matchLength;
        } else {
            pending += characters[position];
            ++position;
        }
    }
    if (!pending.empty()) segments.push_back({ChatterboxSegment::Kind::text, 0, std::move(pending)});
    return segments;
}

// Joins the adjacent pair with the lowest rank until no listed pair remains. With "l l" at rank 0
// and "h e" at rank 1, h e l l o becomes h e ll o, then he ll o. Each round removes one symbol, so
// the loop ends.
std::vector<std::string> chatterboxMergeSymbols(std::vector<std::string> symbols,
                                                const std::unordered_map<std::string, int64_t>& mergeRank) {
    std::string key;
    while (symbols.size() >= 2) {
        std::optional<int64_t> bestRank;
        std::size_t bestIndex = 0;
        for (std::size_t i = 0; i + 1 < symbols.size(); ++i) {
            // The key is the two symbols with a space between them, the form in which the
            // constructor stores merges.
            key.assign(symbols[i]);
            key += ' ';
            key += symbols[i + 1];
            const auto found = mergeRank.find(key);
            if (found == mergeRank.end()) continue;
            // The strict comparison keeps the leftmost pair on a tie: a a a with the merge "a a"
            // gives aa a.
            if (!bestRank || found->second < *bestRank) {
                bestRank = found->second;
                bestIndex = i;
            }
        }
        if (!bestRank) break;
        symbols[bestIndex] += symbols[bestIndex + 1];
        symbols.erase(symbols.begin() + static_cast<std::ptrdiff_t>(bestIndex) + 1);
    }
    return symbols;
}

ChatterboxTokenizer::ChatterboxTokenizer(const std::filesystem::path& descriptionFile) {
    const nlohmann::json root = platform::parseBoundedJson(platform::readFile(descriptionFile));

    const nlohmann::json* vocab = nullptr;
    if (root.is_object()) {
        const auto model = root.find("model");
        if (model != root.end() && model->is_object()) {
            const auto found = model->find("vocab");
            if (found != model->end() && found->is_object()) vocab = &*found;
        }
    }
    // Past this point root is known to be an object, which the lookups of added_tokens and merges
    // below build on.
    if (!vocab) ctd::throwMalformed("tokenizer json missing model.vocab");
    vocab_.reserve(vocab->size());
    for (const auto& [token, value] : vocab->items()) {
        const auto id = ctd::integerId(value);
        if (!id) ctd::throwMalformed("tokenizer json: non-integer id for vocab entry '" + token + "'");
        vocab_.emplace(token, *id);
    }

    const auto added = root.find("added_tokens");
    // A missing list, a value that is not an array or a list with any non-object element leaves
    // the tokenizer without added tokens. An object with a bad content or id fails the load
    // instead.
    if (added != root.end() && added->is_array() &&
        std::all_of(added->begin(), added->end(), [](const nlohmann::json& e) { return e.is_object(); })) {
        for (const auto& entry : *added) {
            const auto content = entry.find("content");
            const auto idMember = entry.find("id");
            std::optional<int64_t> id;
            if (idMember != entry.end()) id = ctd::integerId(*idMember);
            if (content == entry.end() || !content->is_string() || !id)
                ctd::throwMalformed("tokenizer json: malformed added_tokens entry");
            addedTokens_.push_back({content->get<std::string>(), *id});
        }
        std::vector<std::size_t> lengths;
        std::vector<std::size_t> order(addedTokens_.size());
        for (std::size_t i = 0; i < addedTokens_.size(); ++i) {
            order[i] = i;
            lengths.push_back(platform::text::graphemeCount(addedTokens_[i].content));
        }
        // Longest first, so that "[a]b" is tried before "[a]"; the stable sort keeps file order
        // among equal lengths. Sorting indices lets each grapheme count be computed once.
        std::stable_sort(order.begin(), order.end(),
                         [&lengths](std::size_t a, std::size_t b) { return lengths[a] > lengths[b]; });
        std::vector<ChatterboxAddedToken> sorted;
        sorted.reserve(order.size());
        for (std::size_t i : order) sorted.push_back(std::move(addedTokens_[i]));
        addedTokens_ = std::move(sorted);
    }

    const nlohmann::json* merges = nullptr;
    if (const auto atRoot = root.find("merges"); atRoot != root.end()) {
        merges = &*atRoot;
    } else if (const auto model = root.find("model"); model != root.end() && model->is_object()) {
        // The common layout keeps the merges beside the vocabulary; without them every text
        // would become character ids.
        if (const auto inModel = model->find("merges"); inModel != model->end()) {
            merges = &*inModel;
            ctd::logger().info("tokenizer merges read from model.merges");
        }
    }
    // Merges come as "a b" strings or as two-string arrays, and both end up as the same key. A
    // pair listed twice keeps its later rank.
    if (merges && merges->is_array()) {
        int64_t rank = 0;
        for (const auto& element : *merges) {
            if (element.is_string()) {
                mergeRank_.insert_or_assign(element.get<std::string>(), rank);
            } else if (element.is_array() && element.size() == 2 && element[0].is_string() &&
                       element[1].is_string()) {
                mergeRank_.insert_or_assign(element[0].get<std::string>() + " " + element[1].get<std::string>(),
                                            rank);
            }
            // Elements of another form are skipped but still counted, so a rank is the element's
            // position in the array.
            ++rank;
        }
    }

    // The merge loop starts from single scalars, so its symbols are those or merge results; a
    // merge result outside the vocabulary still gives one id, [UNK].
    for (const auto& [key, rank] : mergeRank_) longestSymbol_ = std::max(longestSymbol_, ctd::scalarCount(key) - 1);
    for (const auto& token : addedTokens_) longestSymbol_ = std::max(longestSymbol_, ctd::scalarCount(token.content));

    const auto unk = vocab_.find("[UNK]");
    unkId_ = unk != vocab_.end() ? unk->second : 1;

    // Matches runs of word characters, or runs that are neither word characters nor white space.
    // "don't" gives three pieces, and white space falls between matches and is lost.
    splitRegex_ = platform::Regex::compileFixed("[\\w]+|[^\\w\\s]+");
}

ChatterboxTokenizer::~ChatterboxTokenizer() = default;

// Ids come out in text order. An added token contributes its id directly, while a stretch of text
// contributes one id per symbol left after merging, and none if it is only white space.
std::vector<int64_t> ChatterboxTokenizer::encode(std::string_view text, std::string_view languageCode) const {
    const std::string tagged = ctd::preparedText(text, languageCode);

    std::vector<int64_t> ids;
    for (const auto& piece : segment(tagged)) {
        if (piece.kind == ChatterboxSegment::Kind::added) {
            ids.push_back(piece.id);
            continue;
        }
        for (const auto& word : splitPieces(piece.text)) {
            const auto wordIds = bpe(word);
            ids.insert(ids.end(), wordIds.begin(), wordIds.end());
        }
    }
    return ids;
}

// A floor for encode's count, found without matching or merging. No id covers more than
// longestSymbol_ scalars, so the quotient is rounded up: 10 scalars with a longest symbol of 4
// give (10 + 3) / 4 = 3. The language tag and the [SPACE] markers are counted as well, since
// encode sees them too.
int64_t ChatterboxTokenizer::minimumTokenCount(std::string_view text, std::string_view languageCode) const {
    int64_t scalars = 0;
    for (const char32_t c : platform::text::scalars(ctd::preparedText(text, languageCode))) {
        // The split drops white space (a wider class here than the split's own only lowers the floor).
        if (!u_isUWhiteSpace(static_cast<UChar32>(c))) ++scalars;
    }
    return (scalars + longestSymbol_ - 1) / longestSymbol_;
}

void ChatterboxTokenizer::validate(int64_t vocabSize) const {
    for (const auto& [token, id] : vocab_) ctd::checkIdInRange(id, vocabSize, "vocab", token);
    for (const auto& token : addedTokens_) ctd::checkIdInRange(token.id, vocabSize, "added-token", token.content);
    // Tested apart from the vocabulary because the fallback id 1, used when there is no [UNK]
    // entry, need not belong to any token.
    if (unkId_ < 0 || unkId_ >= vocabSize)
        ctd::throwMalformed("tokenizer [UNK] id " + std::to_string(unkId_) + " out of range");
}

std::vector<ChatterboxSegment> ChatterboxTokenizer::segment(std::string_view text) const {
    return chatterboxSegment(text, addedTokens_, true);
}

std::vector<std::string> ChatterboxTokenizer::splitPieces(std::string_view segmentText) const {
    // The regex works on UTF-16, and the groups are read back out of units, so it must stay alive
    // throughout the loop.
    const std::u16string units = platform::toUtf16(segmentText);
    std::vector<std::string> pieces;
    for (const auto& match : splitRegex_->matches(std::u16string_view(units)))
        pieces.push_back(match.groupUtf8(units, 0));
    return pieces;
}

// Starts from scalars, not graphemes, so a letter and its combining mark are two symbols until a
// merge joins them. A symbol missing from the vocabulary gives a single unkId_, however long it
// is.
std::vector<int64_t> ChatterboxTokenizer::bpe(std::string_view piece) const {
    std::vector<std::string> symbols;
    for (char32_t scalar : platform::text::scalars(piece))
        symbols.push_back(platform::text::fromScalars(std::u32string_view(&scalar, 1)));
    std::vector<int64_t> ids;
    for (const auto& symbol : chatterboxMergeSymbols(std::move(symbols), mergeRank_)) {
        const auto found = vocab_.find(symbol);
        ids.push_back(found != vocab_.end() ? found->second : unkId_);
    }
    return ids;
}

}  // namespace coravox
