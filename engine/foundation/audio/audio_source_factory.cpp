/*
 * Decodes an audio file, resamples it to mono floats and stores them as raw bytes in a temporary
 * file, which is then mapped as a sample source. makeDiskBackedSource owns the sequence: open,
 * create the file, convert, close the writer, map. The conversion in streamConversion is a pull
 * loop, in which the converter asks an input block for audio and the loop stores what comes out.
 * Errors travel as exceptions to two outer handlers, which remove the temporary file and pass on
 * an AudioSourceError.
 */
#include "engine/foundation/audio/audio_source_factory.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <system_error>

#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/audio/audio_converter.h"
#include "engine/foundation/audio/finite_samples.h"
#include "engine/foundation/text/number_text.h"
#include "platform/audio/audio_file.h"
#include "platform/audio/pcm_converter.h"
#include "platform/audio/private_file_writer.h"
#include "platform/json/uuid.h"

namespace coravox {

using platform::PcmBuffer;

namespace {

constexpr std::uint32_t inputFrames = 16384;
constexpr std::uint32_t minimumOutputFrames = 1024;

// Rounds up so that a partial frame still gets a place: from 48000 to 16000 Hz, 16384 input frames
// give 5461.33, hence 5462. The input rate must be above zero.
std::uint32_t rawOutputFrames(double inputRate, double outputRate) {
    return static_cast<std::uint32_t>(std::ceil(outputRate * inputFrames / inputRate));
}

// Converts the whole file through the converter into the writer; returns the
// number of samples written.
std::int64_t streamConversion(platform::AudioFile& file, platform::PcmConverter& converter,
                              platform::PrivateFileWriter& writer) {
    // One buffer serves the whole run. Each block call refills it, so the pointer handed to the
    // converter shows its samples only until the next call.
    auto input = PcmBuffer::make(file.processingFormat(), inputFrames);
    if (!input) {
        throw AudioSourceError::processingFailed("Failed to allocate input buffer (" + std::to_string(inputFrames) +
                                                 " frames)");
    }
    const double inputRate = file.processingFormat().sampleRate();
    const double outputRate = converter.outputFormat().sampleRate();
    auto output = PcmBuffer::make(converter.outputFormat(), AudioSourceFactory::outputBufferFrames(inputRate, outputRate));
    if (!output) {
        throw AudioSourceError::processingFailed("Failed to allocate output buffer (" +
                                                 std::to_string(rawOutputFrames(inputRate, outputRate)) + " frames)");
    }

    // The end flag and the read error each have a mutex, which keeps them consistent should the
    // converter run the block on another thread.
    std::mutex endMutex;
    bool inputEnded = false;
    std::mutex errorMutex;
    std::exception_ptr readError;

    const platform::PcmConverter::InputBlock block = [&](std::uint32_t,
                                                        platform::ConverterInputStatus& status) -> const PcmBuffer* {
        {
            std::lock_guard lock(endMutex);
            // Once the end has been reported, later calls repeat it without touching the file,
            // also after a failed read.
            if (inputEnded) {
                status = platform::ConverterInputStatus::endOfStream;
                return nullptr;
            }
        }
        // A 40000-frame file is requested as 16384, 16384 and 7232 frames; the next call gets 0
        // and ends the input.
        const auto frames = static_cast<std::uint32_t>(
            std::min<std::int64_t>(inputFrames, file.length() - file.framePosition()));
        if (frames == 0) {
            input->setFrameLength(0);
        } else {
            try {
                file.read(*input, frames);
            } catch (...) {
                std::lock_guard lock(errorMutex);
                // The exception is parked instead of passing through the converter. The zero
                // length makes the block report the end of the stream, and the loop below raises
                // the error once convert returns.
                readError = std::current_exception();
                input->setFrameLength(0);
            }
        }
        // Tests what the buffer holds, not what was asked for, so the end of the file, a failed
        // read and a read that delivers nothing share the end-of-stream path.
        if (input->frameLength() > 0) {
            // A non-finite sample is silence before the filter spreads it.
            zeroNonFiniteSamples(*input);
            status = platform::ConverterInputStatus::haveData;
            return &*input;
        }
        std::lock_guard lock(endMutex);
        inputEnded = true;
        status = platform::ConverterInputStatus::endOfStream;
        return nullptr;
    };

    std::int64_t written = 0;
    platform::ConverterOutputStatus status;
    // The end is tested after the write, so frames that arrive together with endOfStream are still
    // stored.
    do {
        output->setFrameLength(0);
        std::exception_ptr error;
        status = converter.convert(*output, error, block);
        if (status == platform::ConverterOutputStatus::error) {
            throw AudioSourceError::processingFailed("Audio conversion failed: " + describeError(error));
        }
        {
            // Checked before the output is written: after a failed read the converter sees an
            // ordinary end of stream, and the shortened result would otherwise pass for a complete
            // file.
            std::lock_guard lock(errorMutex);
            if (readError) {
                throw AudioSourceError::processingFailed("Failed while reading audio: " + describeError(readError));
            }
        }
        if (output->frameLength() > 0) {
            const float* samples = output->floatChannelData(0);
            if (!samples) throw AudioSourceError::processingFailed("Missing channel data during conversion");
            zeroNonFiniteSamples(*output);  // a finite sample the filter pushed past the float range
            writer.write(std::as_bytes(std::span<const float>(samples, output->frameLength())));
            written += output->frameLength();
        }
    } while (status != platform::ConverterOutputStatus::endOfStream);
    return written;
}

// A failed build leaves no temporary file behind.
void removeQuietly(const std::optional<std::filesystem::path>& path) {
    if (!path) return;
    // The error_code overload keeps a failed removal from replacing the error being handled.
    std::error_code ignored;
    std::filesystem::remove(*path, ignored);
}

}  // namespace

// description_ is built from message_ because the parameter has been moved from by then. This
// relies on message_ being declared first in the class.
AudioSourceError::AudioSourceError(std::string message)
    : message_(std::move(message)), description_("Processing failed: " + message_) {}

AudioSourceError AudioSourceError::processingFailed(std::string message) { return AudioSourceError(std::move(message)); }

AudioSourceFactory::AudioSourceFactory() : logger_("AudioSourceFactory") {}

// The minimum takes effect for steep downsampling: 192000 to 8000 Hz needs only 683 frames, so
// 1024 are used.
std::uint32_t AudioSourceFactory::outputBufferFrames(double inputRate, double outputRate) {
    return std::max(rawOutputFrames(inputRate, outputRate), minimumOutputFrames);
}

AudioSourceFactory::DiskBackedResult AudioSourceFactory::makeDiskBackedSource(const std::filesystem::path& from,
                                                                              std::int64_t targetSampleRate) const {
    const auto started = std::chrono::steady_clock::now();
    std::optional<std::filesystem::path> tempPath;
    try {
        platform::AudioFile file = platform::AudioFile::openForReading(from);
        const auto targetFormat = AudioConverter::monoFloatFormat(static_cast<double>(targetSampleRate));
        if (!targetFormat) {
            throw AudioSourceError::processingFailed("Invalid target sample rate " + std::to_string(targetSampleRate));
        }

        const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                           ("coravox-streaming-" + platform::Uuid::random().uuidString() + ".raw");
        std::optional<platform::PrivateFileWriter> writer;
        try {
            writer.emplace(path);
        } catch (const std::system_error&) {
            throw AudioSourceError::processingFailed("Failed to create temporary audio buffer at " + path.string());
        }
        // Set only once the writer exists, so a failed creation leaves the handlers nothing to
        // remove, while later failures delete the file.
        tempPath = path;

        const platform::AudioFormat& inputFormat = file.processingFormat();
        auto converter = platform::PcmConverter::make(inputFormat, *targetFormat);
        if (!converter) {
            throw AudioSourceError::processingFailed("Unsupported audio format " + inputFormat.description() +
                                                     "; failed to create converter");
        }
        logger_.debug("Streaming conversion " + doubleText(inputFormat.sampleRate()) + "Hz\u00D7" +
                      std::to_string(inputFormat.channelCount()) + "ch \u2192 " +
                      doubleText(targetFormat->sampleRate()) + "Hz\u00D7" +
                      std::to_string(targetFormat->channelCount()) + "ch");

        std::int64_t written = 0;
        try {
            written = streamConversion(file, *converter, *writer);
        } catch (const std::exception& error) {
            // Logged here because the outer handler for AudioSourceError writes no log entry. The
            // bare throw keeps the exception's type, so that handler still recognises it.
            logger_.error(std::string("Streaming conversion failed before file mapping: ") + error.what());
            throw;
        }
        // The writer is finished before the file is measured and mapped, since the mapping has to
        // cover all samples.
        writer->synchronize();
        writer->close();

        std::error_code sizeError;
        // The size serves only the log, so failing to get it does not stop the build.
        const auto size = std::filesystem::file_size(path, sizeError);
        if (!sizeError) logger_.debug("Streaming audio temp file size=" + std::to_string(size) + " bytes");
        logger_.debug("Streaming audio total samples=" + std::to_string(written));

        DiskBackedAudioSampleSource source(platform::MappedFile::open(path), path);
        if (source.sampleCount() != written) {
            logger_.warning("Mapped sample count mismatch (reported=" + std::to_string(source.sampleCount()) +
                            ", tracked=" + std::to_string(written) + "); continuing");
        }
        const double loadDuration = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return DiskBackedResult{std::move(source), loadDuration};
    } catch (const AudioSourceError&) {
        // This handler has to precede the general one, which would also catch AudioSourceError and
        // wrap its text a second time. Unwinding has already destroyed the writer when the file is
        // removed.
        removeQuietly(tempPath);
        throw;
    } catch (const std::exception& error) {
        removeQuietly(tempPath);
        const std::string message = std::string("Streaming audio source creation failed: ") + error.what();
        logger_.error(message);
        throw AudioSourceError::processingFailed(message);
    }
}

}  // namespace coravox
