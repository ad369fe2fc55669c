/*
 * Turns the JSON text of a model's configuration into an LSEENDMetadata record and back. Both
 * directions walk one table of integer fields, while the single float field is handled beside it.
 * Reading from a model description finds the text under two nested keys and hands it to decode,
 * which parses it, normalises the member names, reads each field against its range and last checks
 * the sizes computed from several fields together. That order matters, because the size check does
 * some plain arithmetic that relies on the ranges already holding.
 */
#include "engine/diarization-streaming/lseend_metadata.h"

#include <array>
#include <bit>
#include <cctype>
#include <cmath>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "engine/diarization-streaming/lseend_error.h"
#include "engine/foundation/text/json_number.h"
#include "platform/json/json_decoding.h"
#include "platform/ml/model.h"
#include "platform/ml/model_description.h"

namespace coravox {

namespace {

using LseendJson = nlohmann::ordered_json;

// The sixteen fields by name, in field order, for the reader and the writer, with the range the
// reader accepts. Counts the front end steps or divides by are at least 1; the window stops at
// 2^62, so that its power of two still fits.
constexpr std::int64_t kLseendMaxWinLength = std::int64_t{1} << 62;
constexpr std::int64_t kLseendNoLimit = std::numeric_limits<std::int64_t>::max();

// One row ties a JSON name to a pointer to member, so the same loop can read into a record or
// write out of it. Both bounds are inclusive.
struct LseendIntegerField {
    std::string_view name;
    std::int64_t LSEENDMetadata::*member;
    std::int64_t min;
    std::int64_t max;
};

// Row order is the order in which fields are checked and written. chunkSize must stay at the
// front, since decode takes the front row before it reads the frame duration.
constexpr std::array kLseendIntegerFields{
    LseendIntegerField{"chunkSize", &LSEENDMetadata::chunkSize, 1, kLseendNoLimit},
    LseendIntegerField{"maxSpeakers", &LSEENDMetadata::maxSpeakers, 0, kLseendNoLimit},
    LseendIntegerField{"sampleRate", &LSEENDMetadata::sampleRate, 1, kLseendNoLimit},
    LseendIntegerField{"maxNspks", &LSEENDMetadata::maxNspks, 0, kLseendNoLimit},
    LseendIntegerField{"hopLength", &LSEENDMetadata::hopLength, 1, kLseendNoLimit},
    LseendIntegerField{"winLength", &LSEENDMetadata::winLength, 1, kLseendMaxWinLength},
    LseendIntegerField{"nMels", &LSEENDMetadata::nMels, 0, kLseendNoLimit},
    LseendIntegerField{"contextSize", &LSEENDMetadata::contextSize, 0, kLseendNoLimit},
    LseendIntegerField{"subsampling", &LSEENDMetadata::subsampling, 1, kLseendNoLimit},
    LseendIntegerField{"convDelay", &LSEENDMetadata::convDelay, 0, kLseendNoLimit},
    LseendIntegerField{"nUnits", &LSEENDMetadata::nUnits, 0, kLseendNoLimit},
    LseendIntegerField{"nHeads", &LSEENDMetadata::nHeads, 0, kLseendNoLimit},
    LseendIntegerField{"encNLayers", &LSEENDMetadata::encNLayers, 0, kLseendNoLimit},
    LseendIntegerField{"decNLayers", &LSEENDMetadata::decNLayers, 0, kLseendNoLimit},
    LseendIntegerField{"convKernelSize", &LSEENDMetadata::convKernelSize, 0, kLseendNoLimit},
};
// Kept out of the table because its value is a float and the rows point at 64-bit integers. It
// comes second in field order, right after chunkSize.
constexpr std::string_view kLseendFrameDurationKey = "frameDurationSeconds";

using LseendDecodingError = LSEENDMetadataDecodingError;

// Returns a reference into object, which must outlive its use. A member present with the value
// null counts as found here and is left to the caller's type test.
const LseendJson& lseendRequiredMember(const LseendJson& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end()) {
        throw LseendDecodingError(LseendDecodingError::Kind::keyNotFound, std::string(key),
                                  "No value associated with key \"" + std::string(key) + "\".");
    }
    return *found;
}

// Callers go straight on to use the value they tested, for example by dereferencing an empty
// optional, so this must not return.
[[noreturn]] void lseendTypeMismatch(std::string_view key, std::string_view expected) {
    throw LseendDecodingError(LseendDecodingError::Kind::typeMismatch, std::string(key),
                              "Expected to decode " + std::string(expected) + " for key \"" + std::string(key) + "\".");
}

[[noreturn]] void lseendOutOfRange(std::string_view key, const std::string& description) {
    throw LseendDecodingError(LseendDecodingError::Kind::dataCorrupted, std::string(key), description);
}

std::int64_t lseendIntegerMember(const LseendJson& object, const LseendIntegerField& field) {
    const LseendJson& value = lseendRequiredMember(object, field.name);
    // A whole number within 64 bits, 10.0 included; tested before any cast.
    const std::optional<std::int64_t> number = platform::wholeJsonNumber<std::int64_t>(nlohmann::json(value));
    if (!number) lseendTypeMismatch(field.name, "Int");
    // With hopLength, 10.5 has already failed as a type mismatch, while 0 is a whole number and
    // fails here as dataCorrupted, because the minimum is 1.
    if (*number < field.min || *number > field.max) {
        lseendOutOfRange(field.name, "Value " + std::to_string(*number) + " for key \"" + std::string(field.name) +
                                         "\" is outside " + std::to_string(field.min) + "..." +
                                         std::to_string(field.max) + ".");
    }
    return *number;
}

// Finite and positive once it is a 32-bit float.
float lseendFrameDuration(const LseendJson& object) {
    const LseendJson& value = lseendRequiredMember(object, kLseendFrameDurationKey);
    // A whole number such as 1 passes as well; a number written as a string does not.
    if (!value.is_number()) lseendTypeMismatch(kLseendFrameDurationKey, "Float");
    const double number = value.get<double>();
    // Below this a double rounds to a finite float (the largest float plus half its last step).
    constexpr double floatRoundingLimit = 0x1.ffffffp127;
    // The size is tested before the cast because converting a double beyond the float range is
    // undefined. An oversized value such as 1e39 becomes 0 instead, so the one test below refuses
    // it along with zero, negatives and tiny values such as 1e-50 that round to 0.
    const float duration = std::fabs(number) < floatRoundingLimit ? static_cast<float>(number) : 0.0f;
    if (!(duration > 0.0f)) {
        lseendOutOfRange(kLseendFrameDurationKey, "Value for key \"" + std::string(kLseendFrameDurationKey) +
                                                      "\" is not a finite positive 32-bit float.");
    }
    return duration;
}

// 64-bit arithmetic that remembers whether any step overflowed.
class LseendCheckedSizes {
public:
    std::int64_t add(std::int64_t a, std::int64_t b) {
        std::int64_t out = 0;
        // On overflow the builtin stores the wrapped result and the calculation carries on. The
        // flag is only ever set, never cleared, so one look at the end covers the whole chain.
        overflowed_ |= __builtin_add_overflow(a, b, &out);
        return out;
    }
    std::int64_t mul(std::int64_t a, std::int64_t b) {
        std::int64_t out = 0;
        overflowed_ |= __builtin_mul_overflow(a, b, &out);
        return out;
    }
    bool overflowed() const { return overflowed_; }

private:
    bool overflowed_ = false;
};

// The sizes the model input, the feature provider and the diarizer compute from the record, as
// they compute them; a record for which one leaves 64 bits would size an array wrongly.
void lseendCheckDerivedSizes(const LSEENDMetadata& m) {
    // Expects the field ranges to have been checked. With chunkSize, subsampling and hopLength at
    // least 1 and nFFT at most 2^62, the uncounted subtractions and the nFFT / 2 sums below cannot
    // overflow themselves.
    LseendCheckedSizes c;
    const std::int64_t nFFT = m.nFFT();
    const std::int64_t melFrames = c.add(c.add(c.mul(m.chunkSize - 1, m.subsampling), c.mul(2, m.contextSize)), 1);
    // The product is dropped here and in several calls below; they are made only for their effect
    // on the overflow flag.
    c.mul(melFrames, m.nMels);
    const std::int64_t chunkMelFrames = c.mul(m.subsampling, m.chunkSize);
    // Audio queue: chunk samples plus both contexts, reserved twice.
    const std::int64_t chunkSamples = c.mul(c.mul(m.hopLength, m.subsampling), m.chunkSize);
    c.mul(2, c.add(chunkSamples, nFFT / 2 + (nFFT / 2 - m.hopLength)));
    // Mel queue: the same in mel values.
    const std::int64_t melChunk = c.mul(chunkMelFrames, m.nMels);
    // With contextSize 7, subsampling 10 and nMels 23 this is (14 - 9) × 23 = 115. The first
    // factor turns negative when subsampling exceeds twice the context plus one.
    const std::int64_t melContext = c.mul(c.add(c.add(m.contextSize, m.contextSize), 1 - m.subsampling), m.nMels);
    c.mul(2, c.add(melChunk, melContext));
    c.mul(m.contextSize, m.nMels);
    // Samples still needed at the end of a stream, the decoder mask, the outputs and the window.
    c.add(c.mul(c.add(c.mul(m.convDelay, m.subsampling), m.contextSize), m.hopLength), nFFT / 2);
    c.add(m.chunkSize, m.convDelay);
    c.mul(m.chunkSize, m.maxSpeakers);
    c.mul(2, m.convDelay);
    if (c.overflowed()) {
        throw LseendDecodingError(LseendDecodingError::Kind::dataCorrupted, {},
                                  "The record's sizes do not fit in 64 bits.");
    }
}

// These four helpers handle ASCII letters only and ignore the locale; other bytes, such as those
// of UTF-8 text, pass through unchanged.
bool lseendIsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool lseendIsLower(char c) { return c >= 'a' && c <= 'z'; }
char lseendToLower(char c) { return lseendIsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
char lseendToUpper(char c) { return lseendIsLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

LSEENDMetadataDecodingError::LSEENDMetadataDecodingError(Kind kind, std::string key, const std::string& description)
    : std::runtime_error(description), kind_(kind), key_(std::move(key)) {}

std::string convertFromSnakeCase(std::string_view name) {
    const auto first = name.find_first_not_of('_');
    // An empty name or one made only of underscores has no words to join.
    if (first == std::string_view::npos) return std::string(name);
    const auto last = name.find_last_not_of('_');
    const std::string_view core = name.substr(first, last - first + 1);

    // The words are views into name, so nothing is copied until the result is built.
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start <= core.size()) {
        const auto end = core.find('_', start);
        const std::string_view word =
            core.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Doubled underscores give an empty word, which is skipped: "max__nspks" becomes
        // "maxNspks".
        if (!word.empty()) words.push_back(word);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // Without this return the loop below would lower-case a name already in camel case, turning
    // "chunkSize" into "chunksize".
    if (words.size() <= 1) return std::string(name);

    std::string result(name.substr(0, first));
    for (std::size_t w = 0; w < words.size(); ++w) {
        for (std::size_t i = 0; i < words[w].size(); ++i) {
            const char c = words[w][i];
            // Everything but the first letter of a later word is lowered, so "MAX_NSPKS" also
            // gives "maxNspks". With the outer underscores put back, "__enc_n_layers_" gives
            // "__encNLayers_".
            result += (w > 0 && i == 0) ? lseendToUpper(c) : lseendToLower(c);
        }
    }
    result += name.substr(last + 1);
    return result;
}

// Plain arithmetic: decode has proved it fits for the records it returns, but a record filled in
// by hand gets no such check. With chunkSize 10, subsampling 10 and contextSize 7 it is 90 + 14 +
// 1 = 105.
std::int64_t LSEENDMetadata::melFrames() const { return (chunkSize - 1) * subsampling + 2 * contextSize + 1; }

std::int64_t LSEENDMetadata::nFFT() const {
    // One step above the limit the next power would be 2^63, which a signed 64-bit integer cannot
    // hold. Within it, 400 gives 512 and 512 stays 512.
    if (winLength <= 0 || winLength > kLseendMaxWinLength) return 0;
    return static_cast<std::int64_t>(std::bit_ceil(static_cast<std::uint64_t>(winLength)));
}

// decode accepts nHeads 0, so the division needs this guard.
std::int64_t LSEENDMetadata::headDim() const { return nHeads == 0 ? 0 : nUnits / nHeads; }

LSEENDMetadata LSEENDMetadata::decode(std::string_view json) {
    LseendJson parsed;
    try {
        parsed = LseendJson::parse(json);
    } catch (const nlohmann::json::exception& error) {
        // Syntax errors and numbers beyond the double range alike.
        throw LseendDecodingError(LseendDecodingError::Kind::dataCorrupted, {},
                                  std::string("The given data was not valid JSON. ") + error.what());
    }
    if (!parsed.is_object()) {
        throw LseendDecodingError(LseendDecodingError::Kind::typeMismatch, {}, "Expected to decode a JSON object.");
    }
    // Member names converted first; a later member of the same converted name wins.
    LseendJson object = LseendJson::object();
    // Given "chunk_size": 5 followed by "chunkSize": 8, both land on "chunkSize" and 8 remains.
    // Only top-level names are converted.
    for (const auto& [key, value] : parsed.items()) object[convertFromSnakeCase(key)] = value;

    LSEENDMetadata metadata;
    // Read ahead of the loop so that, when several fields are bad, the first in field order is the
    // one reported. The loop reads it again with the same result.
    metadata.chunkSize = lseendIntegerMember(object, kLseendIntegerFields.front());
    metadata.frameDurationSeconds = lseendFrameDuration(object);
    for (const LseendIntegerField& field : kLseendIntegerFields) metadata.*field.member = lseendIntegerMember(object, field);
    lseendCheckDerivedSizes(metadata);
    return metadata;
}

std::string LSEENDMetadata::encode() const {
    LseendJson object = LseendJson::object();
    object["chunkSize"] = chunkSize;
    // Going through text moves the number into the ordered JSON type used here.
    object[std::string(kLseendFrameDurationKey)] = LseendJson::parse(floatToJson(frameDurationSeconds).dump());
    // Assigning chunkSize a second time keeps its place at the front, as an ordered object does
    // not move an existing key. Values are written as they stand, without range checks.
    for (const LseendIntegerField& field : kLseendIntegerFields) object[std::string(field.name)] = this->*field.member;
    return object.dump();
}

LSEENDMetadata LSEENDMetadata::read(const platform::ml::ModelDescription& description) {
    const auto missing = [] { return LSEENDError::initializationFailed("No `config` found in model metadata"); };
    const auto entry = description.metadata.find(std::string(kCreatorDefinedMetadataKey));
    if (entry == description.metadata.end()) throw missing();
    // With exceptions turned off, malformed text yields a discarded value, which is not an object
    // and so ends in the same error as a missing entry.
    const nlohmann::json creatorDefined = nlohmann::json::parse(entry->second, nullptr, false);
    if (!creatorDefined.is_object()) throw missing();
    const auto config = creatorDefined.find(kLSEENDConfigKey);
    if (config == creatorDefined.end() || !config->is_string()) throw missing();
    // The config value is itself JSON text inside a string, so it is parsed a second time. A
    // config given directly as an object has already been refused above.
    return decode(config->get_ref<const std::string&>());
}

LSEENDMetadata LSEENDMetadata::read(const platform::ml::Model& model) { return read(model.modelDescription()); }

}  // namespace coravox
