/*
 * Queues audio, converts it to normalised log-mel frames and cuts those into the windows the model
 * consumes. Samples wait in the audio queue until preprocessPendingAudio takes the whole chunks
 * and appends their frames to the mel queue, from which emitNextChunk loads one window, a mask
 * slice and a warm-up count into the shared input. Each queue starts with zeros as left context
 * and keeps the overlap between windows, so the result doesn't depend on how the audio was split.
 * Queues, running mean and mask position are one stream state, which snapshot, rollback and reset
 * handle together.
 */
#include "engine/diarization-streaming/lseend_feature_provider.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/foundation/audio/finite_samples.h"

namespace coravox {

namespace {

std::int64_t lseendQueueFloats(std::int64_t length, std::int64_t stride) { return length * stride; }


}  // namespace

// MARK: StreamingChunkQueue

StreamingChunkQueue::StreamingChunkQueue(std::int64_t chunkLength, std::int64_t leftContextLength,
                                         std::int64_t rightContextLength, std::int64_t stride_)
    : stride(stride_),
      contextFloats(lseendQueueFloats(leftContextLength + rightContextLength, stride_)),
      chunkFloats(lseendQueueFloats(chunkLength, stride_)),
      paddedChunkFloats(chunkFloats + contextFloats),
      leftContextFloats(lseendQueueFloats(leftContextLength, stride_)) {
    // Room for two full windows lets pops move head for a while before append has to compact or
    // grow.
    buffer.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, 2 * paddedChunkFloats)));
    buffer.assign(static_cast<std::size_t>(std::max<std::int64_t>(0, leftContextFloats)), 0.0f);
}

StreamingChunkQueue::StreamingChunkQueue(const StreamingChunkQueue& other)
    : stride(other.stride),
      contextFloats(other.contextFloats),
      chunkFloats(other.chunkFloats),
      paddedChunkFloats(other.paddedChunkFloats),
      leftContextFloats(other.leftContextFloats),
      head(other.head) {
    buffer.reserve(other.buffer.capacity());
    buffer.assign(other.buffer.begin(), other.buffer.end());
}

StreamingChunkQueue& StreamingChunkQueue::operator=(const StreamingChunkQueue& other) {
    if (this != &other) {
        StreamingChunkQueue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void StreamingChunkQueue::append(std::span<const float> values) {
    if (values.empty()) return;
    // Consumed floats are dropped only when the new ones wouldn't fit, which invalidates earlier
    // views; if the rest still doesn't fit, the insert reallocates. The values must not lie in
    // this same buffer.
    if (buffer.size() + values.size() > buffer.capacity() && head > 0) {
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(head));
        head = 0;
    }
    buffer.insert(buffer.end(), values.begin(), values.end());
}

std::int64_t StreamingChunkQueue::readyChunks() const {
    // A zero chunk length can never make a window.
    if (chunkFloats <= 0) return 0;
    // The context is shared by all windows, so it is subtracted once: with 24 floats, head 0,
    // context 6 and chunk 6, (24 − 6) / 6 gives 3 windows.
    const std::int64_t available = static_cast<std::int64_t>(buffer.size()) - head - contextFloats;
    return available <= 0 ? 0 : available / chunkFloats;
}

std::int64_t StreamingChunkQueue::unreadFloats() const { return static_cast<std::int64_t>(buffer.size()) - head; }

bool StreamingChunkQueue::isEmpty() const { return buffer.empty(); }

bool StreamingChunkQueue::hasChunk() const { return unreadFloats() >= paddedChunkFloats; }

std::optional<std::span<const float>> StreamingChunkQueue::popNextChunkView() {
    if (readyChunks() < 1) return std::nullopt;
    std::span<const float> window(buffer.data() + head, static_cast<std::size_t>(paddedChunkFloats));
    // Moving by the chunk alone leaves the context in place as the start of the next window; the
    // view stays valid because nothing is erased here.
    head += chunkFloats;
    return window;
}

std::optional<std::span<const float>> StreamingChunkQueue::popAllChunksView() {
    const std::int64_t k = readyChunks();
    if (k < 1) return std::nullopt;
    // Neighbouring windows overlap, so k of them span only k chunks plus one context, for example
    // 3 × 6 + 6 = 24 floats.
    std::span<const float> all(buffer.data() + head, static_cast<std::size_t>(k * chunkFloats + contextFloats));
    head += k * chunkFloats;
    return all;
}

std::optional<std::vector<float>> StreamingChunkQueue::popNextChunk() {
    auto view = popNextChunkView();
    if (!view) return std::nullopt;
    return std::vector<float>(view->begin(), view->end());
}

std::optional<std::vector<float>> StreamingChunkQueue::popAllChunks() {
    auto view = popAllChunksView();
    if (!view) return std::nullopt;
    return std::vector<float>(view->begin(), view->end());
}

void StreamingChunkQueue::reset() {
    head = 0;
    buffer.clear();
    buffer.insert(buffer.end(), static_cast<std::size_t>(std::max<std::int64_t>(0, leftContextFloats)), 0.0f);
}

// MARK: LSEENDFeatureProvider

namespace {

// The context adds up to nFFT − hop, so k chunks give exactly k times the frames of one. With nFFT
// 256, hop 80 and chunks of 1600, a window has 128 + 1600 + 48 = 1776 samples, and (1776 − 256) /
// 80 + 1 = 20 frames.
StreamingChunkQueue lseendAudioQueue(const LSEENDMetadata& m) {
    const std::int64_t nFFT = m.nFFT();
    return StreamingChunkQueue(m.hopLength * m.subsampling * m.chunkSize, nFFT / 2, nFFT / 2 - m.hopLength, 1);
}

// Lengths are in frames and the stride is the band count, so head moves by whole frames. With
// subsampling 2, chunkSize 10 and contextSize 3, a window has 3 + 20 + 2 = 25 frames.
StreamingChunkQueue lseendMelQueue(const LSEENDMetadata& m) {
    return StreamingChunkQueue(m.subsampling * m.chunkSize, m.contextSize, m.contextSize + 1 - m.subsampling,
                               m.nMels);
}

}  // namespace

LSEENDFeatureProvider::LSEENDFeatureProvider(const LSEENDMetadata& metadata, std::optional<Snapshot> restoringFrom)
    : melSpectrogram_(metadata.sampleRate, metadata.nMels, metadata.nFFT(), metadata.hopLength, metadata.winLength,
                      0.0f, 0, 1e-10f, AudioMelSpectrogram::LogFloorMode::clamped, true),
      converter_(static_cast<double>(metadata.sampleRate), false),
      flushSampleCount_((metadata.convDelay * metadata.subsampling + metadata.contextSize) * metadata.hopLength +
                        metadata.nFFT() / 2),
      chunkFrames_(metadata.chunkSize),
      nMels_(metadata.nMels) {
    // The mask is convDelay zeros followed by chunkSize ones; delay 2 and chunk 10 give 12
    // entries, which emitNextChunk slides over once.
    decoderMask_.assign(static_cast<std::size_t>(std::max<std::int64_t>(0, metadata.chunkSize + metadata.convDelay)),
                        1.0f);
    std::fill_n(decoderMask_.begin(),
                std::min<std::size_t>(decoderMask_.size(),
                                      static_cast<std::size_t>(std::max<std::int64_t>(0, metadata.convDelay))),
                0.0f);
    if (restoringFrom) {
        // Window sizes come with the restored queues, and cmnMean_ must hold nMels_ values, so the
        // snapshot has to come from a provider with matching metadata.
        melQueue_ = std::move(restoringFrom->melQueue);
        audioQueue_ = std::move(restoringFrom->audioQueue);
        cmnMean_ = std::move(restoringFrom->cmnMean);
        cmnCount_ = restoringFrom->cmnCount;
        decoderMaskEnd_ = restoringFrom->decoderMaskEnd;
        input_ = std::make_unique<LSEENDInput>(metadata, std::move(restoringFrom->state));
    } else {
        melQueue_ = lseendMelQueue(metadata);
        audioQueue_ = lseendAudioQueue(metadata);
        cmnMean_.assign(static_cast<std::size_t>(std::max<std::int64_t>(0, nMels_)), 0.0f);
        input_ = std::make_unique<LSEENDInput>(metadata, std::nullopt);
    }
}

LSEENDFeatureProvider::~LSEENDFeatureProvider() = default;

// Counts only what is already in the mel queue; whole chunks of audio still waiting don't show
// until they are converted.
std::int64_t LSEENDFeatureProvider::readyChunks() const {
    std::lock_guard guard(lock_);
    return melQueue_.readyChunks();
}

void LSEENDFeatureProvider::enqueueAudio(std::span<const float> samples, std::optional<double> sampleRate,
                                         bool eagerPreprocessing) {
    std::lock_guard guard(lock_);
    if (sampleRate) {
        const std::vector<float> resampled = converter_.resample(samples, *sampleRate);
        audioQueue_.append(resampled);
    } else {
        // The converter takes a non-finite sample as silence; so does audio that needs none.
        const FiniteSamples finite(samples);
        audioQueue_.append(finite.view());
    }
    // This runs even for empty samples, so an empty eager call converts chunks already waiting.
    if (eagerPreprocessing) preprocessPendingAudio();
}

std::int64_t LSEENDFeatureProvider::enqueueAudioFile(const std::filesystem::path& path) {
    const std::vector<float> samples = converter_.resampleAudioFile(path);
    std::lock_guard guard(lock_);
    audioQueue_.append(samples);
    preprocessPendingAudio();
    return static_cast<std::int64_t>(samples.size());
}

void LSEENDFeatureProvider::drainRightContextWithSilence(bool flush) {
    std::lock_guard guard(lock_);
    std::vector<float> silence(static_cast<std::size_t>(std::max<std::int64_t>(0, flushSampleCount_)), 0.0f);
    audioQueue_.append(silence);
    if (audioQueue_.chunkFloats > 0) {
        const std::int64_t unread = audioQueue_.unreadFloats() - audioQueue_.contextFloats;
        const std::int64_t r = std::max<std::int64_t>(0, unread);
        // The outer remainder turns a full chunk of padding into none when r is already a
        // multiple. On a fresh queue with 128 + 688 floats and context 176, r is 640 and the pad
        // 960, making one chunk of 1600.
        const std::int64_t pad = (audioQueue_.chunkFloats - r % audioQueue_.chunkFloats) % audioQueue_.chunkFloats;
        silence.assign(static_cast<std::size_t>(pad), 0.0f);
        audioQueue_.append(silence);
    }
    if (flush) preprocessPendingAudio();
}

LSEENDInput* LSEENDFeatureProvider::emitNextChunk() {
    std::lock_guard guard(lock_);
    preprocessPendingAudio();
    const auto window = melQueue_.popNextChunkView();
    if (!window) return nullptr;

    const std::int64_t maskCount = static_cast<std::int64_t>(decoderMask_.size());
    // The end moves one chunk per emit and then stays at the mask's size. With 10 frames and delay
    // 15, the size is 25: the ends are 10, 20, 25, the starts 0, 10, 15 and the warm-ups 10, 5, 0.
    const std::int64_t end = std::min(maskCount, decoderMaskEnd_ + chunkFrames_);
    decoderMaskEnd_ = end;
    const std::int64_t start = std::max<std::int64_t>(0, end - chunkFrames_);
    const std::int64_t warmup = std::min(chunkFrames_, maskCount - end);

    // The input checks both sizes (mask first) with the family's size error; the window is
    // already consumed then, as is the mask position.
    input_->loadInputs(*window, std::span<const float>(decoderMask_.data() + start,
                                                       static_cast<std::size_t>(end - start)),
                       warmup);
    return input_.get();
}

LSEENDFeatureProvider::Snapshot LSEENDFeatureProvider::takeSnapshot() {
    std::lock_guard guard(lock_);
    // The caches are copied explicitly, since predictions go on writing to the live ones in place.
    LSEENDState state = input_->state().copy();
    return Snapshot{std::move(state), melQueue_, audioQueue_, cmnMean_, cmnCount_, decoderMaskEnd_};
}

void LSEENDFeatureProvider::rollback(Snapshot snapshot, bool keepingState) {
    std::lock_guard guard(lock_);
    // With keepingState the caches stay as later predictions left them, while the stream still
    // goes back to the snapshot.
    if (!keepingState) input_->setState(std::move(snapshot.state));
    melQueue_ = std::move(snapshot.melQueue);
    audioQueue_ = std::move(snapshot.audioQueue);
    cmnMean_ = std::move(snapshot.cmnMean);
    cmnCount_ = snapshot.cmnCount;
    decoderMaskEnd_ = snapshot.decoderMaskEnd;
}

void LSEENDFeatureProvider::reset() {
    std::lock_guard guard(lock_);
    std::fill(cmnMean_.begin(), cmnMean_.end(), 0.0f);
    cmnCount_ = 0;
    decoderMaskEnd_ = 0;
    audioQueue_.reset();
    melQueue_.reset();
    input_->resetState();
}

std::vector<float> LSEENDFeatureProvider::cmnMean() const {
    std::lock_guard guard(lock_);
    return cmnMean_;
}

std::int64_t LSEENDFeatureProvider::cmnCount() const {
    std::lock_guard guard(lock_);
    return cmnCount_;
}

std::int64_t LSEENDFeatureProvider::decoderMaskEnd() const {
    std::lock_guard guard(lock_);
    return decoderMaskEnd_;
}

StreamingChunkQueue LSEENDFeatureProvider::audioQueue() const {
    std::lock_guard guard(lock_);
    return audioQueue_;
}

StreamingChunkQueue LSEENDFeatureProvider::melQueue() const {
    std::lock_guard guard(lock_);
    return melQueue_;
}

bool LSEENDFeatureProvider::isRightContextEmpty() const {
    std::lock_guard guard(lock_);
    return isRightContextEmpty_;
}

void LSEENDFeatureProvider::preprocessPendingAudio() {
    // The slice is a view into the audio buffer, and head has already passed it; no append may
    // come before the mel computation is done.
    const auto slice = audioQueue_.popAllChunksView();
    if (!slice) return;
    AudioMelSpectrogram::FlatResult result = melSpectrogram_.computeFlatTransposed(
        *slice, 0.0f, AudioMelSpectrogram::PaddingMode::prePadded, std::nullopt);
    const std::int64_t frames = result.melLength;
    if (frames <= 0 || nMels_ <= 0) return;
    const std::size_t values = static_cast<std::size_t>(frames * nMels_);
    // log10Scale is 1 / ln 10, so natural logs become base 10: the floor 1e-10 goes from about
    // −23.03 to −10. This comes before the mean, which is kept in base-10 units.
    for (std::size_t i = 0; i < values; ++i) result.mel[i] *= log10Scale;
    applyRunningCMN(result.mel.data(), frames);
    melQueue_.append(std::span<const float>(result.mel.data(), values));
}

void LSEENDFeatureProvider::applyRunningCMN(float* frames, std::int64_t frameCount) {
    const std::size_t bands = static_cast<std::size_t>(nMels_);
    float* mean = cmnMean_.data();
    for (std::int64_t t = 0; t < frameCount; ++t) {
        float* frame = frames + static_cast<std::size_t>(t) * bands;
        // Counting the frame first keeps the divisor at 1 or more. Band values −4 then −6 give
        // means −4 and −5, so the outputs are 0 and −1; each frame is normalised by itself and
        // earlier frames only.
        ++cmnCount_;
        const float weight = 1.0f / static_cast<float>(cmnCount_);
        for (std::size_t m = 0; m < bands; ++m) {
            mean[m] += (frame[m] - mean[m]) * weight;
            frame[m] -= mean[m];
        }
    }
}

}  // namespace coravox
