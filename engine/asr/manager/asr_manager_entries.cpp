// The transcription entries: buffers, files and sample arrays. One window's
// worth goes through the window pipeline; longer audio goes to the chunk
// processor, and long files by way of a memory-mapped temporary file.

#include <chrono>
#include <cmath>
#include <memory>

#include "engine/asr/manager/asr_manager.h"
#include "engine/asr/manager/asr_manager_loaded.h"
#include "engine/asr/windows/chunk_processor.h"
#include "engine/foundation/core/asr_constants.h"
#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/audio/audio_sample_source.h"
#include "engine/foundation/audio/audio_source_factory.h"
#include "engine/foundation/audio/finite_samples.h"
#include "platform/audio/audio_file.h"

namespace coravox {

namespace {

// The longest input that fits one model window, in samples: 240000 are decoded in one piece,
// 240001 go to the chunk processor.
constexpr std::int64_t kWindow = ASRConstants::maxModelSamples;
constexpr double kOverlapSeconds = 2.0;
constexpr std::int64_t kMelContextSamples = 1280;
constexpr std::int64_t kNoMelWarmupPrefixFrames = 0;

// Both long routes build their processor here, so audio is chunked with the same settings whether
// it sits in memory or on disk. The overlap is given in seconds, the mel context in samples.
ChunkProcessor makeProcessor(std::shared_ptr<const AudioSampleSource> source, std::int64_t totalSamples) {
    return ChunkProcessor(std::move(source), totalSamples, AppLogger(AppLogger::defaultSubsystem(), "ChunkProcessor"),
                          kOverlapSeconds, kMelContextSamples, kNoMelWarmupPrefixFrames);
}

}  // namespace

ASRResult AsrManager::transcribe(const platform::PcmBuffer& buffer, TdtDecoderState& decoderState,
                                 std::optional<Language> language, const std::stop_token& stop) {
    // Conversion comes first, so the length limits and the choice of route count converted
    // samples: 48000 frames at 48 kHz arrive as 16000.
    return transcribe(audioConverter_.resampleBuffer(buffer), decoderState, language, stop);
}

ASRResult AsrManager::transcribe(const std::filesystem::path& url, TdtDecoderState& decoderState,
                                 std::optional<Language> language, const std::stop_token& stop) {
    if (config_.streamingEnabled()) {
        const auto file = platform::AudioFile::openForReading(url);
        // The estimate needs only the file's length and rate, so the route is chosen before the
        // audio is converted.
        const auto estimate = estimatedConvertedLength(file.length(), file.processingFormat().sampleRate(),
                                                       static_cast<double>(config_.sampleRate()));
        // The reader refuses such rates; a file that slips through is refused
        // the same way rather than routed on a meaningless length.
        if (!estimate) {
            throw platform::AudioFileError("The audio file \"" + url.string() + "\" has no valid sample rate");
        }
        // Strictly greater: with a threshold of 480000, a 16 kHz file of 480000 frames is still
        // read whole and one of 480001 goes to disk.
        if (*estimate > static_cast<double>(config_.streamingThreshold())) {
            return transcribeDiskBacked(url, decoderState, language, stop);
        }
    }
    // A file under the threshold may still exceed one window; the sample overload then chunks it
    // from memory.
    return transcribe(audioConverter_.resampleAudioFile(url), decoderState, language, stop);
}

ASRResult AsrManager::transcribe(const std::vector<float>& samples, TdtDecoderState& decoderState,
                                 std::optional<Language> language, const std::stop_token& stop) {
    // Keep this the same comparison as in transcribeWithState, so that a progress session is
    // opened exactly when the audio is chunked.
    const bool long_ = static_cast<std::int64_t>(samples.size()) > kWindow;
    if (long_) progressEmitter_.ensureSession();
    try {
        auto result = transcribeWithState(samples, decoderState, language, stop);
        if (long_) progressEmitter_.finishSession();
        return result;
    } catch (...) {
        // The progress session is told of the failure before the rethrow hands the same exception
        // to the caller.
        if (long_) progressEmitter_.failSession(std::current_exception());
        throw;
    }
}

ASRResult AsrManager::transcribeWithState(const std::vector<float>& given, TdtDecoderState& decoderState,
                                          std::optional<Language> language, const std::stop_token& stop) {
    // Checked before the length, so a manager without models reports notInitialized even for input
    // that is too short.
    if (!isAvailable()) throw ASRError::notInitialized();
    // A non-finite sample is silence, not a NaN in the preprocessor's input.
    std::vector<float> mended;
    if (!allSamplesFinite(given)) {
        mended = given;
        zeroNonFiniteSamples(mended);
    }
    // An empty mended means that nothing was replaced, and the caller's vector is used without a
    // copy.
    const std::vector<float>& samples = mended.empty() ? given : mended;
    // Measured before padding: 4799 samples at 16 kHz are refused, although frame padding would
    // have raised them to 5120.
    if (static_cast<std::int64_t>(samples.size()) < ASRConstants::minimumRequiredSamples(config_.sampleRate())) {
        throw ASRError::invalidAudioData();
    }
    const auto start = std::chrono::steady_clock::now();
    // The decoder state is not handed on here, so long audio leaves the caller's state as it was.
    if (static_cast<std::int64_t>(samples.size()) > kWindow) return transcribeLongAudio(samples, language, start, stop);

    // Two lengths come out of this: the count rounded up to whole encoder frames, which is passed
    // on as valid, and the zero-filled window. 6401 samples give 7680 valid ones in a window of
    // 240000.
    auto [framed, length] = padToEncoderFrame(samples, true);
    const auto window = padAudioIfNeeded(std::move(framed), kWindow);
    auto [hypothesis, encoderLength] = executeMLInference(window, length, std::nullopt, decoderState, 0, true, 0,
                                                          language, std::nullopt, std::nullopt, stop);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // The unpadded count sets the reported duration, so padding does not lengthen it.
    return processTranscriptionResult(hypothesis.ySequence, hypothesis.timestamps, hypothesis.tokenConfidences,
                                      hypothesis.tokenDurations, encoderLength,
                                      static_cast<std::int64_t>(samples.size()), elapsed.count());
}

// weak_from_this needs a manager owned by a shared_ptr. Without one, or once the manager is gone,
// lock yields null and the report is dropped.
std::function<void(double)> AsrManager::weakProgressHandler() {
    // A chunk job must not keep the manager alive.
    return [manager = weak_from_this()](double fraction) {
        if (const auto strong = manager.lock()) strong->progressEmitter_.report(fraction);
    };
}

ASRResult AsrManager::transcribeLongAudio(const std::vector<float>& samples, std::optional<Language> language,
                                          std::chrono::steady_clock::time_point startTime,
                                          const std::stop_token& stop) {
    const auto total = static_cast<std::int64_t>(samples.size());
    const auto processor = makeProcessor(std::make_shared<ArrayAudioSampleSource>(samples), total);
    return processor.process(*this, startTime,
                             weakProgressHandler(),
                             language, stop);
}

// Callable without the routing above, hence its own availability and length checks. The decoder
// state is ignored.
ASRResult AsrManager::transcribeDiskBacked(const std::filesystem::path& url, TdtDecoderState& /*decoderState*/,
                                           std::optional<Language> language, const std::stop_token& stop) {
    // Comes before the file is touched, so a bad path on an unloaded manager still reports
    // notInitialized.
    if (!isAvailable()) throw ASRError::notInitialized();
    const auto startTime = std::chrono::steady_clock::now();
    auto source = AudioSourceFactory().makeDiskBackedSource(url, config_.sampleRate()).source;
    // The count of converted samples, which replaces the estimate used for routing.
    const std::int64_t n = source.sampleCount();
    if (n < ASRConstants::minimumRequiredSamples(config_.sampleRate())) {
        // This exit lies outside the try block below, so it has to remove the temporary file
        // itself.
        source.cleanup();
        throw ASRError::invalidAudioData();
    }
    // A direct call can bring one window or less; that still runs through the chunk processor, but
    // without a progress session.
    const bool long_ = n > kWindow;
    if (long_) progressEmitter_.ensureSession();
    try {
        const auto processor = makeProcessor(std::make_shared<DiskBackedAudioSampleSource>(source), n);
        auto result = processor.process(
            *this, startTime, weakProgressHandler(),
            language, stop);
        // Cleanup waits until process has returned, since the chunks are read from this source.
        source.cleanup();
        if (long_) progressEmitter_.finishSession();
        return result;
    } catch (...) {
        source.cleanup();
        if (long_) progressEmitter_.failSession(std::current_exception());
        throw;
    }
}

}  // namespace coravox
