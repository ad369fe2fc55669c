/*
 * Collects incoming samples in a store of fixed size and cuts them into windows, which go to a
 * callback or are polled. A write lines its samples up with their time stamp, drops old audio if
 * room is short and appends; deliverChunks then takes windows through readChunkIfAvailable, the
 * route pollers use too. Under the lock, writeIndex_ counts the stored samples, bufferStartTime_
 * is the stream time of the first one and temporaryChunkSize_ is the length of the next window.
 */
#include "engine/foundation/audio/audio_stream.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>


namespace coravox {

namespace {

// The name of the sample store's reader-writer lock.
constexpr std::string_view kQueueLabel = "Coravox.AudioStream.queue";

// Nearest integer, halves away from zero.
std::int64_t nearest(double x) { return static_cast<std::int64_t>(std::llround(x)); }

// Lowers the calling thread's scheduling priority for the background kinds;
// raising it needs privileges, so the urgent kinds keep the default.
void applyPriority(TaskPriority priority) {
    int niceness = 0;
    switch (priority) {
    case TaskPriority::low:
    case TaskPriority::utility: niceness = 5; break;
    case TaskPriority::background: niceness = 10; break;
    default: break;
    }
    if (niceness == 0) return;
    // Linux keeps niceness per thread, so the thread id lowers this task alone and not the whole
    // process.
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    ::setpriority(PRIO_PROCESS, thread, niceness);
}

std::string errorText(AudioStreamError::Kind kind) {
    return "The operation couldn\u2019t be completed. (Coravox.AudioStreamError error " +
           std::to_string(static_cast<int>(kind)) + ".)";
}

}  // namespace

AudioStreamError::AudioStreamError(Kind kind) : kind_(kind), description_(errorText(kind)) {}

AudioStream::AudioStream(double chunkDuration, std::optional<double> chunkSkip, double streamStartTime,
                         AudioStreamChunkingStrategy chunkingStrategy, AudioStreamStartupStrategy startupStrategy,
                         double sampleRate, std::optional<double> bufferCapacitySeconds)
    : sampleRate_(sampleRate), chunkDuration_(chunkDuration), chunkSkip_(chunkSkip.value_or(chunkDuration)),
      chunkingStrategy_(chunkingStrategy), queueLabel_(kQueueLabel), converter_(sampleRate) {
    // With 1 s windows, a 0.25 s skip and 16000 Hz, the sizes are 16000 and 4000 and the default
    // capacity is 20000.
    chunkSize_ = nearest(chunkDuration_ * sampleRate_);
    skipSize_ = nearest(chunkSkip_ * sampleRate_);
    if (chunkSize_ < 1) throw AudioStreamError(AudioStreamError::Kind::invalidChunkDuration);
    // A skip of at least one sample makes each full-size window consume something; without that,
    // deliverChunks would not come to an end.
    if (skipSize_ < 1 || skipSize_ > chunkSize_) throw AudioStreamError(AudioStreamError::Kind::invalidChunkSkip);
    const std::int64_t capacity = nearest(bufferCapacitySeconds.value_or(chunkSkip_ + chunkDuration_) * sampleRate_);
    if (capacity < chunkSize_) throw AudioStreamError(AudioStreamError::Kind::bufferTooSmall);
    buffer_.assign(static_cast<std::size_t>(capacity), 0.0f);

    switch (startupStrategy) {
    case AudioStreamStartupStrategy::startSilent:
        // The zeroed store supplies the overlap: with sizes 16000 and 4000, 12000 zeros count as
        // written and the start moves back 0.75 s, so the first real sample still lies at
        // streamStartTime.
        writeIndex_ = chunkSize_ - skipSize_;
        temporaryChunkSize_ = chunkSize_;
        bufferStartTime_ = streamStartTime - (chunkDuration_ - chunkSkip_);
        break;
    case AudioStreamStartupStrategy::rampUpChunkSize:
        writeIndex_ = 0;
        temporaryChunkSize_ = skipSize_;
        bufferStartTime_ = streamStartTime;
        break;
    case AudioStreamStartupStrategy::waitForFullChunk:
        writeIndex_ = 0;
        temporaryChunkSize_ = chunkSize_;
        bufferStartTime_ = streamStartTime;
        break;
    }
}

void AudioStream::bind(Callback callback) {
    // Shared ownership lets deliverChunks keep a callback alive while it runs, even if it is
    // replaced meanwhile.
    auto shared = std::make_shared<const Callback>(std::move(callback));
    std::unique_lock lock(queue_);
    callback_ = std::move(shared);
}

void AudioStream::bind(TaskPriority priority, AsyncCallback callback) {
    bind(Callback([priority, callback = std::move(callback)](const std::vector<float>& chunk, double start) {
        // Detached: the task owns its copies and finishes on its own, even
        // after the stream has gone.
        std::thread([priority, callback, chunk, start]() mutable {
            applyPriority(priority);
            try {
                callback(std::move(chunk), start);
            } catch (...) {
                // An asynchronous callback has no one to report to.
            }
        }).detach();
    }));
}

void AudioStream::unbind() {
    std::unique_lock lock(queue_);
    // A delivery that has already copied the pointer still makes its call, so the callback may run
    // after this returns.
    callback_.reset();
}

bool AudioStream::hasNewChunk() const {
    std::shared_lock lock(queue_);
    return temporaryChunkSize_ <= writeIndex_;
}

// How much survives an overflow: a full store for fixed skip, just the next window for most
// recent. The caller holds the lock.
std::int64_t AudioStream::keepLimit() const {
    return chunkingStrategy_ == AudioStreamChunkingStrategy::useFixedSkip ? capacity() : temporaryChunkSize_;
}

void AudioStream::consume(std::int64_t n) {
    // n may exceed the stored samples when makeRoom also skips incoming ones. writeIndex_ then
    // turns negative for the moment, while the time still advances by all of n.
    if (n < writeIndex_) {
        std::copy(buffer_.begin() + n, buffer_.begin() + writeIndex_, buffer_.begin());
    }
    writeIndex_ -= n;
    bufferStartTime_ += static_cast<double>(n) / sampleRate_;
}

std::int64_t AudioStream::makeRoom(std::int64_t n, std::int64_t room, std::int64_t keep) {
    std::int64_t end = writeIndex_ + n;
    // With 12000 stored, n 30000, room 20000 and keep 16000, the end would be 42000. Consuming
    // 26000 puts writeIndex_ at -14000, so the last 16000 items are written from index 0.
    if (end > room) {
        consume(end - keep);
        end = keep;
    }
    if (end <= 0) {
        writeIndex_ = end;
        return 0;
    }
    if (writeIndex_ < 0) {
        const std::int64_t count = n + writeIndex_;
        writeIndex_ = 0;
        return count;
    }
    return n;
}

void AudioStream::write(std::span<const float> samples, std::optional<double> atTime) {
    if (samples.empty()) return;
    {
        std::unique_lock lock(queue_);
        const auto c = static_cast<std::int64_t>(samples.size());
        if (atTime) {
            const std::int64_t expected = nearest(bufferStartTime_ * sampleRate_) + writeIndex_ + c;
            const std::int64_t actual = nearest(sampleRate_ * *atTime);
            const std::int64_t gap = actual - expected;
            if (gap > 0) {
                // Both limits are reduced by c, leaving space for the samples that follow the
                // silence.
                const std::int64_t zeros = makeRoom(gap, capacity() - c, keepLimit() - c);
                if (zeros > 0) {
                    std::fill_n(buffer_.begin() + writeIndex_, zeros, 0.0f);
                    writeIndex_ += zeros;
                }
            } else if (gap < 0) {
                // With 8000 stored from time 0 at 16000 Hz, 1600 samples stamped 0.5 s should end
                // at 8000, not 9600, so the index steps back to 6400.
                writeIndex_ += gap;
                if (writeIndex_ < 0) {
                    // The samples begin before the store does, so its start time moves back to
                    // meet them.
                    bufferStartTime_ -= static_cast<double>(-writeIndex_) / sampleRate_;
                    writeIndex_ = 0;
                }
            }
        }
        const std::int64_t n = makeRoom(c, capacity(), keepLimit());
        if (n > 0) {
            std::copy(samples.end() - n, samples.end(), buffer_.begin() + writeIndex_);
            writeIndex_ += n;
        }
    }
    // Runs after the lock is released, because the mutex is not recursive and a callback may write
    // or read.
    deliverChunks();
}

void AudioStream::write(const platform::PcmBuffer& buffer, std::optional<double> atTime) {
    const std::vector<float> samples = converter_.resampleBuffer(buffer);
    write(std::span<const float>(samples), atTime);
}

void AudioStream::write(const platform::SampleBuffer& sampleBuffer, std::optional<double> atTime) {
    const std::vector<float> samples = converter_.resampleSampleBuffer(sampleBuffer);
    write(std::span<const float>(samples), atTime);
}

void AudioStream::deliverChunks() {
    while (true) {
        std::shared_ptr<const Callback> callback;
        {
            // Fetched anew for each window, so a bind or unbind made inside a callback applies
            // from the next one. Without a callback no window is taken, and pollers can still read
            // it.
            std::shared_lock lock(queue_);
            callback = callback_;
        }
        if (!callback) return;
        auto chunk = readChunkIfAvailable();
        if (!chunk) return;
        (*callback)(chunk->chunk, chunk->chunkStartTime);
    }
}

std::optional<AudioStream::Chunk> AudioStream::readChunkIfAvailable() {
    std::unique_lock lock(queue_);
    if (temporaryChunkSize_ > writeIndex_) return std::nullopt;
    Chunk result;
    if (chunkingStrategy_ == AudioStreamChunkingStrategy::useFixedSkip) {
        result.chunk.assign(buffer_.begin(), buffer_.begin() + temporaryChunkSize_);
        result.chunkStartTime = bufferStartTime_;
        // While windows are still growing nothing is consumed. With a skip of 3000 and a full size
        // of 8000, the lengths run 3000, 6000, 8000.
        if (temporaryChunkSize_ < chunkSize_) {
            temporaryChunkSize_ = std::min(temporaryChunkSize_ + skipSize_, chunkSize_);
        } else {
            consume(skipSize_);
        }
    } else {
        const std::int64_t start = writeIndex_ - temporaryChunkSize_;
        result.chunk.assign(buffer_.begin() + start, buffer_.begin() + writeIndex_);
        result.chunkStartTime = static_cast<double>(start) / sampleRate_ + bufferStartTime_;
        if (temporaryChunkSize_ < chunkSize_) {
            temporaryChunkSize_ = std::min(temporaryChunkSize_ + skipSize_, chunkSize_);
        } else {
            // Leaves just the overlap: with 20000 stored and sizes 16000 and 4000, the window
            // starts at 4000, then 8000 samples go and 12000 stay, so 4000 new ones complete the
            // next.
            consume(writeIndex_ - (chunkSize_ - skipSize_));
        }
    }
    return result;
}

}  // namespace coravox
