#include "engine/diarization-streaming/lseend_metadata.h"

#include <array>
#include <cctype>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "engine/diarization-streaming/lseend_error.h"
#include "engine/foundation/text/json_number.h"
#include "platform/ml/model.h"
#include "platform/ml/model_description.h"

namespace coravox {

namespace {

using LseendJson = nlohmann::ordered_json;

// The sixteen fields by name, in field order, for the reader and the writer.
struct LseendIntegerField {
    std::string_view name;
    std::int64_t LSEENDMetadata::*member;
};

constexpr std::array kLseendIntegerFields{
    LseendIntegerField{"chunkSize", &LSEENDMetadata::chunkSize},
    LseendIntegerField{"maxSpeakers", &LSEENDMetadata::maxSpeakers},
    LseendIntegerField{"sampleRate", &LSEENDMetadata::sampleRate},
    LseendIntegerField{"maxNspks", &LSEENDMetadata::maxNspks},
    LseendIntegerField{"hopLength", &LSEENDMetadata::hopLength},
    LseendIntegerField{"winLength", &LSEENDMetadata::winLength},
    LseendIntegerField{"nMels", &LSEENDMetadata::nMels},
    LseendIntegerField{"contextSize", &LSEENDMetadata::contextSize},
    LseendIntegerField{"subsampling", &LSEENDMetadata::subsampling},
    LseendIntegerField{"convDelay", &LSEENDMetadata::convDelay},
    LseendIntegerField{"nUnits", &LSEENDMetadata::nUnits},
    LseendIntegerField{"nHeads", &LSEENDMetadata::nHeads},
    LseendIntegerField{"encNLayers", &LSEENDMetadata::encNLayers},
    LseendIntegerField{"decNLayers", &LSEENDMetadata::decNLayers},
    LseendIntegerField{"convKernelSize", &LSEENDMetadata::convKernelSize},
};
constexpr std::string_view kLseendFrameDurationKey = "frameDurationSeconds";

using LseendDecodingError = LSEENDMetadataDecodingError;

const LseendJson& lseendRequiredMember(const LseendJson& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end()) {
        throw LseendDecodingError(LseendDecodingError::Kind::keyNotFound, std::string(key),
                                  "No value associated with key \"" + std::string(key) + "\".");
    }
    return *found;
}

[[noreturn]] void lseendTypeMismatch(std::string_view key, std::string_view expected) {
    throw LseendDecodingError(LseendDecodingError::Kind::typeMismatch, std::string(key),
                              "Expected to decode " + std::string(expected) + " for key \"" + std::string(key) + "\".");
}

std::int64_t lseendIntegerMember(const LseendJson& object, std::string_view key) {
    const LseendJson& value = lseendRequiredMember(object, key);
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            lseendTypeMismatch(key, "Int");
        }
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        // A number with an integral value in range reads as that integer, as JSON readers do.
        const double number = value.get<double>();
        if (number == static_cast<double>(static_cast<std::int64_t>(number)) && number >= -9.2e18 && number <= 9.2e18) {
            return static_cast<std::int64_t>(number);
        }
    }
    lseendTypeMismatch(key, "Int");
}

float lseendFloatMember(const LseendJson& object, std::string_view key) {
    const LseendJson& value = lseendRequiredMember(object, key);
    if (!value.is_number()) lseendTypeMismatch(key, "Float");
    return static_cast<float>(value.get<double>());
}

bool lseendIsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool lseendIsLower(char c) { return c >= 'a' && c <= 'z'; }
char lseendToLower(char c) { return lseendIsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
char lseendToUpper(char c) { return lseendIsLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

LSEENDMetadataDecodingError::LSEENDMetadataDecodingError(Kind kind, std::string key, const std::string& description)
    : std::runtime_error(description), kind_(kind), key_(std::move(key)) {}

std::string convertFromSnakeCase(std::string_view name) {
    const auto first = name.find_first_not_of('_');
    if (first == std::string_view::npos) return std::string(name);
    const auto last = name.find_last_not_of('_');
    const std::string_view core = name.substr(first, last - first + 1);

    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start <= core.size()) {
        const auto end = core.find('_', start);
        const std::string_view word =
            core.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!word.empty()) words.push_back(word);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (words.size() <= 1) return std::string(name);

    std::string result(name.substr(0, first));
    for (std::size_t w = 0; w < words.size(); ++w) {
        for (std::size_t i = 0; i < words[w].size(); ++i) {
            const char c = words[w][i];
            result += (w > 0 && i == 0) ? lseendToUpper(c) : lseendToLower(c);
        }
    }
    result += name.substr(last + 1);
    return result;
}

std::int64_t LSEENDMetadata::melFrames() const { return (chunkSize - 1) * subsampling + 2 * contextSize + 1; }

std::int64_t LSEENDMetadata::nFFT() const {
    if (winLength <= 0) return 0;
    std::int64_t size = 1;
    while (size < winLength) size <<= 1;
    return size;
}

std::int64_t LSEENDMetadata::headDim() const { return nHeads == 0 ? 0 : nUnits / nHeads; }

LSEENDMetadata LSEENDMetadata::decode(std::string_view json) {
    LseendJson parsed;
    try {
        parsed = LseendJson::parse(json);
    } catch (const nlohmann::json::parse_error& error) {
        throw LseendDecodingError(LseendDecodingError::Kind::dataCorrupted, {},
                                  std::string("The given data was not valid JSON. ") + error.what());
    }
    if (!parsed.is_object()) {
        throw LseendDecodingError(LseendDecodingError::Kind::typeMismatch, {}, "Expected to decode a JSON object.");
    }
    // Member names converted first; a later member of the same converted name wins.
    LseendJson object = LseendJson::object();
    for (const auto& [key, value] : parsed.items()) object[convertFromSnakeCase(key)] = value;

    LSEENDMetadata metadata;
    metadata.chunkSize = lseendIntegerMember(object, "chunkSize");
    metadata.frameDurationSeconds = lseendFloatMember(object, kLseendFrameDurationKey);
    for (const LseendIntegerField& field : kLseendIntegerFields)
        metadata.*field.member = lseendIntegerMember(object, field.name);
    return metadata;
}

std::string LSEENDMetadata::encode() const {
    LseendJson object = LseendJson::object();
    object["chunkSize"] = chunkSize;
    object[std::string(kLseendFrameDurationKey)] = LseendJson::parse(floatToJson(frameDurationSeconds).dump());
    for (const LseendIntegerField& field : kLseendIntegerFields) object[std::string(field.name)] = this->*field.member;
    return object.dump();
}

LSEENDMetadata LSEENDMetadata::read(const platform::ml::ModelDescription& description) {
    const auto missing = [] { return LSEENDError::initializationFailed("No `config` found in model metadata"); };
    const auto entry = description.metadata.find(std::string(kCreatorDefinedMetadataKey));
    if (entry == description.metadata.end()) throw missing();
    const nlohmann::json creatorDefined = nlohmann::json::parse(entry->second, nullptr, false);
    if (!creatorDefined.is_object()) throw missing();
    const auto config = creatorDefined.find(kLSEENDConfigKey);
    if (config == creatorDefined.end() || !config->is_string()) throw missing();
    return decode(config->get_ref<const std::string&>());
}

LSEENDMetadata LSEENDMetadata::read(const platform::ml::Model& model) { return read(model.modelDescription()); }

}  // namespace coravox
