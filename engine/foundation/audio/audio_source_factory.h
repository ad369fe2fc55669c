#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>

#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/audio/audio_sample_source.h"

namespace coravox {

// The failure of building a sample source; what() is "Processing failed: "
// followed by the message.
class AudioSourceError : public std::exception {
public:
    static AudioSourceError processingFailed(std::string message);

    const std::string& message() const { return message_; }
    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    explicit AudioSourceError(std::string message);

    std::string message_;
    std::string description_;
};

// Builds disk-backed sample sources by converting an audio file chunk by
// chunk straight into a private temporary file, so that neither the decoded
// file nor the converted samples ever exist as one array.
class AudioSourceFactory {
public:
    struct DiskBackedResult {
        DiskBackedAudioSampleSource source;
        double loadDuration = 0;  // seconds
    };

    AudioSourceFactory();

    // Mono float samples at `targetSampleRate` (positive) in the temporary
    // file "coravox-streaming-<UUID>.raw" (mode 0600) of the temporary folder.
    // Every failure is AudioSourceError::processingFailed; the temporary file
    // is then removed. The caller calls cleanup() on the source when done.
    DiskBackedResult makeDiskBackedSource(const std::filesystem::path& from, std::int64_t targetSampleRate) const;

    // Frames of the conversion's output buffer: ceiling(output rate × 16 384
    // ÷ input rate), at least 1024.
    static std::uint32_t outputBufferFrames(double inputRate, double outputRate);

    const AppLogger& logger() const { return logger_; }

private:
    AppLogger logger_;
};

}  // namespace coravox
