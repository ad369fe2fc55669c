/*
 * Turns text into token ids by byte-level pair merging. Loading runs through partsOf, which checks
 * the JSON and compiles the split pattern; the constructor taking the tables then stores the
 * results and derives the byte alphabet and the figures behind minimumTokenCount. encode splits
 * the text with the regex, maps each piece's bytes to symbols in byteEncode, merges them in bpe
 * and looks the results up in the vocabulary. minimumTokenCount uses the same split but skips the
 * merging, so both see the same pieces. The methods after construction are const and keep their
 * working data in locals.
 */
#include "engine/tts-frontend/byte_level_bpe_tokenizer.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <queue>
#include <set>
#include <utility>

#include "platform/files/file_access.h"
#include "platform/json/json_decoding.h"
#include "platform/regex/regex.h"
#include "platform/text/text.h"
#include "platform/text/utf16_range.h"

namespace coravox {
namespace {

using json = nlohmann::json;


// Writes one to three bytes, so c must be below U+10000. makeByteChars passes at most U+0143,
// which needs two: U+0120 gives 0xC0 | 4 = 0xC4, then 0x80 | 0x20 = 0xA0.
void neuTtsAppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The merge key of one "merges" element: a string as it is, a pair of strings joined by a space.
std::optional<std::string> neuTtsMergeKey(const json& element) {
    // "h e" and ["h", "e"] give the same key, so both file forms fill the same rank table, and bpe
    // has one key format to build.
    if (element.is_string()) return element.get<std::string>();
    if (element.is_array() && element.size() == 2 && element[0].is_string() && element[1].is_string()) {
        return element[0].get<std::string>() + " " + element[1].get<std::string>();
    }
    return std::nullopt;
}

}  // namespace

// description_ reads the member detail_, not the parameter, which has been moved from by then.
// This relies on detail_ being declared before description_ in the class.
ByteLevelBpeTokenizer::TokenizerError::TokenizerError(Kind kind, std::string detail)
    : kind_(kind), detail_(std::move(detail)), description_("Malformed tokenizer.json: " + detail_) {}

ByteLevelBpeTokenizer::TokenizerError ByteLevelBpeTokenizer::TokenizerError::malformedTokenizerJson(std::string detail) {
    return TokenizerError(Kind::malformedTokenizerJson, std::move(detail));
}

// The base class is initialised first and builds its message from the strings while they are still
// intact; only then are they moved into the members.
ByteLevelBpeTokenizer::RegexError::RegexError(std::string pattern, std::string reason)
    : std::runtime_error("Invalid regular expression '" + pattern + "': " + reason),
      pattern_(std::move(pattern)),
      reason_(std::move(reason)) {}

// splitRegex must not be null: encode and minimumTokenCount dereference it without a check.
// partsOf ensures this by throwing when compilation fails.
ByteLevelBpeTokenizer::ByteLevelBpeTokenizer(Table vocab, Table addedTokens, Table mergeRank,
                                       std::shared_ptr<const platform::Regex> splitRegex)
    : vocab_(std::move(vocab)),
      addedTokens_(std::move(addedTokens)),
      mergeRank_(std::move(mergeRank)),
      splitRegex_(std::move(splitRegex)),
      byteChars_(makeByteChars()) {
    // Symbols a merge makes that give no id: a byte inside one may end in it and say nothing.
    std::set<char32_t> silent;
    for (const auto& [key, rank] : mergeRank_) {
        // The first space is the separator, because the byte alphabet writes byte 32 as U+0120 and
        // no byte symbol contains a space.
        const std::size_t space = key.find(' ');
        // A key without a space never matches a pair.
        if (space == std::string::npos) continue;
        const std::string joined = key.substr(0, space) + key.substr(space + 1);
        const std::u32string scalars = platform::text::scalars(joined);
        if (vocab_.contains(joined)) {
            // Length is counted in scalars because each alphabet scalar stands for one byte of
            // text. "Ġworld" counts as 6, though it takes 7 bytes in UTF-8.
            longestSymbol_ = std::max(longestSymbol_, static_cast<std::int64_t>(scalars.size()));
        } else {
            // Every scalar of the lost symbol is marked, even one that often ends in a symbol with
            // an id. That can only lower the floor, which keeps it a true lower bound.
            silent.insert(scalars.begin(), scalars.end());
        }
    }
    for (std::size_t b = 0; b < byteChars_.size(); ++b) {
        const std::u32string symbol = platform::text::scalars(byteChars_[b]);
        byteCounted_[b] = vocab_.contains(byteChars_[b]) && symbol.size() == 1 && !silent.contains(symbol[0]);
    }
}

std::int64_t ByteLevelBpeTokenizer::minimumTokenCount(std::string_view text) const {
    if (text.empty()) return 0;
    const std::u16string utf16 = platform::toUtf16(text);
    std::int64_t bytes = 0;
    // Text that no match covers is left out here just as encode leaves it out, so it cannot raise
    // the floor above the real count.
    for (const platform::RegexMatch& match : splitRegex_->matches(std::u16string_view(utf16))) {
        for (const char c : match.groupUtf8(utf16, 0)) bytes += byteCounted_[static_cast<unsigned char>(c)] ? 1 : 0;
    }
    // Division rounded up: 11 counted bytes with a longest symbol of 6 give (11 + 5) / 6 = 2. The
    // divisor starts at 1 and only grows, so it is never zero, and a count of 0 stays 0.
    return (bytes + longestSymbol_ - 1) / longestSymbol_;
}

ByteLevelBpeTokenizer::ByteLevelBpeTokenizer(Parts parts)
    : ByteLevelBpeTokenizer(std::move(parts.vocab), std::move(parts.addedTokens), std::move(parts.mergeRank),
                         std::move(parts.splitRegex)) {}

// Reading, parsing and checking finish before any member is built, so a failure leaves no
// half-loaded tokenizer.
ByteLevelBpeTokenizer::ByteLevelBpeTokenizer(const std::filesystem::path& file)
    : ByteLevelBpeTokenizer(partsOf(platform::parseBoundedJson(platform::readFile(file)))) {}

std::shared_ptr<const ByteLevelBpeTokenizer> ByteLevelBpeTokenizer::load(const std::filesystem::path& file) {
    return std::make_shared<const ByteLevelBpeTokenizer>(file);
}

std::shared_ptr<const ByteLevelBpeTokenizer> ByteLevelBpeTokenizer::fromDocument(const json& root) {
    // Uses new because the constructor taking Parts is private, and std::make_shared could not
    // call it.
    return std::shared_ptr<const ByteLevelBpeTokenizer>(new ByteLevelBpeTokenizer(partsOf(root)));
}

// Checks run in a fixed order: root, vocabulary, merges, then the pattern. A document with several
// faults reports the first of them. Added tokens are optional and raise no error here.
ByteLevelBpeTokenizer::Parts ByteLevelBpeTokenizer::partsOf(const json& root) {
    if (!root.is_object()) throw TokenizerError::malformedTokenizerJson("root is not an object");

    const auto model = root.find("model");
    if (model == root.end() || !model->is_object()) throw TokenizerError::malformedTokenizerJson("missing model.vocab");
    const auto vocabMember = model->find("vocab");
    if (vocabMember == model->end() || !vocabMember->is_object()) {
        throw TokenizerError::malformedTokenizerJson("missing model.vocab");
    }
    Table vocab;
    vocab.reserve(vocabMember->size());
    for (const auto& [text, value] : vocabMember->items()) {
        // An entry whose value is not a whole number that fits the id type is dropped without
        // failing the load; its text then has no id.
        if (const auto id = platform::wholeJsonNumber<std::int64_t>(value)) vocab.insert_or_assign(text, *id);
    }

    const auto merges = model->find("merges");
    if (merges == model->end() || !merges->is_array()) throw TokenizerError::malformedTokenizerJson("missing model.merges");
    Table mergeRank;
    mergeRank.reserve(merges->size());
    for (std::size_t i = 0; i < merges->size(); ++i) {
        // An unusable element still takes its position, so the ranks after it stay file positions.
        if (std::optional<std::string> key = neuTtsMergeKey((*merges)[i])) {
            // A repeated merge takes its later position: "a b" at 0 and again at 6 ends with rank
            // 6.
            mergeRank.insert_or_assign(std::move(*key), static_cast<std::int64_t>(i));
        }
    }

    Table addedTokens;
    if (const auto added = root.find("added_tokens"); added != root.end() && added->is_array()) {
        for (const json& token : *added) {
            if (!token.is_object()) continue;
            const auto content = token.find("content");
            const auto idMember = token.find("id");
            // A malformed entry is skipped on its own, and the entries after it still load.
            if (content == token.end() || !content->is_string() || idMember == token.end()) continue;
            if (const std::optional<std::int64_t> id = platform::wholeJsonNumber<std::int64_t>(*idMember)) {
                addedTokens.insert_or_assign(content->get<std::string>(), *id);
            }
        }
    }

    const std::string pattern = splitPattern(root).value_or(std::string(defaultSplitPattern));
    std::string reason;
    std::shared_ptr<const platform::Regex> regex = platform::Regex::compile(pattern, platform::RegexOptions::none, &reason);
    // A null result is the sign of failure; reason then carries the compiler's explanation into
    // the exception.
    if (!regex) throw RegexError(pattern, reason);

    return Parts{std::move(vocab), std::move(addedTokens), std::move(mergeRank), std::move(regex)};
}

// Each mismatch in shape returns none instead of throwing, so splitPattern can pass any JSON value
// and move on to the next entry.
std::optional<std::string> ByteLevelBpeTokenizer::splitRegexPattern(const json& preTokenizer) {
    if (!preTokenizer.is_object()) return std::nullopt;
    const auto type = preTokenizer.find("type");
    if (type == preTokenizer.end() || !type->is_string() || type->get<std::string>() != "Split") return std::nullopt;
    const auto pattern = preTokenizer.find("pattern");
    if (pattern == preTokenizer.end() || !pattern->is_object()) return std::nullopt;
    const auto regex = pattern->find("Regex");
    if (regex == pattern->end() || !regex->is_string()) return std::nullopt;
    return regex->get<std::string>();
}

std::optional<std::string> ByteLevelBpeTokenizer::splitPattern(const json& root) {
    if (!root.is_object()) return std::nullopt;
    const auto preTokenizer = root.find("pre_tokenizer");
    if (preTokenizer == root.end() || !preTokenizer->is_object()) return std::nullopt;
    if (std::optional<std::string> own = splitRegexPattern(*preTokenizer)) return own;
    const auto nested = preTokenizer->find("pretokenizers");
    if (nested == preTokenizer->end() || !nested->is_array()) return std::nullopt;
    // Searches one level deep: a sequence nested inside this list is not entered.
    for (const json& entry : *nested) {
        if (std::optional<std::string> found = splitRegexPattern(entry)) return found;
    }
    return std::nullopt;
}

std::array<std::string, 256> ByteLevelBpeTokenizer::makeByteChars() {
    std::array<std::string, 256> chars;
    // Advances only for bytes outside the printable ranges. Bytes 0 to 32 take U+0100 to U+0120,
    // 127 to 160 take U+0121 to U+0142, and 173 takes U+0143.
    char32_t next = 0x100;
    for (int b = 0; b < 256; ++b) {
        const bool printable = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255);
        neuTtsAppendUtf8(chars[static_cast<std::size_t>(b)], printable ? static_cast<char32_t>(b) : next++);
    }
    return chars;
}

std::optional<std::int64_t> ByteLevelBpeTokenizer::tokenId(std::string_view token) const {
    // The table uses the default hash for std::string, which has no lookup by string_view, so a
    // copy is made.
    const std::string key(token);
    if (const auto found = addedTokens_.find(key); found != addedTokens_.end()) return found->second;
    if (const auto found = vocab_.find(key); found != vocab_.end()) return found->second;
    return std::nullopt;
}

std::vector<std::string> ByteLevelBpeTokenizer::byteEncode(std::string_view piece) const {
    std::vector<std::string> symbols;
    symbols.reserve(piece.size());
    // The cast matters where char is signed: byte 0xC3 would otherwise become a negative index.
    for (const char c : piece) symbols.push_back(byteChars_[static_cast<unsigned char>(c)]);
    return symbols;
}

// The lowest-ranked adjacent pair merges first, the leftmost among equal ranks. The symbols form a
// linked list and the candidate pairs a heap, so a long piece costs n log n rather than a rescan of
// every pair after each merge. A heap entry is stale once either symbol has merged since it was
// pushed (a symbol only ever grows, so its length tells).
std::vector<std::string> ByteLevelBpeTokenizer::bpe(std::vector<std::string> symbols) const {
    const std::size_t n = symbols.size();
    // Also covers the empty list, which the final walk could not handle since it starts at index
    // 0.
    if (n < 2) return symbols;
    // Marks a missing neighbour at either end of the list.
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> next(n);
    std::vector<std::size_t> previous(n);
    std::vector<bool> alive(n, true);
    for (std::size_t i = 0; i < n; ++i) {
        next[i] = i + 1 < n ? i + 1 : none;
        previous[i] = i > 0 ? i - 1 : none;
    }
    struct Candidate {
        std::int64_t rank;
        std::size_t left;
        std::size_t right;
        std::size_t leftSize;
        std::size_t rightSize;
        // Lowest rank first, then the leftmost; positions keep their order as symbols merge.
        bool operator>(const Candidate& other) const {
            return rank != other.rank ? rank > other.rank : left > other.left;
        }
    };
    // std::greater turns the queue into a min-heap, so top() is the lowest rank and, among equals,
    // the leftmost pair.
    std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> heap;
    std::string key;
    const auto push = [&](std::size_t left, std::size_t right) {
        if (left == none || right == none) return;
        // Reads the symbols as they are now; the sizes stored below record that state for the
        // stale check.
        key.assign(symbols[left]).append(" ").append(symbols[right]);
        const auto found = mergeRank_.find(key);
        if (found == mergeRank_.end()) return;
        heap.push({found->second, left, right, symbols[left].size(), symbols[right].size()});
    };
    for (std::size_t i = 0; i + 1 < n; ++i) push(i, i + 1);
    while (!heap.empty()) {
        const Candidate top = heap.top();
        heap.pop();
        // With "b c" ranked 0, "a b" 1 and "a bc" 2, the symbols a, b, c first become a, bc. The
        // old "a b" entry comes up next, but its right symbol has grown from 1 to 2 bytes, so it
        // is dropped and "a bc" merges.
        if (!alive[top.left] || !alive[top.right] || next[top.left] != top.right ||
            symbols[top.left].size() != top.leftSize || symbols[top.right].size() != top.rightSize) {
            continue;
        }
        // The left position keeps the merged text and the right one leaves the list, so index 0
        // stays the head throughout.
        symbols[top.left] += symbols[top.right];
        symbols[top.right].clear();
        alive[top.right] = false;
        next[top.left] = next[top.right];
        if (next[top.left] != none) previous[next[top.left]] = top.left;
        // Only the two pairs touching the merged symbol have changed, so only they need new
        // entries.
        push(previous[top.left], top.left);
        push(top.left, next[top.left]);
    }
    std::vector<std::string> merged;
    for (std::size_t i = 0; i != none; i = next[i]) merged.push_back(std::move(symbols[i]));
    return merged;
}

std::vector<std::int64_t> ByteLevelBpeTokenizer::encode(std::string_view text) const {
    std::vector<std::int64_t> ids;
    if (text.empty()) return ids;
    const std::u16string utf16 = platform::toUtf16(text);
    for (const platform::RegexMatch& match : splitRegex_->matches(std::u16string_view(utf16))) {
        const std::string piece = match.groupUtf8(utf16, 0);
        for (const std::string& symbol : bpe(byteEncode(piece))) {
            // A symbol without an id is left out and is not broken back into its bytes.
            if (const auto found = vocab_.find(symbol); found != vocab_.end()) ids.push_back(found->second);
        }
    }
    return ids;
}

}  // namespace coravox
