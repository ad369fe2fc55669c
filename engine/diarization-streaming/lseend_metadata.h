#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform::ml {
class Model;
struct ModelDescription;
}  // namespace platform::ml

namespace coravox {

// The metadata key of a model description whose value is the model creator's own entries: a
// JSON object text (a map from text to values). The LS-EEND record is its "config" entry.
inline constexpr std::string_view kCreatorDefinedMetadataKey = "creatorDefined";
inline constexpr std::string_view kLSEENDConfigKey = "config";

// What the JSON reader of the record reports, unwrapped: a member missing, a member of the
// wrong type (an integer field takes only a whole number within 64 bits), text that is not a JSON
// object, or a value outside its field's range.
class LSEENDMetadataDecodingError : public std::runtime_error {
public:
    enum class Kind { keyNotFound, typeMismatch, dataCorrupted };
    LSEENDMetadataDecodingError(Kind kind, std::string key, const std::string& description);
    Kind kind() const { return kind_; }
    // The field the error is about; empty when the text is not JSON, or when sizes derived from
    // several fields do not fit in 64 bits.
    const std::string& key() const { return key_; }

private:
    Kind kind_;
    std::string key_;
};

// The configuration record an LS-EEND model carries; it sizes every tensor of the model and
// the feature front end.
struct LSEENDMetadata {
    std::int64_t chunkSize = 0;
    float frameDurationSeconds = 0;
    std::int64_t maxSpeakers = 0;
    std::int64_t sampleRate = 0;
    std::int64_t maxNspks = 0;
    std::int64_t hopLength = 0;
    std::int64_t winLength = 0;
    std::int64_t nMels = 0;
    std::int64_t contextSize = 0;
    std::int64_t subsampling = 0;
    std::int64_t convDelay = 0;
    std::int64_t nUnits = 0;
    std::int64_t nHeads = 0;
    std::int64_t encNLayers = 0;
    std::int64_t decNLayers = 0;
    std::int64_t convKernelSize = 0;

    // (chunkSize − 1) × subsampling + 2 × contextSize + 1.
    std::int64_t melFrames() const;
    // The smallest power of two not below winLength; 0 for winLength ≤ 0 or above 2^62 (no such
    // power in 64 bits; decode refuses that window).
    std::int64_t nFFT() const;
    // nUnits / nHeads, truncating; 0 when nHeads is 0 (such a record is refused on opening).
    std::int64_t headDim() const;

    // Decodes a JSON object whose member names are the field names, or their snake-case forms.
    // All sixteen members are required; others are ignored. Ranges (dataCorrupted, naming the
    // field): chunkSize, sampleRate, hopLength and subsampling at least 1; winLength 1 … 2^62;
    // the other integers at least 0; frameDurationSeconds finite and positive as a 32-bit float.
    // Every size the model input, the feature provider and the diarizer derive from the record
    // must fit in 64 bits. Throws LSEENDMetadataDecodingError only; what decodes encodes back to a
    // record that decodes.
    static LSEENDMetadata decode(std::string_view json);
    // The sixteen fields under their field names, in field order.
    std::string encode() const;

    // The record under "config" of the description's creator-defined metadata.
    // LSEENDError::initializationFailed("No `config` found in model metadata") when the entry
    // or "config" is missing or not a text; decoding errors as decode() throws them.
    static LSEENDMetadata read(const platform::ml::ModelDescription& description);
    static LSEENDMetadata read(const platform::ml::Model& model);

    friend bool operator==(const LSEENDMetadata&, const LSEENDMetadata&) = default;
};

// The reader's member-name conversion: "enc_n_layers" → "encNLayers", "max_nspks" → "maxNspks";
// leading and trailing underscores stay, a name without inner underscores is unchanged.
std::string convertFromSnakeCase(std::string_view name);

}  // namespace coravox
