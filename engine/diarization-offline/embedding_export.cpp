/*
 * Pairs timed embeddings with cluster assignments by index and delivers them in two forms: a JSON
 * file, and a list built by buildChunkEmbeddings. For the file, records are copied into payloads,
 * non-finite ones are dropped, the rest are encoded in memory and the bytes are written last. The
 * list applies the same finiteness test but insists on equally long inputs. Encoding checks
 * finiteness again and throws, so a caller that skips the filter gets an error instead of nulls in
 * the JSON.
 */
#include "engine/diarization-offline/embedding_export.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "engine/diarization/clustering/chunk_embedding_labels.h"
#include "engine/diarization/offline_diarization_error.h"
#include "engine/foundation/text/json_number.h"
#include "platform/files/file_access.h"

namespace coravox {

namespace {

// JSON has no NaN or infinity; nlohmann would quietly write null instead.
template <typename Value>
void exportRequireFinite(const std::vector<Value>& values, const char* key, std::int64_t chunkIndex,
                   std::int64_t speakerIndex) {
    // The first offending element ends the scan, and its index goes into the message. An empty
    // vector passes.
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!std::isfinite(values[i])) {
            throw OfflineDiarizationError::exportFailed(
                "cannot encode the non-finite value " + std::string(std::isnan(values[i]) ? "nan" : "inf") + " at " +
                key + "[" + std::to_string(i) + "] of chunk " + std::to_string(chunkIndex) + ", speaker " +
                std::to_string(speakerIndex) + " in JSON");
        }
    }
}

// Wrapping the scalar in a one-element vector reuses the template above, so a bad startTime is
// reported as startTime[0].
void exportRequireFinite(double value, const char* key, std::int64_t chunkIndex, std::int64_t speakerIndex) {
    exportRequireFinite(std::vector<double>{value}, key, chunkIndex, speakerIndex);
}

// Whether a record (a payload or the timed embedding it copies) holds only numbers JSON can write.
template <typename Record>
bool exportIsFinite(const Record& record) {
    // Tests the same four fields that exportEncodePayload insists on. The two must stay in step: a
    // field checked only there would let one bad record throw and abort the whole export.
    const auto finite = [](auto value) { return std::isfinite(value); };
    return std::isfinite(record.startTime) && std::isfinite(record.endTime) &&
           std::all_of(record.embedding256.begin(), record.embedding256.end(), finite) &&
           std::all_of(record.rho128.begin(), record.rho128.end(), finite);
}

// Members in field order, floats with their own shortest digits.
template <typename Json>
Json exportEncodePayload(const ExportPayload& payload) {
    exportRequireFinite(payload.startTime, "startTime", payload.chunkIndex, payload.speakerIndex);
    exportRequireFinite(payload.endTime, "endTime", payload.chunkIndex, payload.speakerIndex);
    exportRequireFinite(payload.embedding256, "embedding256", payload.chunkIndex, payload.speakerIndex);
    exportRequireFinite(payload.rho128, "rho128", payload.chunkIndex, payload.speakerIndex);
    Json embedding = Json::array();
    // Widening a float directly would expose its binary rounding: 0.1f would print as
    // 0.10000000149011612. Going through floatToJson keeps the short form, while rho128 is already
    // double and needs no such step.
    for (const float value : payload.embedding256) embedding.push_back(floatToJson(value).template get<double>());
    Json json = Json::object();
    json["chunkIndex"] = payload.chunkIndex;
    json["speakerIndex"] = payload.speakerIndex;
    json["startFrame"] = payload.startFrame;
    json["endFrame"] = payload.endFrame;
    json["startTime"] = payload.startTime;
    json["endTime"] = payload.endTime;
    json["embedding256"] = std::move(embedding);
    json["rho128"] = payload.rho128;
    json["cluster"] = payload.cluster;
    return json;
}

}  // namespace

// Hook that nlohmann finds by argument-dependent lookup. Plain nlohmann::json sorts object keys,
// so field order survives only in the ordered_json that encodeEmbeddingExport uses.
void to_json(nlohmann::json& json, const ExportPayload& payload) {
    json = exportEncodePayload<nlohmann::json>(payload);
}

// Fields are assigned one by one, so an exception midway leaves the payload partly overwritten.
// For the two arrays, a missing key or a null element throws.
void from_json(const nlohmann::json& json, ExportPayload& payload) {
    payload.chunkIndex = requiredInteger(json, "chunkIndex");
    payload.speakerIndex = requiredInteger(json, "speakerIndex");
    payload.startFrame = requiredInteger(json, "startFrame");
    payload.endFrame = requiredInteger(json, "endFrame");
    payload.startTime = requiredNumber(json, "startTime");
    payload.endTime = requiredNumber(json, "endTime");
    payload.embedding256 = json.at("embedding256").get<std::vector<float>>();
    payload.rho128 = json.at("rho128").get<std::vector<double>>();
    payload.cluster = requiredInteger(json, "cluster");
}

// Tolerates lists of different length. With three embeddings and two assignments the third payload
// gets cluster -1; surplus assignments are ignored.
std::vector<ExportPayload> exportPayloads(const std::vector<TimedEmbedding>& timedEmbeddings,
                                          const std::vector<std::int64_t>& assignments) {
    std::vector<ExportPayload> payloads;
    payloads.reserve(timedEmbeddings.size());
    for (std::size_t i = 0; i < timedEmbeddings.size(); ++i) {
        const TimedEmbedding& timed = timedEmbeddings[i];
        payloads.push_back({timed.chunkIndex, timed.speakerIndex, timed.startFrame, timed.endFrame, timed.startTime,
                            timed.endTime, timed.embedding256, timed.rho128,
                            i < assignments.size() ? assignments[i] : -1});
    }
    return payloads;
}

// Yields compact JSON without line breaks, and "[]" for no payloads. Throws if any payload holds a
// non-finite number.
std::string encodeEmbeddingExport(const std::vector<ExportPayload>& payloads) {
    nlohmann::ordered_json document = nlohmann::ordered_json::array();
    for (const auto& payload : payloads) document.push_back(exportEncodePayload<nlohmann::ordered_json>(payload));
    return document.dump();
}

void exportEmbeddings(const std::vector<TimedEmbedding>& timedEmbeddings, const std::vector<std::int64_t>& assignments,
                      const std::string& path, const AppLogger& logger) {
    // JSON cannot hold a non-finite record; one bad embedding must not cost the others their file.
    std::vector<ExportPayload> payloads = exportPayloads(timedEmbeddings, assignments);
    // Filtering must follow the pairing. Each payload already carries its cluster, so removing one
    // cannot shift the assignments of those behind it.
    const auto unwritable = std::erase_if(payloads, [](const ExportPayload& payload) { return !exportIsFinite(payload); });
    if (unwritable > 0) {
        logger.warning("Left " + std::to_string(unwritable) +
                       " embedding(s) holding a non-finite value out of the export to " + path);
    }
    // The whole document is encoded before the file is touched, so a failure here leaves an
    // earlier export as it was.
    const std::string bytes = encodeEmbeddingExport(payloads);
    // A reader sees the previous export or the whole new one, never a torn file.
    platform::writeFileAtomically(std::filesystem::absolute(std::filesystem::path(path)), bytes);
    logger.info("Exported " + std::to_string(payloads.size()) + " embeddings to " + path);
}

std::vector<ChunkEmbedding> buildPublicChunkEmbeddings(const std::vector<TimedEmbedding>& timedEmbeddings,
                                                       const std::vector<std::int64_t>& assignments,
                                                       const AppLogger& logger) {
    // Unlike exportPayloads, a length mismatch is not padded with -1: the result is empty and only
    // the warning tells why.
    if (timedEmbeddings.size() != assignments.size()) {
        logger.warning("buildPublicChunkEmbeddings: timedEmbeddings.count (" + std::to_string(timedEmbeddings.size()) +
                       ") " + "!= assignments.count (" + std::to_string(assignments.size()) +
                       "); chunkEmbeddings will be empty");
        return {};
    }
    // A record left out of clustering has no speaker, and its NaN would make the list unwritable:
    // it stays out, as it does of the export.
    std::vector<TimedEmbedding> kept;
    std::vector<std::int64_t> keptAssignments;
    // Both lists are filtered together to keep their indexes aligned. If the second of three
    // records is non-finite, assignments {0, 1, 2} become {0, 2}.
    for (std::size_t i = 0; i < timedEmbeddings.size(); ++i) {
        if (!exportIsFinite(timedEmbeddings[i])) continue;
        kept.push_back(timedEmbeddings[i]);
        keptAssignments.push_back(assignments[i]);
    }
    // With nothing dropped, which includes empty input, the original lists are passed on and no
    // warning is logged.
    if (kept.size() == timedEmbeddings.size()) return buildChunkEmbeddings(timedEmbeddings, assignments);
    logger.warning("Left " + std::to_string(timedEmbeddings.size() - kept.size()) +
                   " embedding(s) holding a non-finite value out of the chunk embeddings");
    return buildChunkEmbeddings(kept, keptAssignments);
}

}  // namespace coravox
