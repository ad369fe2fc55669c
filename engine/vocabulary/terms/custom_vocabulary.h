#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/vocabulary/terms/context_biasing_constants.h"

namespace coravox {

class CtcTokenizer;
enum class CtcModelVariant;
struct CtcVocabularyLoad;  // custom_vocabulary_ctc.h
namespace ModelHub {
struct TransferContext;
}

// One word or phrase of a custom vocabulary. Make terms through the constructor: it keeps
// `textLowercased` equal to the lower-cased `text` and a present `minSimilarity` within 0...1.
struct CustomVocabularyTerm {
    std::string text;  // the spelling a transcript should show
    std::optional<float> weight;  // stored as given
    std::optional<std::vector<std::string>> aliases;
    std::optional<std::vector<std::int64_t>> tokenIds;  // the recogniser's ids; -1 is a wildcard
    // The CTC spotter's ids; preferred to `tokenIds` whenever present, even when empty.
    std::optional<std::vector<std::int64_t>> ctcTokenIds;
    std::optional<float> minSimilarity;  // overrides the context's threshold
    std::string textLowercased;  // derived; never read from or written to a file

    // An empty term, so that decoders can fill one in.
    CustomVocabularyTerm() = default;
    explicit CustomVocabularyTerm(std::string text, std::optional<float> weight = std::nullopt,
                                  std::optional<std::vector<std::string>> aliases = std::nullopt,
                                  std::optional<std::vector<std::int64_t>> tokenIds = std::nullopt,
                                  std::optional<std::vector<std::int64_t>> ctcTokenIds = std::nullopt,
                                  std::optional<float> minSimilarity = std::nullopt);

    // Not at least 0 (negative or NaN) gives 0, above 1 gives 1.
    static std::optional<float> clampedSimilarity(std::optional<float> similarity);

    friend bool operator==(const CustomVocabularyTerm&, const CustomVocabularyTerm&) = default;
};

// "text" always, each optional member only when present; `textLowercased` never.
void to_json(nlohmann::json& json, const CustomVocabularyTerm& term);
// "text" required; null members count as absent, unknown ones are ignored. Throws
// nlohmann::json's errors.
void from_json(const nlohmann::json& json, CustomVocabularyTerm& term);

// The cleaned text of a term and what was wrong with it.
struct SanitizedTerm {
    std::string text;
    std::vector<std::string> issues;
    friend bool operator==(const SanitizedTerm&, const SanitizedTerm&) = default;
};

struct CtcTokenization;

// A vocabulary with the thresholds that the keyword spotter and the rescorer read.
struct CustomVocabularyContext {
    std::vector<CustomVocabularyTerm> terms;  // in the caller's order
    float alpha = ContextBiasingConstants::defaultAlpha;
    float minCtcScore = ContextBiasingConstants::defaultMinVocabCtcScore;
    float minSimilarity = ContextBiasingConstants::defaultMinSimilarity;
    float minCombinedConfidence = ContextBiasingConstants::defaultMinCombinedConfidence;
    std::int64_t minTermLength = 3;  // shorter terms (in characters) are neither spotted nor proposed

    friend bool operator==(const CustomVocabularyContext&, const CustomVocabularyContext&) = default;

    // The JSON format. Read and decoding errors are thrown unchanged: platform::FileError when the
    // file cannot be read, nlohmann::json::exception when it is not JSON, nests deeper than
    // platform::maxJsonDepth or does not decode (parse_error, out_of_range, type_error); nothing
    // else. The findings of the sanitising step are logged as warnings.
    static CustomVocabularyContext load(const std::filesystem::path& file);
    // One term per line, "canonical: alias, alias"; every term weighs 10 and the thresholds are
    // the defaults. Throws on an unreadable file or invalid UTF-8; logs nothing.
    static CustomVocabularyContext loadFromSimpleFormat(const std::filesystem::path& file);
    // JSON when the first byte after white space (and a byte-order mark) is "{", else simple.
    static CustomVocabularyContext loadVocabularyFile(const std::filesystem::path& file);

    // Control characters, diacritics, digits and unusual characters, in that order, found in
    // the text with its word breaks mended: each run of white space and line breaks (plain
    // spaces too) becomes one space, and goes at either end.
    static SanitizedTerm sanitizeTerm(std::string_view text);

    // Gives every term without CTC ids the tokenizer's word-initial encoding of its text; a term
    // that encodes to nothing is dropped and its text reported. Order and thresholds stay.
    CtcTokenization withCtcTokenIds(const CtcTokenizer& tokenizer) const;
    // The same, by the name the boosting session calls it.
    CtcTokenization withCtcTokens(const CtcTokenizer& tokenizer) const;

    // Downloads (when not cached) and loads the variant's CTC models into their default folder,
    // loads the vocabulary file (either format) and gives every term the CTC ids of its text,
    // replacing any the file gave and dropping `tokenIds`; terms that encode to nothing are
    // dropped silently. Blocks while the models download and load; any failure is thrown.
    static CtcVocabularyLoad loadWithCtcTokens(std::string_view path, CtcModelVariant variant);
    static CtcVocabularyLoad loadWithCtcTokens(std::string_view path, CtcModelVariant variant,
                                               const ModelHub::TransferContext& context);
};

struct CtcTokenization {
    CustomVocabularyContext vocabulary;
    std::int64_t tokenizedCount = 0;  // terms given ids now
    std::vector<std::string> droppedTerms;  // texts of the terms that encoded to nothing
};

// The JSON file's own shape: only "terms" is required.
struct CustomVocabularyConfig {
    std::optional<float> alpha;
    std::vector<CustomVocabularyTerm> terms;
    std::optional<float> minCtcScore;
    std::optional<float> minSimilarity;
    std::optional<float> minCombinedConfidence;
    std::optional<std::int64_t> minTermLength;

    friend bool operator==(const CustomVocabularyConfig&, const CustomVocabularyConfig&) = default;
};

void to_json(nlohmann::json& json, const CustomVocabularyConfig& config);
void from_json(const nlohmann::json& json, CustomVocabularyConfig& config);

}  // namespace coravox
