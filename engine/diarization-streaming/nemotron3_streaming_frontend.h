#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/diarization-streaming/nemotron3_config.h"
#include "engine/foundation/audio/audio_mel_spectrogram.h"

namespace coravox {

// One chunk of mel frames for the Nemotron 3 model: `features` always holds chunkMelFrames ×
// melFeatures values, time-major, the first `length` frames valid (starting `leftOffset` frames
// before the core) and zeros after them; `rightOffset` frames of look-ahead are present.
struct Nemotron3FeatureChunk {
    std::vector<float> features;
    std::int64_t length = 0;
    std::int64_t leftOffset = 0;
    std::int64_t rightOffset = 0;
};

// The streaming mel front end: audio goes into `audio` (adding its count to `samplesReceived`),
// each mel frame is computed once as soon as its window is there, and a chunk is released when
// its core and its whole look-ahead exist, or at end of stream whatever remains. The frames of a
// finished stream equal the offline mel of the same samples frame for frame. Positions count
// from the last reset.
struct Nemotron3StreamingFrontend {
    explicit Nemotron3StreamingFrontend(const Nemotron3Config& config);

    Nemotron3Config config;
    // Pre-emphasis 0: the front end applies its own across computations.
    AudioMelSpectrogram mel;
    float preemph = 0.97f;
    std::vector<float> audio;  // audio[0] is stream sample `audioStart`
    std::int64_t audioStart = 0;
    std::int64_t samplesReceived = 0;
    std::vector<float> melCache;  // frame `melCacheStart` first, melFeatures values each
    std::int64_t melCacheStart = 0;
    std::int64_t melFramesComputed = 0;
    std::int64_t nextCoreMel = 0;

    // Empties the buffers (keeping their storage) and sets every position to 0.
    void reset();
    // The next chunk, after turning newly buffered audio into mel frames; none when no chunk is
    // ready (nothing changes then besides the new frames).
    std::optional<Nemotron3FeatureChunk> nextChunk(bool final);
    // Computes every mel frame whose window has arrived (at end of stream: every frame of the
    // stream, zeros after its end) and trims the audio to what the next frame needs.
    void computeNewMelFrames(bool final);

private:
    // The pre-emphasized windows of one computation, kept for its storage.
    std::vector<float> window_;
};

// The offline chunker: cuts the chunks of the streaming geometry from a whole recording's mel
// sequence. Used once per recording.
struct Nemotron3FeatureLoader {
    Nemotron3FeatureLoader(const Nemotron3Config& config, std::vector<float> featSeq, std::int64_t featLength,
                           std::int64_t featSeqLength);

    std::int64_t lcMel;
    std::int64_t rcMel;
    std::int64_t coreMel;
    std::int64_t melFeatures;
    std::int64_t capacityMel;
    std::vector<float> featSeq;  // time-major, melFeatures values per frame
    std::int64_t featLength;     // valid frames of featSeq
    std::int64_t featSeqLength;  // frames as the mel routine reported them

    // The next chunk; none once the sequence is used up.
    std::optional<Nemotron3FeatureChunk> next();

private:
    std::int64_t startFeat_ = 0;
};

}  // namespace coravox
