/*
 * Turns a user's word list into a validated map from words to pronunciation tokens and finds the
 * longest listed word at a position in a text. Control runs from load to parse to the TokenStrings
 * constructor, which checks each token against the encoder and the symbol vocabulary before any
 * entry is stored. Words from that path are kept in NFC, and the longest key's character count is
 * kept beside the map to bound each search. The constructor for ready entries skips both
 * validation and normalization, and merging uses it.
 */
#include "engine/tts-frontend/mandarin_custom_lexicon.h"

#include <algorithm>
#include <set>
#include <utility>

#include "engine/tts-frontend/kokoro_ane_types.h"
#include "engine/tts-frontend/mandarin_bopomofo_map.h"
#include "platform/files/file_access.h"
#include "platform/text/text.h"

namespace coravox {

namespace {

constexpr const char* lexiconPrefix = "MandarinCustomLexicon: ";

// Being noreturn lets callers go straight on after a failed check, as lexiconToken does when it
// dereferences the parsed syllable.
[[noreturn]] void failLexicon(const std::string& message) {
    throw KokoroAneError::inputProcessingFailed(lexiconPrefix + message);
}

// Collected from the encoder's own tables, so a symbol added there is accepted after "@" without a
// change here. The static is built once, on first use, and the transparent comparator allows
// lookups by string_view without a copy.
const std::set<std::string, std::less<>>& lexiconSymbolVocabulary() {
    static const std::set<std::string, std::less<>> vocabulary = [] {
        std::set<std::string, std::less<>> characters;
        const auto addAll = [&](std::string_view text) {
            for (auto& character : platform::text::graphemes(text)) characters.insert(std::move(character));
        };
        for (const auto& row : MandarinBopomofoMap::initialSymbols()) addAll(row.symbol);
        for (const auto& row : MandarinBopomofoMap::finalSymbols()) addAll(row.symbol);
        // Only the five tone digits are listed, so "0" and "6" are refused inside a symbol token.
        for (const char* digit : {"1", "2", "3", "4", "5"}) characters.insert(digit);
        for (const auto& mark : MandarinBopomofoMap::allowedPunctuation()) addAll(mark);
        return characters;
    }();
    return vocabulary;
}

// Counts grapheme clusters, not bytes, because longestMatch measures its window in characters. No
// entries gives 0.
std::size_t lexiconLongestKey(const MandarinCustomLexicon::Entries& entries) {
    std::size_t longest = 0;
    for (const auto& [word, tokens] : entries) longest = std::max(longest, platform::text::graphemeCount(word));
    return longest;
}

// A leading "@" selects raw symbols; anything else must be pinyin with a tone digit. The word is
// passed in only to name the entry in the error text.
MandarinCustomLexicon::Token lexiconToken(const std::string& word, const std::string& token) {
    if (token.empty()) failLexicon("'" + word + "' has an empty token");
    if (token.front() == '@') {
        const std::string symbols = token.substr(1);
        if (symbols.empty()) failLexicon("'" + word + "' has a bare '@' token");
        const auto& vocabulary = lexiconSymbolVocabulary();
        // Checking by grapheme means that a listed symbol followed by a combining mark counts as
        // one unlisted character and is refused.
        for (const auto& character : platform::text::graphemes(symbols)) {
            if (!vocabulary.contains(character)) {
                failLexicon("'" + word + "' bopomofo token contains char '" + character +
                            "' that is not in the v1.1-zh vocab");
            }
        }
        return MandarinCustomLexicon::Token::bopomofo(symbols);
    }
    auto syllable = MandarinPinyinNormalizer::parseDigitForm(token);
    if (!syllable) {
        failLexicon("'" + word + "' has invalid pinyin token '" + token + "' (expected base+tone-digit, e.g. 'zi4')");
    }
    // The encoded result is thrown away; this is a trial run, so that a syllable with no symbols
    // fails while the lexicon is built. "xyz2" has the right shape and parses, but stops here.
    if (!MandarinBopomofoMap::encode(syllable->base, syllable->tone, false)) {
        failLexicon("'" + word + "' token '" + token + "' parsed but MandarinBopomofoMap can't encode it");
    }
    return MandarinCustomLexicon::Token::syllable(std::move(*syllable));
}

// A line trimmed of horizontal white space, and its fields split at any white space.
std::u32string lexiconTrimmed(const std::u32string& line) {
    std::size_t begin = 0, end = line.size();
    while (begin < end && platform::text::isTrimWhitespace(line[begin])) ++begin;
    while (end > begin && platform::text::isTrimWhitespace(line[end - 1])) --end;
    // A line of only trimmed characters ends with begin equal to end and gives an empty string.
    return line.substr(begin, end - begin);
}

std::vector<std::string> lexiconFields(const std::u32string& line) {
    std::vector<std::string> fields;
    std::u32string current;
    for (char32_t c : line) {
        if (platform::text::isWhitespaceScalar(c)) {
            // Skipping an empty buffer makes a run of white space act as one separator, so no
            // empty field arises.
            if (!current.empty()) fields.push_back(platform::text::fromScalars(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    // The last field has no separator after it and would be lost without this step.
    if (!current.empty()) fields.push_back(platform::text::fromScalars(current));
    return fields;
}

}  // namespace

MandarinCustomLexicon::Token MandarinCustomLexicon::Token::syllable(MandarinPinyinNormalizer::Syllable value) {
    return Token{std::move(value)};
}

MandarinCustomLexicon::Token MandarinCustomLexicon::Token::bopomofo(std::string symbols) {
    return Token{std::move(symbols)};
}

// The count reads entries_, not the parameter, which has been moved from by then; this needs
// entries_ to stay declared before maxKeyCharCount_.
MandarinCustomLexicon::MandarinCustomLexicon(Entries entries)
    : entries_(std::move(entries)), maxKeyCharCount_(lexiconLongestKey(entries_)) {}

MandarinCustomLexicon::MandarinCustomLexicon(const TokenStrings& entries) {
    Entries converted;
    for (const auto& [word, tokens] : entries) {
        if (word.empty()) failLexicon("empty word");
        if (tokens.empty()) failLexicon("'" + word + "' has no tokens");
        std::vector<Token> list;
        list.reserve(tokens.size());
        for (const auto& token : tokens) list.push_back(lexiconToken(word, token));
        // Keys that differ as given but share an NFC form collapse into one, and the later in map
        // order wins.
        converted.insert_or_assign(platform::text::normalizedNFC(word), std::move(list));
    }
    entries_ = std::move(converted);
    maxKeyCharCount_ = lexiconLongestKey(entries_);
}

MandarinCustomLexicon MandarinCustomLexicon::load(const std::filesystem::path& from) {
    const std::string bytes = platform::readRegularFile(from);
    // The repaired copy differs from the input exactly when something was malformed. The check
    // belongs here because parse itself repairs such bytes silently.
    if (platform::text::wellFormedUtf8(bytes) != bytes) {
        failLexicon("file is not valid UTF-8 at " + from.string());
    }
    return parse(bytes);
}

MandarinCustomLexicon MandarinCustomLexicon::parse(std::string_view text) {
    // Working on scalars keeps every cut on a character boundary, whatever the bytes were.
    const std::u32string scalars = platform::text::scalars(platform::text::wellFormedUtf8(text));
    TokenStrings entries;
    std::size_t lineNumber = 0;
    std::size_t begin = 0;
    // The "<=" admits one last pass at the end of the text, which handles an empty text; a final
    // newline merely yields an empty line that is skipped.
    while (begin <= scalars.size()) {
        std::size_t end = scalars.find(U'\n', begin);
        if (end == std::u32string::npos) end = scalars.size();
        // Counted before any line is skipped, so messages give the line's real position in the
        // file.
        ++lineNumber;
        const std::u32string line = lexiconTrimmed(scalars.substr(begin, end - begin));
        begin = end + 1;
        if (line.empty() || line.front() == U'#') continue;
        std::vector<std::string> fields = lexiconFields(line);
        // Nothing but white space the trimming keeps (a carriage return): a blank line.
        if (fields.empty()) continue;
        if (fields.size() < 2) {
            failLexicon("line " + std::to_string(lineNumber) + " has no tokens: '" + platform::text::fromScalars(line) + "'");
        }
        // Normalizing before the duplicate check reports two spellings of one word as a duplicate;
        // otherwise the constructor would merge them quietly.
        std::string word = platform::text::normalizedNFC(fields.front());
        if (entries.contains(word)) {
            failLexicon("duplicate word '" + fields.front() + "' on line " + std::to_string(lineNumber));
        }
        fields.erase(fields.begin());
        entries.emplace(std::move(word), std::move(fields));
    }
    // Tokens are validated only now, after the whole text is split, so a duplicate on a late line
    // is reported before a bad token on an early one.
    return MandarinCustomLexicon(entries);
}

MandarinCustomLexicon MandarinCustomLexicon::merged(const MandarinCustomLexicon& with) const {
    Entries combined = entries_;
    for (const auto& [word, tokens] : with.entries_) combined.insert_or_assign(word, tokens);
    return MandarinCustomLexicon(std::move(combined));
}

std::optional<MandarinCustomLexicon::Match> MandarinCustomLexicon::longestMatch(const std::vector<std::string>& chars,
                                                                                std::size_t start) const {
    if (entries_.empty() || start >= chars.size()) return std::nullopt;
    // The check above keeps the subtraction from wrapping. No key is longer than maxKeyCharCount_,
    // so longer prefixes need no lookup.
    const std::size_t n = std::min(chars.size() - start, maxKeyCharCount_);
    if (n < 1) return std::nullopt;
    std::string joined;
    // Byte offset where each prefix ends: for 银, 行, 家 it holds 3, 6, 9, so the two-character
    // candidate is the first 6 bytes of joined.
    std::vector<std::size_t> ends;
    ends.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        joined += chars[start + i];
        ends.push_back(joined.size());
    }
    // Going from long to short makes the first hit the longest word.
    for (std::size_t length = n; length >= 1; --length) {
        const std::string_view candidate(joined.data(), ends[length - 1]);
        auto it = entries_.find(candidate);
        // The text may spell a word in decomposed form while parsed keys are NFC. Normalizing only
        // after a miss, and only where it could matter, spares the common case.
        if (it == entries_.end() && !platform::text::isTriviallyNFC(candidate)) {
            it = entries_.find(platform::text::normalizedNFC(candidate));
        }
        if (it != entries_.end()) return Match{length, it->second};
    }
    return std::nullopt;
}

bool MandarinCustomLexicon::isSymbolVocabularyCharacter(std::string_view character) {
    return lexiconSymbolVocabulary().contains(character);
}

}  // namespace coravox
