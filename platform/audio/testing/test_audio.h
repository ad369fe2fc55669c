#pragma once

// Test audio made on the spot: tones, noise, multichannel files and streams
// that end early. For tests only.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::testaudio {

// A sine of `frequency` hertz, `frames` samples long.
inline std::vector<float> tone(double frequency, double sampleRate, std::size_t frames, float amplitude = 0.5f,
                               double phase = 0.0) {
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        out[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * frequency * static_cast<double>(i) / sampleRate + phase));
    }
    return out;
}

// Uniform noise in [-amplitude, amplitude), the same for the same seed.
inline std::vector<float> noise(std::size_t frames, float amplitude = 0.5f, unsigned seed = 7) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> distribution(-amplitude, amplitude);
    std::vector<float> out(frames);
    for (float& x : out) x = distribution(generator);
    return out;
}

// Channels side by side, frame by frame.
inline std::vector<float> interleave(const std::vector<std::vector<float>>& channels) {
    const std::size_t frames = channels.empty() ? 0 : channels[0].size();
    std::vector<float> out(frames * channels.size());
    for (std::size_t f = 0; f < frames; ++f) {
        for (std::size_t c = 0; c < channels.size(); ++c) out[f * channels.size() + c] = channels[c][f];
    }
    return out;
}

// Writes interleaved float samples as a file of `format` (for example
// SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
// SF_FORMAT_OGG | SF_FORMAT_VORBIS).
inline void writeAudioFile(const std::filesystem::path& path, int format, int sampleRate, int channels,
                           const std::vector<float>& interleaved) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) throw std::runtime_error(std::string("cannot write test audio: ") + sf_strerror(nullptr));
    sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
    sf_close(file);
}

// Bytes as a file.
inline void writeBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Like writeAudioFile, but as a recorder writing to a pipe does: bytes once
// sent cannot be changed, so the encoder's closing rewrite of the header is
// lost and the header leaves the length open.
inline void writeStreamedAudioFile(const std::filesystem::path& path, int format, int sampleRate, int channels,
                                   const std::vector<float>& interleaved) {
    struct Stream {
        std::vector<unsigned char> sent;
        sf_count_t position = 0;
        sf_count_t end() const { return static_cast<sf_count_t>(sent.size()); }
    } stream;
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* user) -> sf_count_t { return static_cast<Stream*>(user)->end(); };
    io.seek = [](sf_count_t offset, int whence, void* user) -> sf_count_t {
        auto& s = *static_cast<Stream*>(user);
        const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s.position : s.end();
        return s.position = base + offset;
    };
    io.read = [](void*, sf_count_t, void*) -> sf_count_t { return 0; };
    io.write = [](const void* data, sf_count_t size, void* user) -> sf_count_t {
        auto& s = *static_cast<Stream*>(user);
        if (s.position == s.end()) {
            const auto* bytes = static_cast<const unsigned char*>(data);
            s.sent.insert(s.sent.end(), bytes, bytes + size);
        }
        s.position += size;
        return size;
    };
    io.tell = [](void* user) -> sf_count_t { return static_cast<Stream*>(user)->position; };
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &stream);
    if (!file) throw std::runtime_error(std::string("cannot stream test audio: ") + sf_strerror(nullptr));
    sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
    sf_close(file);
    writeBytes(path, stream.sent);
}

// A 42-byte FLAC of 16-bit samples: the stream marker and a STREAMINFO
// block that declares `declaredFrames` (36 bits), followed by no audio.
inline std::vector<unsigned char> flacHeader(std::uint32_t sampleRate, std::uint8_t channels,
                                             std::uint64_t declaredFrames) {
    std::vector<unsigned char> h = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34};  // last block, STREAMINFO, 34 bytes
    std::vector<unsigned char> info(34, 0);
    info[0] = 0x10;  // minimum and maximum block size 4096
    info[2] = 0x10;
    const unsigned bits = 16 - 1;
    info[10] = static_cast<unsigned char>(sampleRate >> 12);
    info[11] = static_cast<unsigned char>(sampleRate >> 4);
    info[12] = static_cast<unsigned char>(((sampleRate & 0xF) << 4) | ((channels - 1u) << 1) | (bits >> 4));
    info[13] = static_cast<unsigned char>(((bits & 0xF) << 4) | ((declaredFrames >> 32) & 0xF));
    for (int i = 0; i < 4; ++i) info[14 + i] = static_cast<unsigned char>(declaredFrames >> (8 * (3 - i)));
    h.insert(h.end(), info.begin(), info.end());
    return h;
}

// The 44-byte header of a 16-bit PCM WAV that declares `declaredFrames`.
inline std::vector<unsigned char> wavHeader(std::uint32_t sampleRate, std::uint16_t channels,
                                            std::uint32_t declaredFrames) {
    std::vector<unsigned char> h(44);
    auto u32 = [&](std::size_t at, std::uint32_t v) { for (int i = 0; i < 4; ++i) h[at + i] = (v >> (8 * i)) & 0xFF; };
    auto u16 = [&](std::size_t at, std::uint16_t v) { h[at] = v & 0xFF; h[at + 1] = v >> 8; };
    const std::uint32_t data = declaredFrames * channels * 2;
    std::memcpy(h.data(), "RIFF", 4);
    u32(4, data + 36);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    u32(16, 16);
    u16(20, 1);
    u16(22, channels);
    u32(24, sampleRate);
    u32(28, sampleRate * channels * 2);
    u16(32, static_cast<std::uint16_t>(channels * 2));
    u16(34, 16);
    std::memcpy(h.data() + 36, "data", 4);
    u32(40, data);
    return h;
}

// A named pipe that serves a WAV declaring `declaredFrames` frames but
// delivering only `deliveredFrames` (a constant sample value) before the
// writer hangs up: a stream cut off in the middle. Join the writer after the
// reader is done.
class TruncatedWavPipe {
public:
    TruncatedWavPipe(std::filesystem::path path, std::uint32_t sampleRate, std::uint16_t channels,
                     std::uint32_t declaredFrames, std::uint32_t deliveredFrames, std::int16_t value = 8192)
        : path_(std::move(path)) {
        if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("cannot make a pipe");
        writer_ = std::thread([=, this] {
            // A reader that hangs up early makes writes fail instead of
            // killing the process.
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            const int fd = ::open(path_.c_str(), O_WRONLY);
            if (fd < 0) return;
            const auto header = wavHeader(sampleRate, channels, declaredFrames);
            writeAll(fd, header.data(), header.size());
            const std::vector<std::int16_t> samples(static_cast<std::size_t>(deliveredFrames) * channels, value);
            writeAll(fd, samples.data(), samples.size() * sizeof(std::int16_t));
            ::close(fd);
        });
    }
    ~TruncatedWavPipe() {
        if (writer_.joinable()) {
            // Unblock a writer whose reader never came.
            const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
            writer_.join();
        }
        std::filesystem::remove(path_);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    static void writeAll(int fd, const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        while (size > 0) {
            const ssize_t n = ::write(fd, p, size);
            if (n <= 0) return;
            p += n;
            size -= static_cast<std::size_t>(n);
        }
    }

    std::filesystem::path path_;
    std::thread writer_;
};

// Root-mean-square level.
inline double rms(const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    to = std::min(to, x.size());
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

// Magnitude of the signal's component at `frequency` (a single-bin DFT over
// the range), normalised so that a sine of amplitude A gives about A.
inline double toneLevel(const std::vector<float>& x, double frequency, double sampleRate, std::size_t from = 0,
                        std::size_t to = SIZE_MAX) {
    to = std::min(to, x.size());
    double re = 0, im = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double angle = 2.0 * M_PI * frequency * static_cast<double>(i) / sampleRate;
        re += x[i] * std::cos(angle);
        im -= x[i] * std::sin(angle);
    }
    const double n = static_cast<double>(to - from);
    return n > 0 ? 2.0 * std::sqrt(re * re + im * im) / n : 0.0;
}

}  // namespace platform::testaudio
