#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"
#include "engine/streaming/vad/fsmn_vad_models.h"
#include "engine/streaming/vad/fsmn_vad_segments.h"

namespace coravox {

// Finds the speech in whole 16 kHz mono recordings with the FSMN networks: the recording is
// scored in windows of 488,320 samples (preprocessor, then the scorer on a zero-padded bucket of
// 512 to 3072 frames), and the per-frame silence scores go through the vote machine of
// FsmnVadDetection::segments.
//
// Safe from any thread: detections run one at a time. The models never change after creation,
// and nothing is carried from one detection to the next.
class FsmnVadManager {
public:
    explicit FsmnVadManager(FsmnVadModels models);
    virtual ~FsmnVadManager() = default;
    FsmnVadManager(const FsmnVadManager&) = delete;
    FsmnVadManager& operator=(const FsmnVadManager&) = delete;

    // A manager over FsmnVadModels::downloadAndLoad. Errors of the hub and of loading pass on.
    static std::shared_ptr<FsmnVadManager> load(const ProgressHandler& progressHandler = {},
                                                const ModelHub::TransferContext& context = {});

    // The file converted to 16 kHz mono first; the converter's errors pass on.
    virtual std::vector<FsmnVadSegment> detect(const std::filesystem::path& audioURL);
    // Samples already 16 kHz mono float. Model errors pass on; missing or malformed outputs are
    // ASRError::processingFailed, and no partial list is returned.
    virtual std::vector<FsmnVadSegment> detect(std::span<const float> audio);

    const FsmnVadModels& models() const { return models_; }

private:
    // One silence score per feature frame of the window's samples.
    std::vector<float> scoreWindow(std::span<const float> samples) const;

    const FsmnVadModels models_;
    std::mutex detectionMutex_;
};

}  // namespace coravox
