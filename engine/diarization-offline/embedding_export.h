#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/diarization/clustering/offline_diarizer_records.h"
#include "engine/diarization/online/diarization_result.h"
#include "engine/foundation/system/app_logger.h"

namespace coravox {

// One record of the embedding export: a timed embedding and its cluster. The frame weights
// are not exported.
struct ExportPayload {
    std::int64_t chunkIndex = 0;
    std::int64_t speakerIndex = 0;
    std::int64_t startFrame = 0;
    // Inclusive.
    std::int64_t endFrame = 0;
    double startTime = 0;
    double endTime = 0;
    std::vector<float> embedding256;
    std::vector<double> rho128;
    // -1 when the embedding received no assignment.
    std::int64_t cluster = -1;

    friend bool operator==(const ExportPayload&, const ExportPayload&) = default;
};

// Keyed by the field names; every key is required when read (nlohmann::json exceptions).
// Writing a non-finite number is OfflineDiarizationError::exportFailed: JSON has none.
void to_json(nlohmann::json& json, const ExportPayload& payload);
void from_json(const nlohmann::json& json, ExportPayload& payload);

// One payload per timed embedding, in order; cluster i is assignments[i], or -1 past its end.
std::vector<ExportPayload> exportPayloads(const std::vector<TimedEmbedding>& timedEmbeddings,
                                          const std::vector<std::int64_t>& assignments);

// The compact JSON array of the payloads, members in field order. A NaN or infinite value is
// OfflineDiarizationError::exportFailed.
std::string encodeEmbeddingExport(const std::vector<ExportPayload>& payloads);

// Writes the export to `path` (relative to the current directory when relative), replacing
// any file there. The file is replaced atomically, so a failed run never leaves a half-written
// export behind. A record holding a NaN or infinite value is left out with one warning giving
// their count; the rest is written. platform::FileError when it cannot be written. Logs
// "Exported N embeddings to PATH" (N the records written) on success.
void exportEmbeddings(const std::vector<TimedEmbedding>& timedEmbeddings, const std::vector<std::int64_t>& assignments,
                      const std::string& path, const AppLogger& logger);

// The chunk embeddings of the result, labelled "S" + (cluster + 1); empty, with a warning,
// when the two lists differ in length. A record holding a NaN or infinite value is left out, as
// from the export, with one warning giving their count. Never fails.
std::vector<ChunkEmbedding> buildPublicChunkEmbeddings(const std::vector<TimedEmbedding>& timedEmbeddings,
                                                       const std::vector<std::int64_t>& assignments,
                                                       const AppLogger& logger);

}  // namespace coravox
