/*
 * Buffers incoming audio, cuts it into chunks of fixed size and returns the text of the tokens
 * decoded from them. appendAudio just stores samples, process also decodes the complete chunks,
 * and finish pads the rest with silence, decodes it and ends the utterance. Methods ending in
 * Locked expect mutex_ to be held by their caller. Decoded samples stay in the buffer for a while;
 * audioBufferOffset_ marks where the undecoded ones begin.
 */
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/core/asr_error.h"
#include "engine/multilingual/multilingual_rms_gate.h"
#include "engine/multilingual/streaming_nemotron_multilingual_asr_manager.h"
#include "platform/text/text.h"

namespace coravox {

namespace {

constexpr std::int64_t kStreamSamplesPerMelFrame = 160;
// Decoded samples are dropped in one go once this many chunks lie before the read position.
constexpr std::int64_t kStreamCompactAfterChunks = 16;

// Expects one whole grapheme, since it compares for equality: a mark with a combining character
// attached does not count.
bool endsInTerminalStreamMark(std::string_view character) {
    static constexpr std::string_view kMarks[] = {".", "!", "?", "\u3002", "\uFF01", "\uFF1F", "\u2026"};
    for (const std::string_view mark : kMarks) {
        if (character == mark) return true;
    }
    return false;
}

}  // namespace

// One complete decode path is enough, and the separate decoder and joint count only as a pair. The
// tokenizer is not part of this check, so chunks can be processed without it; finishLocked asks
// for it separately.
bool StreamingNemotronMultilingualAsrManager::readyLocked() const {
    const bool decodePath = decoderJoint_ || decoderJointNoEncProj_ || decoderJointArgmax_ || (decoder_ && joint_);
    return melExtractor_ && encoder_ && decodePath;
}

std::int64_t StreamingNemotronMultilingualAsrManager::chunkSamplesLocked() const {
    const std::int64_t frames = config_.chunkMelFrames;
    // A size of zero would never leave the chunk loop; one whose compaction mark overflows has no
    // meaning either. Both come only from a broken metadata file.
    if (frames <= 0 || frames > std::numeric_limits<std::int64_t>::max() /
                                    (kStreamSamplesPerMelFrame * kStreamCompactAfterChunks)) {
        throw std::out_of_range("Nemotron multilingual: chunk of " + std::to_string(frames) + " mel frames");
    }
    return frames * kStreamSamplesPerMelFrame;
}

void StreamingNemotronMultilingualAsrManager::processBufferedChunksLocked() {
    const std::int64_t chunkSamples = chunkSamplesLocked();
    const auto chunk = static_cast<std::size_t>(chunkSamples);
    while (static_cast<std::int64_t>(audioBuffer_.size()) - audioBufferOffset_ >= chunkSamples) {
        const std::span<const float> buffered(audioBuffer_);
        const auto offset = static_cast<std::size_t>(audioBufferOffset_);
        std::optional<std::span<const float>> next;
        // Look-ahead is passed only when a second complete chunk is buffered. With chunks of 16000
        // and 40000 samples waiting, the first call gets a next chunk, the second gets none, and
        // 8000 samples stay behind.
        if (buffered.size() - offset >= 2 * chunk) next = buffered.subspan(offset + chunk, chunk);
        // Both spans point into audioBuffer_, so the call must not resize it. The offset moves on
        // after the call returns; if it throws, the same chunk is still next in line.
        processChunkLocked(buffered.subspan(offset, chunk), next);
        audioBufferOffset_ += chunkSamples;
        // First true after 17 chunks. Erasing rarely avoids shifting the remaining samples after
        // each chunk.
        if (audioBufferOffset_ > kStreamCompactAfterChunks * chunkSamples) {
            audioBuffer_.erase(audioBuffer_.begin(), audioBuffer_.begin() + static_cast<std::ptrdiff_t>(audioBufferOffset_));
            audioBufferOffset_ = 0;
        }
    }
}

void StreamingNemotronMultilingualAsrManager::appendAudio(const platform::PcmBuffer& buffer) {
    // Converted outside the lock: the conversion touches no state of ours. It takes non-finite
    // samples as silence.
    const std::vector<float> samples = audioConverter_.resampleBuffer(buffer);
    std::lock_guard lock(mutex_);
    audioBuffer_.insert(audioBuffer_.end(), samples.begin(), samples.end());
}

std::string StreamingNemotronMultilingualAsrManager::process(const platform::PcmBuffer& buffer) {
    const std::vector<float> samples = audioConverter_.resampleBuffer(buffer);
    return process(std::span<const float>(samples));
}

std::string StreamingNemotronMultilingualAsrManager::process(std::span<const float> samples) {
    std::lock_guard lock(mutex_);
    if (!readyLocked()) throw ASRError::notInitialized();
    // Called for its exception alone: a bad chunk size is reported before the samples enter the
    // buffer.
    chunkSamplesLocked();
    appendFiniteSamples(audioBuffer_, samples);
    processBufferedChunksLocked();
    // The text comes from getPartialTranscript or finish, so the result here is empty even when
    // chunks were decoded.
    return {};
}

std::string StreamingNemotronMultilingualAsrManager::finish() {
    std::lock_guard lock(mutex_);
    return finishLocked();
}

std::string StreamingNemotronMultilingualAsrManager::finishLocked() {
    if (!readyLocked() || !tokenizer_) throw ASRError::notInitialized();
    const std::int64_t chunkSamples = chunkSamplesLocked();

    // Audio handed over with appendAudio alone may hold several chunks: every one is speech the
    // caller expects in the text, so the complete ones go through the chunk loop first.
    processBufferedChunksLocked();
    const std::int64_t remaining = static_cast<std::int64_t>(audioBuffer_.size()) - audioBufferOffset_;
    // Less than one chunk is left here. With chunks of 16000, a rest of 4000 gets 12000 zeros,
    // while an empty rest adds no silent chunk.
    if (remaining > 0) {
        audioBuffer_.resize(static_cast<std::size_t>(audioBufferOffset_ + chunkSamples), 0.0f);
        processChunkLocked(std::span<const float>(audioBuffer_).subspan(static_cast<std::size_t>(audioBufferOffset_),
                                                                        static_cast<std::size_t>(chunkSamples)),
                           std::nullopt);
    }
    // Everything buffered is decoded now; the next utterance starts on an empty buffer.
    audioBuffer_.clear();
    audioBufferOffset_ = 0;
    flushBlankSpanLocked();

    NemotronMultilingualDecoded decoded = tokenizer_->decode(accumulatedTokenIds_);
    // The first language found is kept, including one that getPartialTranscript stored earlier;
    // this method does not clear it.
    if (!firstDetectedLanguage_) firstDetectedLanguage_ = decoded.detectedLanguage;
    // The lastFinish values must be taken before the lists are cleared, as finishWithTokenTimings
    // reads them afterwards.
    lastFinishTokenCount_ = static_cast<std::int64_t>(accumulatedTokenIds_.size());
    lastFinishDetectedLanguage_ = firstDetectedLanguage_;
    lastFinishProcessedChunks_ = processedChunks_;
    lastFinishTokenTimings_ = accumulatedTokenTimings_;
    accumulatedTokenIds_.clear();
    accumulatedTokenTimings_.clear();
    if (vocabularyBias_) vocabularyBias_->reset();

    if (appendTerminalPunctuation_) return applyTerminalPunctuation(decoded.text, lastFinishDetectedLanguage_);
    return std::move(decoded.text);
}

StreamingNemotronMultilingualAsrManager::TimedTranscript StreamingNemotronMultilingualAsrManager::finishWithTokenTimings() {
    // One lock spans both steps, so another finish cannot replace the timings between them.
    std::lock_guard lock(mutex_);
    std::string text = finishLocked();
    return TimedTranscript{std::move(text), lastFinishTokenTimings_};
}

std::string StreamingNemotronMultilingualAsrManager::getPartialTranscript() {
    std::lock_guard lock(mutex_);
    if (!tokenizer_) return {};
    NemotronMultilingualDecoded decoded = tokenizer_->decode(accumulatedTokenIds_);
    if (!firstDetectedLanguage_) firstDetectedLanguage_ = decoded.detectedLanguage;
    return std::move(decoded.text);
}

// Covers the current utterance; after a finish the list is empty.
std::vector<TokenTiming> StreamingNemotronMultilingualAsrManager::getTokenTimings() const {
    std::lock_guard lock(mutex_);
    return accumulatedTokenTimings_;
}

std::string StreamingNemotronMultilingualAsrManager::applyTerminalPunctuation(
    std::string_view text, const std::optional<std::string>& language) {
    const std::string trimmed = platform::text::wellFormedUtf8(platform::text::trimmingWhitespaceAndNewlines(text));
    if (trimmed.empty()) return std::string(text);
    const std::string first = platform::text::firstGrapheme(trimmed);
    // Cuts by the original grapheme's byte length, because uppercasing may change it. " hello "
    // becomes "Hello.".
    std::string result = platform::text::uppercased(first) + trimmed.substr(first.size());
    if (endsInTerminalStreamMark(platform::text::lastGrapheme(trimmed))) return result;
    // Matches by prefix, so "zh-CN" gets the ideographic full stop; an unknown language gets a
    // plain one.
    const bool cjk = language && (language->starts_with("zh") || language->starts_with("ja"));
    result += cjk ? "\u3002" : ".";
    return result;
}

}  // namespace coravox
