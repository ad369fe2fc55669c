/*
 * Turns the JSON of the model configuration and of the voice styles into checked values, and back
 * into text. Decoding throws on the first problem it meets; the loaders above it decide what that
 * means. For the configuration, loadOrDefaults answers a failure with a warning and the defaults,
 * while a voice style that fails to load is reported to the caller with its path. A style is read,
 * decoded into nested arrays, checked for its dims and only then flattened. The small remaining
 * functions map estimator variants and voices to and from strings.
 */
#include "engine/tts-supertonic3/supertonic3_config.h"

#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/foundation/system/app_logger.h"
#include "engine/tts-supertonic3/supertonic3_constants.h"
#include "platform/files/file_access.h"
#include "platform/json/json_decoding.h"
#include "platform/text/text.h"

namespace coravox {

namespace {

// `object` is already the section's own object; `section` serves only the message. A
// base_chunk_size of 0 gives "ae.base_chunk_size must be positive, got 0".
std::int64_t supertonic3PositiveValue(const nlohmann::json& object, std::string_view section, std::string_view key) {
    const auto value = platform::requiredValue<std::int64_t>(object, key);
    if (value <= 0) {
        throw std::invalid_argument(std::string(section) + "." + std::string(key) + " must be positive, got " +
                                    std::to_string(value));
    }
    return value;
}

// Never returns, and supertonic3DecodeComponent relies on that: after its check for "data", the
// iterator can be dereferenced without an else branch.
[[noreturn]] void supertonic3StyleDecodeError(std::string_view component, std::string_view what) {
    throw std::runtime_error("\"" + std::string(component) + "\": " + std::string(what));
}

// Reads "data", then "dims", then "type", so a component with several problems reports the first
// in that order.
Supertonic3VoiceStyleData::Component supertonic3DecodeComponent(const nlohmann::json& root, std::string_view key) {
    const auto object = platform::requiredValue<nlohmann::json>(root, key);
    if (!object.is_object()) supertonic3StyleDecodeError(key, "not an object");
    Supertonic3VoiceStyleData::Component component;

    const auto found = object.find("data");
    if (found == object.end()) supertonic3StyleDecodeError(key, "missing \"data\"");
    const nlohmann::json& data = *found;
    if (!data.is_array()) supertonic3StyleDecodeError(key, "\"data\" is not an array");
    component.data.reserve(data.size());
    // The two outer loops must meet arrays and the innermost numbers. [[1.0]] fails in the middle
    // loop as too shallow, [[[[1.0]]]] in the innermost as too deep. An empty array passes at each
    // level and adds no numbers.
    for (const nlohmann::json& outer : data) {
        if (!outer.is_array()) supertonic3StyleDecodeError(key, "\"data\" nests fewer than three levels");
        // The reference stays valid while the rows are filled, because component.data grows again
        // only in the next round.
        auto& rows = component.data.emplace_back();
        rows.reserve(outer.size());
        for (const nlohmann::json& middle : outer) {
            if (!middle.is_array()) supertonic3StyleDecodeError(key, "\"data\" nests fewer than three levels");
            auto& row = rows.emplace_back();
            row.reserve(middle.size());
            for (const nlohmann::json& number : middle) {
                // Integers count as numbers too, so 1 is stored as 1.0f; strings, booleans and
                // null are refused.
                if (!number.is_number()) {
                    supertonic3StyleDecodeError(key, number.is_array() ? "\"data\" nests more than three levels"
                                                                       : "\"data\" holds a value that is not a number");
                }
                row.push_back(number.get<float>());
            }
        }
    }

    const auto dims = platform::requiredValue<nlohmann::json>(object, "dims");
    if (!dims.is_array()) supertonic3StyleDecodeError(key, "\"dims\" is not an array");
    component.dims.reserve(dims.size());
    for (const nlohmann::json& entry : dims) {
        const auto dim = platform::wholeJsonNumber<std::int64_t>(entry);
        if (!dim) supertonic3StyleDecodeError(key, "\"dims\" holds a value that is not an integer");
        component.dims.push_back(*dim);
    }

    component.type = platform::requiredValue<std::string>(object, "type");
    return component;
}

// The three keys must stay the ones supertonic3DecodeComponent reads, or encoded styles no longer
// decode.
nlohmann::json supertonic3EncodeComponent(const Supertonic3VoiceStyleData::Component& component) {
    return nlohmann::json{{"data", component.data}, {"dims", component.dims}, {"type", component.type}};
}

// Compares whole vectors, so rank and order count: [50, 256] does not match [1, 50, 256].
// `expected` is taken by value so that it can be moved into the error.
void supertonic3CheckDims(std::string_view component, const std::vector<std::int64_t>& dims,
                          std::vector<std::int64_t> expected) {
    if (dims != expected) {
        throw Supertonic3Error::voiceStyleShapeMismatch(std::string(component), std::move(expected), dims);
    }
}

// Row-major; uneven rows are concatenated as they are.
std::vector<float> supertonic3Flatten(const std::vector<std::vector<std::vector<float>>>& data,
                                      const std::vector<std::int64_t>& dims) {
    // The product only sizes the reservation: 1·50·256 = 12800 floats for "style_ttl", 1·8·16 =
    // 128 for "style_dp". Call this after supertonic3CheckDims, since a negative product would
    // become a huge size in the cast.
    std::int64_t count = 1;
    for (std::int64_t dim : dims) count *= dim;
    std::vector<float> values;
    values.reserve(static_cast<std::size_t>(count));
    for (const auto& rows : data) {
        for (const auto& row : rows) values.insert(values.end(), row.begin(), row.end());
    }
    return values;
}

}  // namespace

// Defined outside the struct because a static member of the struct's own type cannot be
// initialized while that type is incomplete. The values come from the member initializers.
const Supertonic3Config Supertonic3Config::defaults{};

Supertonic3Config Supertonic3Config::decode(std::string_view json) {
    const nlohmann::json root = platform::parseBoundedJson(json);
    // Both sections are fetched before any value is read, so a missing "ttl" is reported ahead of
    // a bad number in "ae".
    const auto ae = platform::requiredValue<nlohmann::json>(root, "ae");
    const auto ttl = platform::requiredValue<nlohmann::json>(root, "ttl");
    Supertonic3Config config;
    config.ae.sampleRate = supertonic3PositiveValue(ae, "ae", "sample_rate");
    config.ae.baseChunkSize = supertonic3PositiveValue(ae, "ae", "base_chunk_size");
    config.ttl.chunkCompressFactor = supertonic3PositiveValue(ttl, "ttl", "chunk_compress_factor");
    config.ttl.latentDim = supertonic3PositiveValue(ttl, "ttl", "latent_dim");
    return config;
}

std::string Supertonic3Config::encode() const {
    // Each inner list of string-and-value pairs becomes a JSON object. The library sorts keys, so
    // the defaults give
    // {"ae":{"base_chunk_size":512,"sample_rate":44100},"ttl":{"chunk_compress_factor":6,"latent_dim":24}}.
    const nlohmann::json root{
        {"ae", {{"sample_rate", ae.sampleRate}, {"base_chunk_size", ae.baseChunkSize}}},
        {"ttl", {{"chunk_compress_factor", ttl.chunkCompressFactor}, {"latent_dim", ttl.latentDim}}},
    };
    return root.dump();
}

Supertonic3Config Supertonic3Config::loadOrDefaults(const std::filesystem::path& repositoryFolder,
                                                    const AppLogger& logger) {
    const std::filesystem::path file = repositoryFolder / "tts.json";
    if (!platform::fileExists(file)) return defaults;
    try {
        return decode(platform::readFile(file));
    } catch (const std::exception& error) {
        logger.warning("Failed to decode tts.json (" + std::string(error.what()) + "); using compile-time defaults");
        return defaults;
    }
}

std::optional<std::string> Supertonic3VectorEstimator::veVariant() const {
    // Past this line the kind is dynamic or aneBucketed, which is why a two-way choice of prefix
    // is enough. A further kind with a quantization would get "ane-".
    if (!quantization_) return std::nullopt;
    return std::string(kind_ == Kind::dynamic ? "dyn-" : "ane-") + std::string(rawValue(*quantization_));
}

std::optional<std::string> Supertonic3VectorEstimator::precisionSuffix() const {
    if (!quantization_) return std::nullopt;
    return std::string(rawValue(*quantization_));
}

namespace Supertonic3Voices {

std::optional<Supertonic3Voice> fromName(std::string_view name) {
    // Kept in a local because the lookup takes a view of it. "f1" finds the voice "F1"; " f1"
    // finds none.
    const std::string upper = platform::text::uppercased(name);
    return fromRaw<Supertonic3Voice>(std::string_view(upper));
}

std::string fileName(Supertonic3Voice voice) {
    return "voice_styles/" + std::string(rawValue(voice)) + ".json";
}

}  // namespace Supertonic3Voices

Supertonic3VoiceStyleData Supertonic3VoiceStyleData::decode(std::string_view json) {
    const nlohmann::json root = platform::parseBoundedJson(json);
    if (!root.is_object()) throw std::runtime_error("the file is not a JSON object");
    Supertonic3VoiceStyleData style;
    style.styleTtl = supertonic3DecodeComponent(root, "style_ttl");
    style.styleDp = supertonic3DecodeComponent(root, "style_dp");
    return style;
}

std::string Supertonic3VoiceStyleData::encode() const {
    const nlohmann::json root{{"style_ttl", supertonic3EncodeComponent(styleTtl)},
                              {"style_dp", supertonic3EncodeComponent(styleDp)}};
    return root.dump();
}

Supertonic3VoiceStyle Supertonic3VoiceStyle::load(const std::filesystem::path& location) {
    const std::string path = location.string();
    std::string bytes;
    // Reading and decoding have separate try blocks so that only decode failures carry the
    // "decode: " prefix.
    try {
        bytes = platform::readFile(location);
    } catch (const std::exception& error) {
        throw Supertonic3Error::voiceStyleLoadFailed(path, error.what());
    }
    Supertonic3VoiceStyleData data;
    try {
        data = Supertonic3VoiceStyleData::decode(bytes);
    } catch (const std::exception& error) {
        throw Supertonic3Error::voiceStyleLoadFailed(path, "decode: " + std::string(error.what()));
    }
    // Outside the try blocks on purpose: inside, a shape mismatch would be caught and rewrapped as
    // voiceStyleLoadFailed.
    supertonic3CheckDims("style_ttl", data.styleTtl.dims, {1, Supertonic3Constants::ttlStyleTokens,
                                                           Supertonic3Constants::ttlStyleDim});
    supertonic3CheckDims("style_dp", data.styleDp.dims, {1, Supertonic3Constants::dpStyleTokens,
                                                         Supertonic3Constants::dpStyleDim});
    Supertonic3VoiceStyle style;
    // Only the last extension is dropped: "voice_styles/F1.json" gives "F1", "a.b.json" gives
    // "a.b".
    style.name = location.stem().string();
    // Flattening reads the dims, so it must come before the next line moves them out; the same
    // holds for the pair below.
    style.ttlValues = supertonic3Flatten(data.styleTtl.data, data.styleTtl.dims);
    style.ttlDims = std::move(data.styleTtl.dims);
    style.dpValues = supertonic3Flatten(data.styleDp.data, data.styleDp.dims);
    style.dpDims = std::move(data.styleDp.dims);
    return style;
}

}  // namespace coravox
