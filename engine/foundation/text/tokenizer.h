#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace coravox {

// Turns a recogniser's token ids back into text from a vocabulary file: one
// JSON object whose keys are ids written in canonical decimal (vocabularyKeyId)
// and whose values are the sub-word pieces. Immutable after creation; safe to
// share between threads.
class Tokenizer {
public:
    // Throws std::filesystem::filesystem_error when the file cannot be read,
    // nlohmann::json::parse_error when it is not JSON (out_of_range for a number
    // beyond the double range), and nlohmann::json::type_error when it is not an
    // object of strings.
    explicit Tokenizer(const std::filesystem::path& vocabPath);

    // The pieces of the ids joined, every "▁" turned into a blank, blanks and
    // tabs trimmed at both ends; ids without a piece are skipped.
    std::string decode(const std::vector<std::int64_t>& ids) const;

    // The piece as the file has it, marker included; none for an unknown id.
    std::optional<std::string> piece(std::int64_t forId) const;
    std::optional<std::string> rawToken(std::int64_t id) const { return piece(id); }

    // The file's object as read, and the entries whose keys are ids (vocabularyKeyId).
    const std::map<std::string, std::string>& vocab() const { return vocab_; }
    const std::unordered_map<std::int64_t, std::string>& idToToken() const { return idToToken_; }

    // A key as a token id: an optional "+" or "-", then one or more digits and
    // nothing else, within the signed 64-bit range.
    static std::optional<std::int64_t> parseTokenId(std::string_view key);

    // A vocabulary key as a token id: only the id's canonical decimal counts ("7", "-3", "0";
    // not "+7", "07" or "-0"), so no two keys of one file name the same id.
    static std::optional<std::int64_t> vocabularyKeyId(std::string_view key);

    // A token table given as an array of pieces (ids counting from 0) or as an object of pieces
    // keyed by id (keys that are not ids skipped; a later equal id wins); none for any other
    // document or for a value that is not a text.
    static std::optional<std::unordered_map<std::int64_t, std::string>> piecesOf(const nlohmann::json& document);

private:
    std::map<std::string, std::string> vocab_;
    std::unordered_map<std::int64_t, std::string> idToToken_;
};

}  // namespace coravox
