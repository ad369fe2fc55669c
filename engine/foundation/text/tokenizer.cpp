/*
 * Loads a vocabulary file and maps token ids to their pieces. The constructor reads the whole
 * file, parses it and stores every entry by its key text; entries whose key is a canonical id also
 * go into a second map, the one that decoding and piece lookup use. Key parsing has two levels: a
 * lenient one that accepts a sign and leading zeros, and a strict one built on it that accepts
 * only the form the id prints back to. A table already parsed as JSON goes through a static path
 * that uses the lenient level and touches no member.
 */
#include "engine/foundation/text/tokenizer.h"

#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "engine/foundation/core/asr_constants.h"
#include "platform/text/text.h"

namespace coravox {

namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A failed open need not set errno, and an error code of 0 would read as success, so ENOENT
    // stands in for it.
    if (!in) {
        throw std::filesystem::filesystem_error("cannot read the vocabulary", path,
                                                std::error_code(errno ? errno : ENOENT, std::generic_category()));
    }
    std::ostringstream text;
    text << in.rdbuf();
    // Only a read error is caught here. An empty file comes back as an empty string, which the
    // JSON parser then refuses.
    if (in.bad()) {
        throw std::filesystem::filesystem_error("cannot read the vocabulary", path,
                                                std::make_error_code(std::errc::io_error));
    }
    return text.str();
}

}  // namespace

std::optional<std::int64_t> Tokenizer::parseTokenId(std::string_view key) {
    std::string_view digits = key;
    bool negative = false;
    // The sign is taken off by hand because std::from_chars accepts a minus but not a plus.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // Parse with the sign so that the most negative id fits.
    std::string signedText = negative ? "-" + std::string(digits) : std::string(digits);
    // A value beyond the range gives an error and so no id: "9223372036854775807" is accepted,
    // "9223372036854775808" is not.
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    if (error != std::errc() || end != signedText.data() + signedText.size()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> Tokenizer::vocabularyKeyId(std::string_view key) {
    const std::optional<std::int64_t> id = parseTokenId(key);
    // Printing the id back is the test for the canonical form: "07" parses to 7, prints as "7" and
    // so differs from the key.
    if (!id || std::to_string(*id) != key) return std::nullopt;
    return id;
}

Tokenizer::Tokenizer(const std::filesystem::path& vocabPath) {
    const nlohmann::json json = nlohmann::json::parse(readFile(vocabPath));
    // Any valid JSON gets past the parser, so the shape is checked here and reported with the
    // library's own exception type.
    if (!json.is_object()) {
        throw nlohmann::json::type_error::create(302, "the vocabulary is not a JSON object", &json);
    }
    for (const auto& [key, value] : json.items()) {
        if (!value.is_string()) {
            throw nlohmann::json::type_error::create(302, "the piece of \"" + key + "\" is not a string", &value);
        }
        const std::string& text = value.get_ref<const std::string&>();
        vocab_.emplace(key, text);
        if (auto id = vocabularyKeyId(key)) idToToken_.emplace(*id, text);
    }
}

std::string Tokenizer::decode(const std::vector<std::int64_t>& ids) const {
    std::string joined;
    for (std::int64_t id : ids) {
        auto it = idToToken_.find(id);
        if (it != idToToken_.end()) joined += it->second;
    }
    // Markers are replaced after joining, so "▁he", "llo", "▁world" become " hello world", and
    // trimming removes the leading blank.
    const std::string text = ASRConstants::replacingWordBoundaries(joined, " ");
    return platform::text::trimmingWhitespace(text);
}

std::optional<std::string> Tokenizer::piece(std::int64_t forId) const {
    auto it = idToToken_.find(forId);
    if (it == idToToken_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::unordered_map<std::int64_t, std::string>> Tokenizer::piecesOf(const nlohmann::json& document) {
    if (!document.is_array() && !document.is_object()) return std::nullopt;
    // All values are checked before anything is built, so a value that is not a string refuses the
    // document even under a key that is no id.
    for (const nlohmann::json& value : document) {
        if (!value.is_string()) return std::nullopt;
    }
    std::unordered_map<std::int64_t, std::string> pieces;
    if (document.is_array()) {
        std::int64_t id = 0;
        for (const nlohmann::json& piece : document) pieces.emplace(id++, piece.get<std::string>());
        return pieces;
    }
    for (const auto& [key, value] : document.items()) {
        // The lenient parse lets "+7" and "7" name the same id. The items come in sorted key
        // order, "+7" before "7", so the piece of "7" remains.
        if (const std::optional<std::int64_t> id = parseTokenId(key)) pieces.insert_or_assign(*id, value.get<std::string>());
    }
    return pieces;
}

}  // namespace coravox
