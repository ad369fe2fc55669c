/*
 * Cuts audio or ready-made mel features into chunks of one fixed size, each a core with left and
 * right context frames and zeros after them. The streaming class works in two stages: nextChunk
 * first turns buffered samples into mel frames, then cuts a chunk from the mel cache once enough
 * frames exist. Its counters are absolute positions in the stream, while audioStart and
 * melCacheStart give the position of the first element still buffered, so both buffers can be
 * trimmed at the front. The loader applies the same cutting to a complete feature sequence. Both
 * advance by core frames only, so contexts overlap between neighbouring chunks.
 */
#include "engine/diarization-streaming/nemotron3_streaming_frontend.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>

#include "platform/dsp/vector_math.h"

namespace coravox {

namespace {

constexpr std::int64_t kNemotron3MelBands = 128;
constexpr float kNemotron3LogFloor = 5.9604645e-8f;  // 2^-24

// Frames [from, from + length) of a time-major list whose first frame is `firstFrame`, then
// zeros up to `capacity` frames.
Nemotron3FeatureChunk cutNemotron3Chunk(const std::vector<float>& frames, std::int64_t firstFrame, std::int64_t from,
                                        std::int64_t length, std::int64_t features, std::int64_t capacity) {
    Nemotron3FeatureChunk chunk;
    chunk.features.assign(static_cast<std::size_t>(std::max<std::int64_t>(capacity, 0) * features), 0.0f);
    // A chunk never holds more than its capacity, and never reads past the frames there are.
    const std::int64_t available = static_cast<std::int64_t>(frames.size()) / std::max<std::int64_t>(features, 1);
    const std::int64_t begin = from - firstFrame;
    // With 10 frames in the list, begin 7, length 5 and capacity 8, three frames are copied and
    // the other five stay zero. A begin past the list's end makes the difference negative, which
    // clamps to nothing copied.
    const std::int64_t copied = std::clamp<std::int64_t>(std::min(length, available - begin), 0, capacity);
    if (begin >= 0 && copied > 0) {
        const auto first = frames.begin() + static_cast<std::ptrdiff_t>(begin * features);
        std::copy(first, first + static_cast<std::ptrdiff_t>(copied * features), chunk.features.begin());
    }
    return chunk;
}

}  // namespace

Nemotron3StreamingFrontend::Nemotron3StreamingFrontend(const Nemotron3Config& config)
    : config(config),
      mel(16000, kNemotron3MelBands, 512, 160, 400, 0.0f, 0, kNemotron3LogFloor,
          AudioMelSpectrogram::LogFloorMode::additive, false) {}

// Buffers and counters must go back together, because the counters say which stream position each
// buffer starts at. window_ can stay, as computeNewMelFrames refills it before use.
void Nemotron3StreamingFrontend::reset() {
    audio.clear();
    melCache.clear();
    audioStart = 0;
    samplesReceived = 0;
    melCacheStart = 0;
    melFramesComputed = 0;
    nextCoreMel = 0;
}

void Nemotron3StreamingFrontend::computeNewMelFrames(bool final) {
    const std::int64_t hop = mel.hopLength();
    const std::int64_t half = mel.nFFT() / 2;
    const std::int64_t win = mel.winLength();
    const std::int64_t n = samplesReceived;
    const std::int64_t c = melFramesComputed;

    std::int64_t total = 0;
    // Frame t is centred on sample t * hop. Midstream it must wait for half a transform of samples
    // after its centre; at the end zeros stand in for them, so more frames come out. With hop 160,
    // half 256 and win 400, 1000 samples give 5 frames midstream and 7 at the end.
    if (final) {
        if (n <= 0) return;
        total = (n + 2 * half - win) / hop + 1;
    } else {
        total = n < half ? 0 : (n - half) / hop + 1;
    }
    if (total <= c) return;

    // One window spans all new frames, from half before the first centre to half after the last.
    // For c = 0 it starts at -256, and whatever lies before the stream or after its last sample
    // keeps the zeros assigned here.
    const std::int64_t start = c * hop - half;
    const std::int64_t end = (total - 1) * hop + half;
    window_.assign(static_cast<std::size_t>(end - start), 0.0f);

    // Only samples that are really buffered are read, whatever the counters say.
    const std::int64_t buffered = audioStart + static_cast<std::int64_t>(audio.size());
    const std::int64_t copyFrom = std::max({start, std::int64_t{0}, audioStart});
    const std::int64_t copyTo = std::min({end, n, buffered});
    if (copyFrom < copyTo) {
        const float* x = audio.data() + (copyFrom - audioStart);
        float* y = window_.data() + (copyFrom - start);
        // The stream's first sample follows a 0.
        const float previous = copyFrom > audioStart ? x[-1] : 0.0f;
        platform::vec::subtractScaled(x, &previous, preemph, y, 1);
        // From the second sample on, each predecessor is in the buffer itself. A single copied
        // sample leaves a count of zero.
        platform::vec::subtractScaled(x + 1, x, preemph, y + 1, static_cast<std::size_t>(copyTo - copyFrom - 1));
    }

    const std::int64_t newFrames = total - c;
    const AudioMelSpectrogram::FlatResult frames =
        mel.computeFlatTransposed(window_, 0.0f, AudioMelSpectrogram::PaddingMode::prePadded, newFrames);
    const std::size_t values = static_cast<std::size_t>(newFrames * config.melFeatures);
    melCache.insert(melCache.end(), frames.mel.begin(),
                    frames.mel.begin() + static_cast<std::ptrdiff_t>(std::min(values, frames.mel.size())));
    // A mel extractor with fewer bands than the model reads would leave the cache short.
    melCache.resize(static_cast<std::size_t>(melFramesComputed - melCacheStart + newFrames) *
                        static_cast<std::size_t>(config.melFeatures),
                    0.0f);
    melFramesComputed = total;

    // One sample before the next frame's window stays, for its pre-emphasis.
    const std::int64_t keep = std::min(std::max<std::int64_t>(0, total * hop - half - 1), n);
    if (audioStart < keep) {
        const std::int64_t drop = std::min(keep - audioStart, static_cast<std::int64_t>(audio.size()));
        audio.erase(audio.begin(), audio.begin() + static_cast<std::ptrdiff_t>(drop));
        audioStart = keep;
    }
}

// With final set, repeated calls drain the remaining frames, one core at a time, until nothing is
// returned.
std::optional<Nemotron3FeatureChunk> Nemotron3StreamingFrontend::nextChunk(bool final) {
    computeNewMelFrames(final);
    const std::int64_t s = config.subsamplingFactor;
    const std::int64_t lcMel = config.chunkLeftContext * s;
    // A core of no frames would never move on.
    const std::int64_t coreMel = std::max<std::int64_t>(config.chunkLen * s, 1);
    const std::int64_t rcMel = config.chunkRightContext * s;
    const std::int64_t c = melFramesComputed;
    const std::int64_t next = nextCoreMel;

    // Midstream a chunk waits for its whole core and right context; at the end one frame beyond
    // the last core is enough.
    const bool ready = final ? c > next : c >= next + coreMel + rcMel;
    if (!ready) return std::nullopt;

    const std::int64_t leftOffset = std::min(next, lcMel);
    const std::int64_t coreEnd = std::min(next + coreMel, c);
    const std::int64_t rightOffset = std::min(c - coreEnd, rcMel);
    const std::int64_t from = next - leftOffset;
    const std::int64_t length = coreEnd + rightOffset - from;

    Nemotron3FeatureChunk chunk =
        cutNemotron3Chunk(melCache, melCacheStart, from, length, config.melFeatures, config.chunkMelFrames());
    chunk.length = length;
    chunk.leftOffset = leftOffset;
    chunk.rightOffset = rightOffset;
    nextCoreMel = coreEnd;

    // The next chunk's left context stays.
    const std::int64_t drop = std::min(coreEnd - lcMel - melCacheStart, melFramesComputed - melCacheStart);
    if (drop > 0) {
        melCache.erase(melCache.begin(), melCache.begin() + static_cast<std::ptrdiff_t>(drop * config.melFeatures));
        melCacheStart += drop;
    }
    return chunk;
}

Nemotron3FeatureLoader::Nemotron3FeatureLoader(const Nemotron3Config& config, std::vector<float> featSeq,
                                               std::int64_t featLength, std::int64_t featSeqLength)
    : lcMel(config.chunkLeftContext * config.subsamplingFactor),
      rcMel(config.chunkRightContext * config.subsamplingFactor),
      coreMel(config.chunkLen * config.subsamplingFactor),
      melFeatures(config.melFeatures),
      capacityMel(config.chunkMelFrames()),
      featSeq(std::move(featSeq)),
      featLength(featLength),
      featSeqLength(featSeqLength) {}

std::optional<Nemotron3FeatureChunk> Nemotron3FeatureLoader::next() {
    if (startFeat_ >= featLength) return std::nullopt;
    const std::int64_t leftOffset = std::min(startFeat_, lcMel);
    // A core of no frames would never move on.
    const std::int64_t end = std::min(startFeat_ + std::max<std::int64_t>(coreMel, 1), featLength);
    const std::int64_t rightOffset = std::min(featLength - end, rcMel);
    const std::int64_t from = startFeat_ - leftOffset;
    const std::int64_t to = end + rightOffset;

    Nemotron3FeatureChunk chunk = cutNemotron3Chunk(featSeq, 0, from, to - from, melFeatures, capacityMel);
    // Counts only frames below featSeqLength, while the offsets and the end of iteration follow
    // featLength. For a chunk covering frames 56 to 176 and a featSeqLength of 100, the length is
    // 44; a chunk starting past that point gets 0.
    chunk.length = std::max<std::int64_t>(0, std::min(to - from, featSeqLength - startFeat_ + leftOffset));
    chunk.leftOffset = leftOffset;
    chunk.rightOffset = rightOffset;
    startFeat_ = end;
    return chunk;
}

}  // namespace coravox
