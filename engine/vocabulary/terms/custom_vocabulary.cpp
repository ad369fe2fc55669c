/*
 * Turns vocabulary files into a context of sanitised terms, and converts terms and configurations
 * to and from JSON. loadVocabularyFile looks at the first significant byte and hands the path to
 * one of two loaders, one for JSON and one for a line format. Both loaders clean texts and aliases
 * with sanitizeTerm and build each term through its constructor, which limits the similarity and
 * derives the lower-cased text. Terms left empty by cleaning are dropped, while malformed JSON
 * structure or UTF-8 makes the load throw.
 */
#include "engine/vocabulary/terms/custom_vocabulary.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/text/json_number.h"
#include "platform/files/file_access.h"
#include "platform/files/file_error.h"
#include "platform/json/json_decoding.h"
#include "platform/text/text.h"

namespace coravox {

namespace {

// Only an absent key gives nullopt; a value that is present goes to requiredFloat, so a wrong type
// is not mistaken for a missing setting.
std::optional<float> optionalFloat(const nlohmann::json& object, std::string_view key) {
    if (isAbsent(object, key)) return std::nullopt;
    return requiredFloat(object, key);
}

std::optional<std::int64_t> optionalInteger(const nlohmann::json& object, std::string_view key) {
    if (isAbsent(object, key)) return std::nullopt;
    return requiredInteger(object, key);
}

std::optional<std::vector<std::int64_t>> optionalIntegers(const nlohmann::json& object, std::string_view key) {
    if (isAbsent(object, key)) return std::nullopt;
    const nlohmann::json& array = object.at(key);
    // Needed because iterating a JSON scalar visits the scalar itself, so a bare 5 would otherwise
    // be read as the list [5], and an object as the list of its values.
    if (!array.is_array()) {
        throw nlohmann::json::type_error::create(302, "'" + std::string(key) + "' must be an array of integers", &array);
    }
    std::vector<std::int64_t> ids;
    ids.reserve(array.size());
    // Wraps each element in a small object, since requiredInteger looks a value up by key. List
    // elements thus follow the same integer rules as single fields.
    for (const nlohmann::json& element : array) ids.push_back(requiredInteger(nlohmann::json{{"id", element}}, "id"));
    return ids;
}

std::optional<std::vector<std::string>> optionalStrings(const nlohmann::json& object, std::string_view key) {
    if (isAbsent(object, key)) return std::nullopt;
    // The conversion throws if the value is not an array or if an element is not a string.
    return object.at(key).get<std::vector<std::string>>();
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A byte-order mark is no part of the content in either format.
std::string_view withoutByteOrderMark(std::string_view bytes) {
    // Removes one mark at the very start. The result is a view into the caller's bytes, which must
    // outlive it.
    if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
    return bytes;
}

bool isLineBreakScalar(char32_t c) {
    // Line feed, vertical tab, form feed and carriage return, then next line, line separator and
    // paragraph separator.
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Splits at every line break; the empty pieces (of CR LF among them) are dropped.
std::vector<std::string> nonEmptyLines(std::string_view text) {
    std::vector<std::string> lines;
    // Works on code points because some of the line breaks take several bytes in UTF-8.
    const std::u32string scalars = platform::text::scalars(text);
    std::size_t start = 0;
    // Runs one step past the last character, so a final line without a line break is kept too. For
    // a, CR, LF, b: index 1 stores a, index 2 finds an empty piece and skips it, and index 4, the
    // end, stores b.
    for (std::size_t i = 0; i <= scalars.size(); ++i) {
        if (i < scalars.size() && !isLineBreakScalar(scalars[i])) continue;
        if (i > start) lines.push_back(platform::text::fromScalars(std::u32string_view(scalars).substr(start, i - start)));
        start = i + 1;
    }
    return lines;
}

// Each alias sanitised; the ones that come out empty are dropped, and so is an empty list.
std::optional<std::vector<std::string>> sanitizedAliases(const std::optional<std::vector<std::string>>& aliases) {
    if (!aliases) return std::nullopt;
    std::vector<std::string> kept;
    for (const std::string& alias : *aliases) {
        std::string text = CustomVocabularyContext::sanitizeTerm(alias).text;
        if (!text.empty()) kept.push_back(std::move(text));
    }
    // Callers thus see either no aliases or at least one, never an empty list.
    if (kept.empty()) return std::nullopt;
    return kept;
}

// One line of the simple format: "canonical" or "canonical: alias, alias".
std::optional<CustomVocabularyTerm> simpleFormatTerm(std::string_view rawLine) {
    const std::string line = platform::text::trimmingWhitespaceAndNewlines(rawLine);
    // A # marks a comment only at the start of the trimmed line; further on it is part of the
    // text.
    if (line.empty() || line.starts_with('#')) return std::nullopt;
    const std::size_t colon = line.find(':');
    // Without a colon the position is npos, and substr then takes the whole line. Only the first
    // colon separates; later ones stay in the aliases.
    std::string canonical = platform::text::trimmingWhitespace(std::string_view(line).substr(0, colon));
    std::optional<std::vector<std::string>> aliases;
    if (colon != std::string::npos) {
        std::vector<std::string> pieces;
        // A colon at the very end is fine: substr at the string's length gives an empty view, and
        // the loop runs once without storing anything.
        std::string_view rest = std::string_view(line).substr(colon + 1);
        while (true) {
            const std::size_t comma = rest.find(',');
            std::string piece = platform::text::trimmingWhitespace(rest.substr(0, comma));
            if (!piece.empty()) pieces.push_back(std::move(piece));
            // Checked after the piece is stored, so the text behind the last comma is not lost.
            // "x, , y" gives x and y; the blank piece is skipped.
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        aliases = std::move(pieces);
    }
    std::string text = CustomVocabularyContext::sanitizeTerm(canonical).text;
    if (text.empty()) return std::nullopt;
    // The line format has no place for a weight, so its terms all get 10.
    return CustomVocabularyTerm(std::move(text), 10.0f, sanitizedAliases(aliases));
}

}  // namespace

// The lower-cased text is taken from the member, because the parameter of the same name has
// already been moved from. Members are initialised in the order of their declaration, so text must
// stay declared before textLowercased. The lower-casing happens here once; assigning text later
// does not renew it.
CustomVocabularyTerm::CustomVocabularyTerm(std::string text, std::optional<float> weight,
                                           std::optional<std::vector<std::string>> aliases,
                                           std::optional<std::vector<std::int64_t>> tokenIds,
                                           std::optional<std::vector<std::int64_t>> ctcTokenIds,
                                           std::optional<float> minSimilarity)
    : text(std::move(text)),
      weight(weight),
      aliases(std::move(aliases)),
      tokenIds(std::move(tokenIds)),
      ctcTokenIds(std::move(ctcTokenIds)),
      minSimilarity(clampedSimilarity(minSimilarity)),
      textLowercased(platform::text::lowercased(this->text)) {}

// Limits a similarity to 0 through 1: 1.5 becomes 1, -0.2 becomes 0, and an absent value stays
// absent.
std::optional<float> CustomVocabularyTerm::clampedSimilarity(std::optional<float> similarity) {
    if (!similarity) return std::nullopt;
    // Written so that NaN, which is not at least 0, lands on 0.
    float value = *similarity >= 0.0f ? *similarity : 0.0f;
    if (value > 1.0f) value = 1.0f;
    return value;
}

// Optional fields without a value are left out, not written as null. The lower-cased text is not
// written either, as the constructor derives it again on reading.
void to_json(nlohmann::json& json, const CustomVocabularyTerm& term) {
    json = nlohmann::json::object();
    json["text"] = term.text;
    if (term.weight) json["weight"] = floatToJson(*term.weight);
    if (term.aliases) json["aliases"] = *term.aliases;
    if (term.tokenIds) json["tokenIds"] = *term.tokenIds;
    if (term.ctcTokenIds) json["ctcTokenIds"] = *term.ctcTokenIds;
    if (term.minSimilarity) json["minSimilarity"] = floatToJson(*term.minSimilarity);
}

void from_json(const nlohmann::json& json, CustomVocabularyTerm& term) {
    // Goes through the constructor, not field by field, so that a term read from JSON also gets
    // its similarity limited and its lower-cased text set.
    term = CustomVocabularyTerm(requiredString(json, "text"), optionalFloat(json, "weight"),
                                optionalStrings(json, "aliases"), optionalIntegers(json, "tokenIds"),
                                optionalIntegers(json, "ctcTokenIds"), optionalFloat(json, "minSimilarity"));
}

void to_json(nlohmann::json& json, const CustomVocabularyConfig& config) {
    json = nlohmann::json::object();
    if (config.alpha) json["alpha"] = floatToJson(*config.alpha);
    // Written even when the list is empty, because reading requires the key.
    json["terms"] = config.terms;
    if (config.minCtcScore) json["minCtcScore"] = floatToJson(*config.minCtcScore);
    if (config.minSimilarity) json["minSimilarity"] = floatToJson(*config.minSimilarity);
    if (config.minCombinedConfidence) json["minCombinedConfidence"] = floatToJson(*config.minCombinedConfidence);
    if (config.minTermLength) json["minTermLength"] = *config.minTermLength;
}

void from_json(const nlohmann::json& json, CustomVocabularyConfig& config) {
    if (!json.is_object()) throw nlohmann::json::type_error::create(302, "a vocabulary file must be an object", &json);
    config.alpha = optionalFloat(json, "alpha");
    // A missing "terms" key throws, unlike the other settings. Fields are assigned one after
    // another, so an exception here leaves the configuration partly filled.
    config.terms = json.at("terms").get<std::vector<CustomVocabularyTerm>>();
    config.minCtcScore = optionalFloat(json, "minCtcScore");
    config.minSimilarity = optionalFloat(json, "minSimilarity");
    config.minCombinedConfidence = optionalFloat(json, "minCombinedConfidence");
    config.minTermLength = optionalInteger(json, "minTermLength");
}

// Nothing is caught here: one malformed term fails the whole load, whereas a term that is empty
// after cleaning is only logged and skipped. A changed term is logged under its original text, so
// it can be found in the file.
CustomVocabularyContext CustomVocabularyContext::load(const std::filesystem::path& file) {
    const AppLogger logger("CustomVocabulary");
    const std::string bytes = platform::readFile(file);
    const CustomVocabularyConfig config = platform::parseBoundedJson(withoutByteOrderMark(bytes)).get<CustomVocabularyConfig>();
    CustomVocabularyContext context;
    for (const CustomVocabularyTerm& term : config.terms) {
        SanitizedTerm sanitized = sanitizeTerm(term.text);
        if (!sanitized.issues.empty()) {
            std::string issues;
            // Joins the issues with commas; the separator is left out before the first one.
            for (const std::string& issue : sanitized.issues) issues += (issues.empty() ? "" : ", ") + issue;
            logger.warning("Term '" + term.text + "': " + issues);
        }
        if (sanitized.text.empty()) {
            logger.warning("Term '" + term.text + "' is empty after sanitization, skipping");
            continue;
        }
        // Builds a new term instead of copying the parsed one, whose lower-cased text still
        // belongs to the uncleaned spelling.
        context.terms.emplace_back(std::move(sanitized.text), term.weight, sanitizedAliases(term.aliases), term.tokenIds,
                                   term.ctcTokenIds, term.minSimilarity);
    }
    // Only settings present in the file replace the context's own defaults.
    if (config.alpha) context.alpha = *config.alpha;
    if (config.minCtcScore) context.minCtcScore = *config.minCtcScore;
    if (config.minSimilarity) context.minSimilarity = *config.minSimilarity;
    if (config.minCombinedConfidence) context.minCombinedConfidence = *config.minCombinedConfidence;
    if (config.minTermLength) context.minTermLength = *config.minTermLength;
    return context;
}

CustomVocabularyContext CustomVocabularyContext::loadFromSimpleFormat(const std::filesystem::path& file) {
    const std::string bytes = platform::readFile(file);
    const std::string_view text = withoutByteOrderMark(bytes);
    // Compares the whole content with its well-formed version before any line is read, so one bad
    // byte rejects the file and no altered term gets in.
    if (platform::text::wellFormedUtf8(text) != text) {
        throw platform::FileError(std::make_error_code(std::errc::illegal_byte_sequence), "read", file);
    }
    CustomVocabularyContext context;
    for (const std::string& line : nonEmptyLines(text)) {
        // Blank lines, comments and terms that clean to nothing give nullopt and add no entry.
        if (std::optional<CustomVocabularyTerm> term = simpleFormatTerm(line)) context.terms.push_back(std::move(*term));
    }
    return context;
}

CustomVocabularyContext CustomVocabularyContext::loadVocabularyFile(const std::filesystem::path& file) {
    const std::string bytes = platform::readFile(file);
    const std::string_view content = withoutByteOrderMark(bytes);
    // Skips the four characters JSON allows as white space. The byte-order mark is already gone;
    // otherwise it would be the first byte found and hide the brace.
    const std::size_t first = content.find_first_not_of(" \t\n\r");
    // Anything but an opening brace means the line format, including an empty file and a JSON
    // array. Both loaders take the path, so the file is read a second time.
    if (first != std::string_view::npos && content[first] == '{') return load(file);
    return loadFromSimpleFormat(file);
}

}  // namespace coravox
