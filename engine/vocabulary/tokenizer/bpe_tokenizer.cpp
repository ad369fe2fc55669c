/*
 * Loads a BPE tokenizer from tokenizer.json and turns text into token ids. load checks the
 * document and hands the tables to the constructor, which adds NFC-keyed copies and a map from
 * each merge pair to its rank. encode splits prepared text into graphemes, joins neighbouring
 * pairs by lowest rank until no rule applies, then maps each remaining symbol to an id. Merge
 * rules are matched on NFC keys alone, while id lookup tries the exact spelling before the NFC
 * one. encode changes no member, so the tables stay as the constructor built them.
 */
#include "engine/vocabulary/tokenizer/bpe_tokenizer.h"

#include <algorithm>
#include <functional>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/files/file_access.h"
#include "platform/text/text.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr std::string_view kBpeWordBoundary = "\u2581";
constexpr std::string_view kBpeUnknownToken = "<unk>";

// The JSON library stores non-negative integers as unsigned, so those need a range check before
// they are read as int64: 9223372036854775807 passes, 9223372036854775808 does not. Negative
// integers pass at once, and a float such as 5.0 is refused.
bool isBpeInteger(const json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return true;
    return value.is_number_unsigned() &&
           value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

// Going byte by byte is fine for UTF-8, where the space byte never occurs inside a longer
// sequence. The marker takes three bytes, so the output can outgrow the reserved size.
std::string bpeReplacedSpaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == ' ') out += kBpeWordBoundary;
        else out += c;
    }
    return out;
}

// "left right": leading spaces skipped, the first piece up to the next space, the rest as it is.
std::optional<BpeTokenizer::Merge> parsedBpeMerge(std::string_view line) {
    // "a b" gives {a, b} and "  a b c" gives {a, "b c"}. A blank line, a single piece and "a "
    // with nothing after the space give no merge.
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    const std::size_t space = line.find(' ', start);
    if (space == std::string_view::npos || space + 1 == line.size()) return std::nullopt;
    return BpeTokenizer::Merge{std::string(line.substr(start, space - start)), std::string(line.substr(space + 1))};
}

// When two spellings share an NFC form, emplace keeps the one met first. The other still resolves
// through the exact table, which bpeLookup asks first.
BpeTokenizer::Vocabulary bpeCanonicalKeys(const BpeTokenizer::Vocabulary& table) {
    BpeTokenizer::Vocabulary canonical;
    canonical.reserve(table.size());
    for (const auto& [text, id] : table) canonical.emplace(platform::text::normalizedNFC(text), id);
    return canonical;
}

std::optional<std::int64_t> bpeLookup(const BpeTokenizer::Vocabulary& exact, const BpeTokenizer::Vocabulary& canonical,
                                   const std::string& symbol) {
    if (const auto found = exact.find(symbol); found != exact.end()) return found->second;
    if (const auto found = canonical.find(platform::text::normalizedNFC(symbol)); found != canonical.end()) {
        return found->second;
    }
    return std::nullopt;
}

}  // namespace

// fileNotFound fills the path and leaves the payload empty; the other factories do the reverse.
// Each builds its description before moving the argument it quotes, since the text would otherwise
// be read from a moved-from value.
BpeTokenizer::Error::Error(Kind kind, fs::path file, std::string payload, std::string description)
    : kind_(kind), file_(std::move(file)), payload_(std::move(payload)), description_(std::move(description)) {}

BpeTokenizer::Error BpeTokenizer::Error::fileNotFound(fs::path file) {
    std::string description = "tokenizer.json not found at " + file.string();
    return Error(Kind::fileNotFound, std::move(file), {}, std::move(description));
}

BpeTokenizer::Error BpeTokenizer::Error::invalidJSON(std::string message) {
    std::string description = "Invalid JSON: " + message;
    return Error(Kind::invalidJSON, {}, std::move(message), std::move(description));
}

BpeTokenizer::Error BpeTokenizer::Error::missingField(std::string field) {
    std::string description = "Missing required field: " + field;
    return Error(Kind::missingField, {}, std::move(field), std::move(description));
}

BpeTokenizer::Error BpeTokenizer::Error::unsupportedTokenizerType(std::string type) {
    std::string description = "Unsupported tokenizer type: " + type + ". Only 'BPE' is supported.";
    return Error(Kind::unsupportedTokenizerType, {}, std::move(type), std::move(description));
}

// The shifts and the addition make the result depend on the order of the pair. A bare XOR would
// give {a, b} and {b, a} the same hash, and 0 for every pair of equal pieces.
std::size_t BpeTokenizer::PairHash::operator()(const Merge& pair) const noexcept {
    const std::size_t left = std::hash<std::string>{}(pair.first);
    return left ^ (std::hash<std::string>{}(pair.second) + 0x9e3779b97f4a7c15ULL + (left << 6) + (left >> 2));
}

BpeTokenizer::BpeTokenizer(Vocabulary vocab, std::vector<Merge> merges, Vocabulary addedTokens)
    : vocab_(std::move(vocab)), merges_(std::move(merges)), addedTokens_(std::move(addedTokens)) {
    // Only a rule's first position counts, so the earliest rank of a pair is kept.
    firstRank_.reserve(merges_.size());
    // The loop and the two calls after it read the members, because the parameters have already
    // been moved from.
    for (std::size_t index = 0; index < merges_.size(); ++index) {
        firstRank_.emplace(Merge{platform::text::normalizedNFC(merges_[index].first),
                                 platform::text::normalizedNFC(merges_[index].second)},
                           index);
    }
    canonicalVocab_ = bpeCanonicalKeys(vocab_);
    canonicalAddedTokens_ = bpeCanonicalKeys(addedTokens_);
}

std::shared_ptr<const BpeTokenizer> BpeTokenizer::load(const fs::path& directory) {
    const fs::path file = directory / "tokenizer.json";
    if (!platform::fileExists(file)) throw Error::fileNotFound(file);
    const json document = json::parse(platform::readFile(file));

    if (!document.is_object()) throw Error::invalidJSON("Root is not a dictionary");
    const auto model = document.find("model");
    if (model == document.end() || !model->is_object()) throw Error::missingField("model");
    const auto type = model->find("type");
    if (type == model->end() || !type->is_string()) throw Error::missingField("model.type");
    if (type->get<std::string>() != "BPE") throw Error::unsupportedTokenizerType(type->get<std::string>());

    const auto vocabField = model->find("vocab");
    if (vocabField == model->end() || !vocabField->is_object()) throw Error::missingField("model.vocab");
    Vocabulary vocab;
    vocab.reserve(vocabField->size());
    for (const auto& [text, id] : vocabField->items()) {
        // One id that is not an int64 fails the whole load, so the conversion below cannot go out
        // of range.
        if (!isBpeInteger(id)) throw Error::missingField("model.vocab");
        vocab.emplace(text, id.get<std::int64_t>());
    }

    const auto mergesField = model->find("merges");
    if (mergesField == model->end() || !mergesField->is_array()) throw Error::missingField("model.merges");
    // All entries are checked before any is parsed. A merge written as an array of two strings
    // fails the load here, whereas a string that does not split into two pieces is merely skipped
    // below.
    for (const json& line : *mergesField) {
        if (!line.is_string()) throw Error::missingField("model.merges");
    }
    std::vector<Merge> merges;
    merges.reserve(mergesField->size());
    // Ranks count only the lines that parse: "a b", "x", "c d" give ranks 0 and 1. Skipping a line
    // leaves the relative order of the rest unchanged.
    for (const json& line : *mergesField) {
        if (auto merge = parsedBpeMerge(line.get_ref<const std::string&>())) merges.push_back(std::move(*merge));
    }

    Vocabulary addedTokens;
    const auto added = document.find("added_tokens");
    // This field is optional. If it is absent, not an array, or holds even one entry that is not
    // an object, the whole list is ignored without an error.
    const bool arrayOfObjects =
        added != document.end() && added->is_array() &&
        std::all_of(added->begin(), added->end(), [](const json& entry) { return entry.is_object(); });
    if (arrayOfObjects) {
        for (const json& entry : *added) {
            const auto content = entry.find("content");
            const auto id = entry.find("id");
            // Inside an accepted list, an entry without a string content or an int64 id is dropped
            // on its own. For repeated content the last id wins.
            if (content == entry.end() || !content->is_string() || id == entry.end() || !isBpeInteger(*id)) continue;
            addedTokens.insert_or_assign(content->get<std::string>(), id->get<std::int64_t>());
        }
    }
    return std::make_shared<const BpeTokenizer>(std::move(vocab), std::move(merges), std::move(addedTokens));
}

// The order matters: NFKC turns a no-break space into a plain one, which must happen before spaces
// are replaced. "Hi yo" with the boundary becomes ▁, h, i, ▁, y, o. The marker is added even if
// the text already starts with a space, and empty text then yields the marker alone.
std::vector<std::string> BpeTokenizer::initialSymbols(std::string_view text, bool prependWordBoundary) {
    std::string prepared = bpeReplacedSpaces(platform::text::normalizedNFKC(platform::text::lowercased(text)));
    if (prependWordBoundary) prepared.insert(0, kBpeWordBoundary);
    return platform::text::graphemes(prepared);
}

// Both pieces must already be in NFC, as the keys of firstRank_ are; nothing is normalized here.
std::optional<std::size_t> BpeTokenizer::rank(const std::string& left, const std::string& right) const {
    const auto found = firstRank_.find(Merge{left, right});
    if (found == firstRank_.end()) return std::nullopt;
    return found->second;
}

// Added tokens win over the vocabulary, so even their NFC match beats an exact vocabulary entry. A
// symbol found in neither takes the id of "<unk>", again from the added tokens first, and 0 if
// neither table has it.
std::int64_t BpeTokenizer::idOf(const std::string& symbol) const {
    if (auto id = bpeLookup(addedTokens_, canonicalAddedTokens_, symbol)) return *id;
    if (auto id = bpeLookup(vocab_, canonicalVocab_, symbol)) return *id;
    const std::string unknown(kBpeUnknownToken);
    if (const auto found = addedTokens_.find(unknown); found != addedTokens_.end()) return found->second;
    if (const auto found = vocab_.find(unknown); found != vocab_.end()) return found->second;
    return 0;
}

// The special-token flag has no effect. Added tokens are not searched for in the text beforehand:
// one is found only when a final symbol matches it.
std::vector<std::int64_t> BpeTokenizer::encode(std::string_view text, bool /*addSpecialTokens*/,
                                               bool prependWordBoundary) const {
    // Each symbol beside its canonical (NFC) form, which is what the rules are looked up by.
    struct Symbol {
        std::string text;
        std::string key;
    };
    std::vector<Symbol> symbols;
    for (std::string& character : initialSymbols(text, prependWordBoundary)) {
        // The key is computed before the character is moved into the symbol.
        std::string key = platform::text::normalizedNFC(character);
        symbols.push_back({std::move(character), std::move(key)});
    }
    // Each pass joins at least one pair, so the loop ends. With the rules "l o" and "lo w", the
    // symbols l, o, w become lo, w and then low.
    while (symbols.size() > 1) {
        std::optional<std::size_t> best;
        for (std::size_t i = 0; i + 1 < symbols.size(); ++i) {
            const std::optional<std::size_t> found = rank(symbols[i].key, symbols[i + 1].key);
            if (found && (!best || *found < *best)) best = found;
        }
        if (!best) break;
        // Every non-overlapping occurrence of the winning pair joins in this pass, leftmost first;
        // a pair has the winning rank exactly when it is the winning rule.
        std::vector<Symbol> merged;
        merged.reserve(symbols.size());
        for (std::size_t i = 0; i < symbols.size();) {
            // best is set here, so a pair without a rule never compares equal. Only positions
            // already passed have been moved from, so both neighbours are intact. With the rule "a
            // a", the symbols a, a, a become aa, a.
            if (i + 1 < symbols.size() && rank(symbols[i].key, symbols[i + 1].key) == best) {
                // Joining two NFC strings may not give NFC, for instance when the right one starts
                // with a combining accent, so the key is normalized again. The text is joined
                // unchanged for the exact lookup in idOf.
                merged.push_back({symbols[i].text + symbols[i + 1].text,
                                  platform::text::normalizedNFC(symbols[i].key + symbols[i + 1].key)});
                i += 2;
            } else {
                merged.push_back(std::move(symbols[i]));
                i += 1;
            }
        }
        symbols = std::move(merged);
    }
    std::vector<std::int64_t> ids;
    ids.reserve(symbols.size());
    // Each symbol yields one id, so neighbouring unknown symbols each add their own. Text that
    // leaves no symbols gives an empty result.
    for (const Symbol& symbol : symbols) ids.push_back(idOf(symbol.text));
    return ids;
}

}  // namespace coravox
