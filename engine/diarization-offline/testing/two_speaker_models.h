#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/diarization-offline/offline_diarizer_models.h"
#include "engine/diarization-offline/testing/synthetic_offline_models.h"

// Stand-ins for whole runs of the offline diarizer, with the real tensor names and shapes.
//   The two-speaker recording: 30 s at 16 kHz in six turns of 5 s, each a constant level: 0.1
//     for the first speaker, 0.2 for the second, starting with the first. The segmentation
//     stand-in of synthetic_offline_models.h reads them as local speakers 0 and 1.
//   Level FBANK: input "audio", float32 [1, 1, 160000]; output "fbank_features", float32
//     [1, 1, 80, 998]: bin 0 of frame t holds the sample at the frame's centre (160 t + 200)
//     times (-1)^t, the other bins 0. The alternation carries a speaker's level through the
//     pipeline's per-bin mean normalisation, which moves every frame of a bin by one value.
//   Two-voice embedding: inputs "fbank_features", float32 [1, 1, 80, 998], and "weights",
//     float32 [1, 589]; output "embedding", float32 [1, 256]: the level is the weighted mean of
//     |F[t + 1] - F[t]| / 2 over consecutive feature frames (a pair weighs the smaller weight of
//     its two frames; frame t takes the weight of segmentation frame (160 t + 200) / 270); below
//     0.15 the row of voice 1, else of voice 2 (SyntheticOfflineModel::voiceEmbedding), which are
//     orthogonal before and after the PLDA stand-in. Zero weights give a zero row.
//   Energy segmentation: input "audio", float32 [N, 1, 160000] (N 1 to 32); output "segments",
//     float32 [N, 589, 7]: class 1 (local speaker 0 alone) scores 0 where the frame's RMS is
//     above 0.05, else class 0 does; the other classes score -10. For tones and speech, whose
//     frame means are near zero.
// The PLDA stand-in is the one of synthetic_offline_models.h.
namespace coravox::offlinetest {

inline constexpr std::int64_t twoSpeakerTurnSamples = 5 * 16000;
inline constexpr int twoSpeakerTurns = 6;
inline constexpr float firstSpeakerLevel = 0.1f;
inline constexpr float secondSpeakerLevel = 0.2f;

// The 30 s recording described above.
std::vector<float> twoSpeakerRecording();

std::shared_ptr<testsupport::SyntheticModel> levelFbankModel();
std::shared_ptr<testsupport::SyntheticModel> twoVoiceEmbeddingModel();
std::shared_ptr<testsupport::SyntheticModel> energySegmentationModel();

// The four models of one run; each stand-in counts its predictions.
struct TwoSpeakerModels {
    std::shared_ptr<SyntheticOfflineModel> segmentation = SyntheticOfflineModel::segmentation();
    std::shared_ptr<testsupport::SyntheticModel> fbank = levelFbankModel();
    std::shared_ptr<testsupport::SyntheticModel> embedding = twoVoiceEmbeddingModel();
    std::shared_ptr<SyntheticOfflineModel> rho = SyntheticOfflineModel::pldaRho();

    // The bundle with a flat psi of 128 ones.
    OfflineDiarizerModels bundle() const;
};

}  // namespace coravox::offlinetest
