#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/json/uuid.h"

namespace coravox {

using SpeakerDate = std::chrono::system_clock::time_point;

// A unit-length copy of v (zeros stay zeros, NaN stays NaN); v is never changed.
std::vector<float> l2NormalizeEmbedding(const std::vector<float>& v);

// The most entries a speaker's history keeps.
inline constexpr std::size_t kRawEmbeddingCapacity = 50;

// One segment's embedding in a speaker's history.
class RawEmbedding {
public:
    // Stores the normalised embedding.
    RawEmbedding(platform::Uuid segmentId, const std::vector<float>& embedding, SpeakerDate timestamp);

    const platform::Uuid& segmentId() const { return segmentId_; }
    const std::vector<float>& embedding() const { return embedding_; }
    SpeakerDate timestamp() const { return timestamp_; }

    // Reading stores the values as they stand (no normalisation).
    static RawEmbedding fromStored(platform::Uuid segmentId, std::vector<float> embedding, SpeakerDate timestamp);

private:
    RawEmbedding() = default;
    platform::Uuid segmentId_;
    std::vector<float> embedding_;
    SpeakerDate timestamp_{};
};

// JSON: {"segmentId", "embedding", "timestamp"}; every key required, a date is
// seconds since 2001-01-01 as a double. Reading throws nlohmann::json::exception;
// writing a non-finite value throws nlohmann::json::out_of_range.
void to_json(nlohmann::json& j, const RawEmbedding& raw);
RawEmbedding rawEmbeddingFromJson(const nlohmann::json& j);

struct SendableSpeaker;

// A known voice. Equality and hashing use `id` alone.
struct Speaker {
    Speaker(std::optional<std::string> id, std::optional<std::string> name, const std::vector<float>& currentEmbedding,
            float duration, std::optional<SpeakerDate> createdAt = std::nullopt,
            std::optional<SpeakerDate> updatedAt = std::nullopt, bool isPermanent = false);

    std::string id;
    std::string name;
    std::vector<float> currentEmbedding;
    float duration = 0;
    SpeakerDate createdAt{};
    SpeakerDate updatedAt{};
    std::int64_t updateCount = 1;  // grows by updates and merges, stopping at INT64_MAX
    std::vector<RawEmbedding> rawEmbeddings;
    bool isPermanent = false;

    void updateMainEmbedding(float duration, const std::vector<float>& embedding, platform::Uuid segmentId, float alpha);
    void addRawEmbedding(const RawEmbedding& entry);
    std::optional<RawEmbedding> removeRawEmbedding(const platform::Uuid& segmentId);
    void recalculateMainEmbedding();
    void mergeWith(const Speaker& other, std::optional<std::string> keepName = std::nullopt);
    SendableSpeaker toSendable() const;

    friend bool operator==(const Speaker& a, const Speaker& b) { return a.id == b.id; }
};

// JSON with the keys "id", "name", "currentEmbedding", "duration", "createdAt",
// "updatedAt", "updateCount", "rawEmbeddings", "isPermanent", all required. Reading throws
// nlohmann::json::exception; "updateCount" must be an integer of 0 … INT64_MAX. A non-finite
// embedding value or duration throws nlohmann::json::out_of_range when written.
void to_json(nlohmann::json& j, const Speaker& speaker);
Speaker speakerFromJson(const nlohmann::json& j);

// An immutable copy of a speaker with a numeric id, for other threads and callers.
struct SendableSpeaker {
    explicit SendableSpeaker(const Speaker& from);
    SendableSpeaker(std::int64_t id, std::string name, float duration, std::vector<float> mainEmbedding,
                    SpeakerDate createdAt, SpeakerDate updatedAt);

    std::int64_t id() const { return id_; }
    const std::string& name() const { return name_; }
    float duration() const { return duration_; }
    const std::vector<float>& mainEmbedding() const { return mainEmbedding_; }
    SpeakerDate createdAt() const { return createdAt_; }
    SpeakerDate updatedAt() const { return updatedAt_; }

    // The name, or "Speaker #<id>" when the name is empty.
    std::string label() const;

    friend bool operator==(const SendableSpeaker& a, const SendableSpeaker& b) {
        return a.id_ == b.id_ && a.name_ == b.name_;
    }

private:
    std::int64_t id_;
    std::string name_;
    float duration_;
    std::vector<float> mainEmbedding_;
    SpeakerDate createdAt_;
    SpeakerDate updatedAt_;
};

// The numeric id of a speaker id text: the decimal integer it spells, or else a
// non-negative hash of it.
std::int64_t sendableSpeakerId(const std::string& id);

enum class SpeakerInitializationMode { reset, merge, overwrite, skip };

}  // namespace coravox

template <>
struct std::hash<coravox::Speaker> {
    std::size_t operator()(const coravox::Speaker& s) const noexcept { return std::hash<std::string>{}(s.id); }
};

template <>
struct std::hash<coravox::SendableSpeaker> {
    std::size_t operator()(const coravox::SendableSpeaker& s) const noexcept {
        return std::hash<std::int64_t>{}(s.id());
    }
};
