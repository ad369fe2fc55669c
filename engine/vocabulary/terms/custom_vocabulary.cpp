#include "engine/vocabulary/terms/custom_vocabulary.h"

#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/foundation/text/json_number.h"
#include "platform/text/text.h"

namespace coravox {

namespace {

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
    if (!array.is_array()) {
        throw nlohmann::json::type_error::create(302, "'" + std::string(key) + "' must be an array of integers", &array);
    }
    std::vector<std::int64_t> ids;
    ids.reserve(array.size());
    for (const nlohmann::json& element : array) ids.push_back(requiredInteger(nlohmann::json{{"id", element}}, "id"));
    return ids;
}

std::optional<std::vector<std::string>> optionalStrings(const nlohmann::json& object, std::string_view key) {
    if (isAbsent(object, key)) return std::nullopt;
    return object.at(key).get<std::vector<std::string>>();
}

}  // namespace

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

std::optional<float> CustomVocabularyTerm::clampedSimilarity(std::optional<float> similarity) {
    if (!similarity) return std::nullopt;
    // Written so that NaN, which is not at least 0, lands on 0.
    float value = *similarity >= 0.0f ? *similarity : 0.0f;
    if (value > 1.0f) value = 1.0f;
    return value;
}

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
    term = CustomVocabularyTerm(requiredString(json, "text"), optionalFloat(json, "weight"),
                                optionalStrings(json, "aliases"), optionalIntegers(json, "tokenIds"),
                                optionalIntegers(json, "ctcTokenIds"), optionalFloat(json, "minSimilarity"));
}

void to_json(nlohmann::json& json, const CustomVocabularyConfig& config) {
    json = nlohmann::json::object();
    if (config.alpha) json["alpha"] = floatToJson(*config.alpha);
    json["terms"] = config.terms;
    if (config.minCtcScore) json["minCtcScore"] = floatToJson(*config.minCtcScore);
    if (config.minSimilarity) json["minSimilarity"] = floatToJson(*config.minSimilarity);
    if (config.minCombinedConfidence) json["minCombinedConfidence"] = floatToJson(*config.minCombinedConfidence);
    if (config.minTermLength) json["minTermLength"] = *config.minTermLength;
}

void from_json(const nlohmann::json& json, CustomVocabularyConfig& config) {
    if (!json.is_object()) throw nlohmann::json::type_error::create(302, "a vocabulary file must be an object", &json);
    config.alpha = optionalFloat(json, "alpha");
    config.terms = json.at("terms").get<std::vector<CustomVocabularyTerm>>();
    config.minCtcScore = optionalFloat(json, "minCtcScore");
    config.minSimilarity = optionalFloat(json, "minSimilarity");
    config.minCombinedConfidence = optionalFloat(json, "minCombinedConfidence");
    config.minTermLength = optionalInteger(json, "minTermLength");
}

}  // namespace coravox
