#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "engine/asr-extra/sensevoice/sensevoice_models.h"
#include "engine/asr-extra/sensevoice/sensevoice_transcription.h"
#include "engine/foundation/core/engine_enums.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"
#include "platform/ml/multi_array.h"

namespace coravox {

// The best token of each of the first `frames` rows of [1, T, V] logits (float32 read in place,
// float16 widened once first), rows and columns taken through the array's strides; among equal
// maxima the lowest id. A V of 0 gives the blank (0). std::invalid_argument unless the logits
// have rank 3 and 0 ≤ frames ≤ T. Keeps no state.
std::vector<std::int64_t> argmaxPerFrame(const platform::ml::MultiArray& logits, std::int64_t frames);

// Transcribes a whole 16 kHz mono recording in one pass with SenseVoice Small: the preprocessor
// turns the scaled waveform into feature frames, the encoder takes them padded to a bucket with
// the language and text-normalisation ids and gives CTC logits, decoded greedily into text whose
// tags are split off.
//
// Safe from any thread: transcriptions run one at a time. The models and ids never change after
// creation; there is no state carried from one transcription to the next.
class SenseVoiceManager {
public:
    SenseVoiceManager(SenseVoiceModels models, std::int32_t language, std::int32_t textNorm);
    virtual ~SenseVoiceManager() = default;
    SenseVoiceManager(const SenseVoiceManager&) = delete;
    SenseVoiceManager& operator=(const SenseVoiceManager&) = delete;

    // The model set as SenseVoiceModels::downloadAndLoad gives it, with the default language (0)
    // and text normalisation (15). Errors of the hub and of loading pass on.
    static std::shared_ptr<SenseVoiceManager> load(SenseVoiceEncoderPrecision precision,
                                                   const ProgressHandler& progressHandler = {},
                                                   const ModelHub::TransferContext& context = {});

    // The file converted to 16 kHz mono first; the converter's errors pass on.
    virtual std::string transcribe(const std::filesystem::path& audioURL);
    // The text of transcribeDetailed.
    virtual std::string transcribe(std::span<const float> audio);
    // Samples already 16 kHz mono float (nominally −1 to 1); nothing resamples or checks them.
    // Model errors pass on; missing or malformed outputs are ASRError::processingFailed. More than
    // 1800 feature frames are cut to 1800 with a warning.
    virtual SenseVoiceTranscription transcribeDetailed(std::span<const float> audio);

    const SenseVoiceModels& models() const { return models_; }
    std::int32_t language() const { return language_; }
    std::int32_t textNorm() const { return textNorm_; }

private:
    const SenseVoiceModels models_;
    const std::int32_t language_;
    const std::int32_t textNorm_;
    std::mutex transcriptionMutex_;
};

}  // namespace coravox
