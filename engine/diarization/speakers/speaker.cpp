/*
 * Maintains voice profiles: each speaker has a history of segment embeddings and a main embedding
 * computed from it. New segments, removals and merges change the history first and then recompute
 * the main embedding as its normalised mean. The JSON functions write and read a whole profile,
 * and reading restores stored values without recomputing them. A profile can also be reduced to a
 * read-only copy whose text id is turned into a number. Nothing here locks, so callers sharing a
 * Speaker between threads must synchronise.
 */
#include "engine/diarization/speakers/speaker.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "engine/foundation/text/json_number.h"
#include "platform/json/json_date.h"
#include "platform/json/json_decoding.h"
#include "platform/numeric/saturating.h"

namespace coravox {

namespace {

// An empty vector gives 0 and so fails the energy check below; one NaN element makes the whole sum
// NaN.
float sumOfSquares(const std::vector<float>& v) {
    float sum = 0;
    for (float x : v) sum += x * x;
    return sum;
}

// Too little energy to count as a voice; NaN counts as too little.
bool carriesTooLittleEnergy(const std::vector<float>& v) { return !(sumOfSquares(v) > 0.01f); }

SpeakerDate now() { return std::chrono::system_clock::now(); }

// The explicit type checks matter because get<float>() by itself converts a JSON boolean, so true
// would be read as 1.
std::vector<float> strictFloatArray(const nlohmann::json& value) {
    if (!value.is_array()) throw nlohmann::json::type_error::create(302, "expected an array of numbers", &value);
    std::vector<float> out;
    out.reserve(value.size());
    for (const auto& element : value) {
        if (!element.is_number()) throw nlohmann::json::type_error::create(302, "expected a number", &element);
        out.push_back(element.get<float>());
    }
    return out;
}

float strictFloat(const nlohmann::json& value) {
    if (!value.is_number()) throw nlohmann::json::type_error::create(302, "expected a number", &value);
    return value.get<float>();
}

// Keeps the newest `capacity` entries, newest first, when the list is longer.
void trimNewestFirst(std::vector<RawEmbedding>& entries, std::size_t capacity) {
    // A list that fits keeps its order; sorting happens only when something has to go.
    if (entries.size() <= capacity) return;
    // Stable, so entries with equal timestamps keep their order. In a merge the speaker's own
    // entries come first and win such a tie at the cut.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const RawEmbedding& a, const RawEmbedding& b) { return a.timestamp() > b.timestamp(); });
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(capacity), entries.end());
}

}  // namespace

// Divides by the Euclidean length: {3, 4} has norm 5 and becomes {0.6, 0.8}. The floor of 1e-12
// avoids a division by zero, so a zero vector is multiplied by 1e12 and stays zero.
std::vector<float> l2NormalizeEmbedding(const std::vector<float>& v) {
    if (v.empty()) return v;
    const float norm = std::sqrt(sumOfSquares(v));
    // A NaN norm spreads to every element rather than hiding behind the floor.
    const float scale = std::isnan(norm) ? norm : 1.0f / std::max(1e-12f, norm);
    std::vector<float> out(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) out[i] = v[i] * scale;
    return out;
}

RawEmbedding::RawEmbedding(platform::Uuid segmentId, const std::vector<float>& embedding, SpeakerDate timestamp)
    : segmentId_(segmentId), embedding_(l2NormalizeEmbedding(embedding)), timestamp_(timestamp) {}

// Goes through the private default constructor because the public one would normalise and could
// alter stored values.
RawEmbedding RawEmbedding::fromStored(platform::Uuid segmentId, std::vector<float> embedding, SpeakerDate timestamp) {
    RawEmbedding raw;
    raw.segmentId_ = segmentId;
    raw.embedding_ = std::move(embedding);
    raw.timestamp_ = timestamp;
    return raw;
}

void to_json(nlohmann::json& j, const RawEmbedding& raw) {
    // JSON has no NaN or infinity, and the library would write them as null, which
    // strictFloatArray rejects on reading. Checking before j is reset leaves j untouched on
    // failure.
    requireFiniteForJson(raw.embedding(), "embedding");
    j = nlohmann::json::object();
    j["segmentId"] = raw.segmentId();
    j["embedding"] = raw.embedding();
    j["timestamp"] = platform::referenceDateToJson(raw.timestamp());
}

RawEmbedding rawEmbeddingFromJson(const nlohmann::json& j) {
    auto segmentId = j.at("segmentId").get<platform::Uuid>();
    auto embedding = strictFloatArray(j.at("embedding"));
    auto timestamp = platform::referenceDateFromJson(j.at("timestamp"));
    return RawEmbedding::fromStored(segmentId, std::move(embedding), timestamp);
}

Speaker::Speaker(std::optional<std::string> id, std::optional<std::string> name,
                 const std::vector<float>& currentEmbedding, float duration, std::optional<SpeakerDate> createdAt,
                 std::optional<SpeakerDate> updatedAt, bool isPermanent)
    : duration(duration), isPermanent(isPermanent) {
    // Read once, so a speaker given neither date starts with createdAt equal to updatedAt.
    const SpeakerDate made = now();
    // Only an absent id or name is replaced, the name by the id; an empty string is kept as given.
    // The parameters hide the members of the same name, hence this->.
    this->id = id ? *id : platform::Uuid::random().uuidString();
    this->name = name ? *name : this->id;
    this->currentEmbedding = l2NormalizeEmbedding(currentEmbedding);
    this->createdAt = createdAt.value_or(made);
    this->updatedAt = updatedAt.value_or(made);
}

void Speaker::updateMainEmbedding(float segmentDuration, const std::vector<float>& embedding,
                                  platform::Uuid segmentId, float alpha) {
    // A segment that is too quiet changes nothing, not even the duration or the update count.
    if (carriesTooLittleEnergy(embedding)) return;
    const std::vector<float> n = l2NormalizeEmbedding(embedding);
    addRawEmbedding(RawEmbedding(segmentId, n, now()));
    // addRawEmbedding has already set currentEmbedding to the mean of the history, so the blend
    // starts from that mean. With alpha 0.9 the result is 0.9 of the mean plus 0.1 of the new
    // segment, normalised again. If the sizes differ the blend is skipped, but the duration and
    // count below still grow.
    if (currentEmbedding.size() == n.size()) {
        std::vector<float> blended(n.size());
        for (std::size_t i = 0; i < n.size(); ++i) blended[i] = alpha * currentEmbedding[i] + (1 - alpha) * n[i];
        currentEmbedding = l2NormalizeEmbedding(blended);
    }
    duration += segmentDuration;
    updatedAt = now();
    updateCount = platform::saturatingAdd<std::int64_t>(updateCount, 1);
}

void Speaker::addRawEmbedding(const RawEmbedding& entry) {
    // Checked here as well as in updateMainEmbedding, since this method is public and an entry
    // from fromStored need not have unit length.
    if (carriesTooLittleEnergy(entry.embedding())) return;
    // Room is made before the append, so a full history stays at 50 entries.
    if (rawEmbeddings.size() >= kRawEmbeddingCapacity) rawEmbeddings.erase(rawEmbeddings.begin());
    rawEmbeddings.push_back(entry);
    recalculateMainEmbedding();
}

// Removes the first entry with this segment id; a second one with the same id stays. When the last
// entry goes, the main embedding and updatedAt keep their values, because the recalculation
// returns early.
std::optional<RawEmbedding> Speaker::removeRawEmbedding(const platform::Uuid& segmentId) {
    auto it = std::find_if(rawEmbeddings.begin(), rawEmbeddings.end(),
                           [&](const RawEmbedding& r) { return r.segmentId() == segmentId; });
    if (it == rawEmbeddings.end()) return std::nullopt;
    // Copied before the erase, which invalidates the iterator.
    RawEmbedding removed = *it;
    rawEmbeddings.erase(it);
    recalculateMainEmbedding();
    return removed;
}

// Replaces the main embedding, including any blend from updateMainEmbedding, by the normalised
// mean of the history. Entries {1, 0} and {0, 1} average to {0.5, 0.5} and end as about {0.707,
// 0.707}. An empty history leaves everything as it was.
void Speaker::recalculateMainEmbedding() {
    if (rawEmbeddings.empty()) return;
    const std::size_t d = rawEmbeddings.front().embedding().size();
    if (d == 0) return;
    std::vector<float> sum(d, 0.0f);
    std::size_t k = 0;
    for (const auto& raw : rawEmbeddings) {
        // The first entry sets the dimension and others of a different size are left out. The
        // first always matches itself, so k is at least 1 at the division.
        if (raw.embedding().size() != d) continue;
        for (std::size_t i = 0; i < d; ++i) sum[i] += raw.embedding()[i];
        ++k;
    }
    for (float& x : sum) x /= static_cast<float>(k);
    currentEmbedding = l2NormalizeEmbedding(sum);
    updatedAt = now();
}

// Takes over the other speaker's history, duration and update count, while id, createdAt and
// isPermanent stay this speaker's own. The other's main embedding counts only through its history
// entries. Histories of 40 and 20 entries make 60, of which the newest 50 remain.
void Speaker::mergeWith(const Speaker& other, std::optional<std::string> keepName) {
    std::vector<RawEmbedding> combined = rawEmbeddings;
    combined.insert(combined.end(), other.rawEmbeddings.begin(), other.rawEmbeddings.end());
    trimNewestFirst(combined, kRawEmbeddingCapacity);
    rawEmbeddings = std::move(combined);
    duration += other.duration;
    if (keepName) name = *keepName;
    recalculateMainEmbedding();
    // Set again because the recalculation leaves the date alone when there is no history.
    updatedAt = now();
    updateCount = platform::saturatingAdd(updateCount, other.updateCount);
}

SendableSpeaker Speaker::toSendable() const { return SendableSpeaker(*this); }

void to_json(nlohmann::json& j, const Speaker& speaker) {
    requireFiniteForJson(speaker.currentEmbedding, "currentEmbedding");
    requireFiniteForJson(speaker.duration, "duration");
    j = nlohmann::json::object();
    j["id"] = speaker.id;
    j["name"] = speaker.name;
    j["currentEmbedding"] = speaker.currentEmbedding;
    j["duration"] = speaker.duration;
    j["createdAt"] = platform::referenceDateToJson(speaker.createdAt);
    j["updatedAt"] = platform::referenceDateToJson(speaker.updatedAt);
    j["updateCount"] = speaker.updateCount;
    nlohmann::json raws = nlohmann::json::array();
    // Each entry runs its own finiteness check here, so a bad one throws after j has been partly
    // filled.
    for (const auto& raw : speaker.rawEmbeddings) raws.push_back(raw);
    j["rawEmbeddings"] = std::move(raws);
    j["isPermanent"] = speaker.isPermanent;
}

// Every field is read and checked before the speaker is built, so bad input throws without
// yielding a half-filled object.
Speaker speakerFromJson(const nlohmann::json& j) {
    auto id = j.at("id").get<std::string>();
    auto name = j.at("name").get<std::string>();
    auto embedding = strictFloatArray(j.at("currentEmbedding"));
    const float duration = strictFloat(j.at("duration"));
    const auto createdAt = platform::referenceDateFromJson(j.at("createdAt"));
    const auto updatedAt = platform::referenceDateFromJson(j.at("updatedAt"));
    const auto& count = j.at("updateCount");
    // Rejects 3.0 as well, which the library holds as a floating-point number.
    if (!count.is_number_integer()) throw nlohmann::json::type_error::create(302, "expected an integer", &count);
    // A count is 0 … INT64_MAX; a larger unsigned number would wrap negative.
    const std::optional<std::int64_t> updateCount = platform::wholeJsonNumber<std::int64_t>(count);
    // A negative count such as -1 fits the type, so it needs its own test.
    if (!updateCount || *updateCount < 0) {
        throw nlohmann::json::out_of_range::create(406, "updateCount outside 0...9223372036854775807", &count);
    }
    const auto& rawList = j.at("rawEmbeddings");
    if (!rawList.is_array()) throw nlohmann::json::type_error::create(302, "expected an array", &rawList);
    std::vector<RawEmbedding> raws;
    raws.reserve(rawList.size());
    for (const auto& entry : rawList) raws.push_back(rawEmbeddingFromJson(entry));
    const bool isPermanent = j.at("isPermanent").get<bool>();

    // The constructor gets an empty embedding because it would normalise a real one. The fields
    // set below bypass it and replace its defaults, such as an update count of 1.
    Speaker speaker(std::move(id), std::move(name), {}, duration, createdAt, updatedAt, isPermanent);
    // Stored values stand as they are: no normalisation.
    speaker.currentEmbedding = std::move(embedding);
    speaker.updateCount = *updateCount;
    speaker.rawEmbeddings = std::move(raws);
    return speaker;
}

// "+42" gives 42, "-7" gives -7, and "007" gives the same id as "7". Texts such as "12a", "-" or
// an empty one are hashed, so only a spelled number can come out negative.
std::int64_t sendableSpeakerId(const std::string& id) {
    std::size_t start = (!id.empty() && (id[0] == '+' || id[0] == '-')) ? 1 : 0;
    const bool digitsOnly = id.size() > start && std::all_of(id.begin() + static_cast<std::ptrdiff_t>(start), id.end(),
                                                             [](char c) { return c >= '0' && c <= '9'; });
    if (digitsOnly) {
        // from_chars takes a '-' but not a '+'.
        const char* first = id.data() + (id[0] == '+' ? 1 : 0);
        std::int64_t value = 0;
        auto [ptr, ec] = std::from_chars(first, id.data() + id.size(), value);
        // Digits that do not fit 64 bits, such as twenty nines, report an error here and fall
        // through to the hash.
        if (ec == std::errc() && ptr == id.data() + id.size()) return value;
    }
    // The standard promises equal std::hash results only within one run of a program, so an id
    // made this way should not be stored. Two texts may also share one.
    const auto hashed = static_cast<std::int64_t>(std::hash<std::string>{}(id));
    // The most negative value has no absolute value; take the largest instead.
    if (hashed == std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::max();
    return hashed < 0 ? -hashed : hashed;
}

// The history, the update count and the permanent flag are not carried over.
SendableSpeaker::SendableSpeaker(const Speaker& from)
    : SendableSpeaker(sendableSpeakerId(from.id), from.name, from.duration, from.currentEmbedding, from.createdAt,
                      from.updatedAt) {}

SendableSpeaker::SendableSpeaker(std::int64_t id, std::string name, float duration, std::vector<float> mainEmbedding,
                                 SpeakerDate createdAt, SpeakerDate updatedAt)
    : id_(id), name_(std::move(name)), duration_(duration), mainEmbedding_(std::move(mainEmbedding)),
      createdAt_(createdAt), updatedAt_(updatedAt) {}

std::string SendableSpeaker::label() const { return name_.empty() ? "Speaker #" + std::to_string(id_) : name_; }

}  // namespace coravox
