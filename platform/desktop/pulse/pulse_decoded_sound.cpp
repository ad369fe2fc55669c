/*
 * Reads an audio file block by block through AudioFile and turns its float channels into one
 * interleaved 16-bit buffer. The format is checked before any sample is read, and a read error at
 * any point discards what was decoded so far.
 */
#include "platform/desktop/pulse/pulse_decoded_sound.h"

#include <pulse/channelmap.h>

#include <algorithm>
#include <cmath>

#include "platform/audio/audio_file.h"

namespace platform {

std::optional<DecodedSound> decodeSound(const std::filesystem::path& file) {
    try {
        AudioFile audio = AudioFile::openForReading(file);
        const AudioFormat& format = audio.processingFormat();
        // Also makes the casts below lossless: the channel count fits in eight bits, and a rate
        // such as 22050.5, which would be cut to 22050, is refused.
        if (format.channelCount() > PA_CHANNELS_MAX || std::floor(format.sampleRate()) != format.sampleRate()) {
            return std::nullopt;
        }
        DecodedSound sound;
        sound.sampleRate = static_cast<std::uint32_t>(format.sampleRate());
        sound.channels = static_cast<std::uint8_t>(format.channelCount());
        constexpr std::uint32_t block = 4096;
        auto buffer = PcmBuffer::make(format, block);
        if (!buffer) {
            return std::nullopt;
        }
        while (true) {
            audio.read(*buffer, block);
            std::uint32_t frames = buffer->frameLength();
            // A read that yields no frames marks the end of the file.
            if (frames == 0) {
                break;
            }
            for (std::uint32_t frame = 0; frame < frames; ++frame) {
                for (std::uint32_t channel = 0; channel < sound.channels; ++channel) {
                    // Clamped first, as float audio may exceed full scale and would overflow 16
                    // bits: 1.5 becomes 32767, and -1.0 becomes -32767.
                    float x = std::clamp(buffer->floatChannelData(channel)[frame], -1.0f, 1.0f);
                    sound.samples.push_back(static_cast<std::int16_t>(std::lrint(x * 32767.0f)));
                }
            }
        }
        if (sound.samples.empty()) {
            return std::nullopt;
        }
        return sound;
    } catch (const AudioFileError&) {
        return std::nullopt;
    }
}

}  // namespace platform
