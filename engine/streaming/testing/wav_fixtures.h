#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// 16 kHz mono 16-bit WAV files for the file paths of the voice-activity detectors and the speech
// enhancer, made by the real tools a user's recordings would pass through: espeak-ng speaks,
// sox resamples, synthesises tones and silence, and joins the pieces. Lengths are exact sample
// counts, so a test knows where every burst lies. A tool that cannot run or fails throws
// std::runtime_error with its command line.
namespace coravox::streamingtest {

inline constexpr int kWavRate = 16000;

// One stretch of a joined file: a sine tone of `frequency` Hz for `samples` samples, or silence
// when the frequency is 0.
struct WavPiece {
    std::int64_t samples = 0;
    double frequency = 0;
};

// The pieces one after another in `folder / name`; returns that path.
std::filesystem::path joinedWav(const std::filesystem::path& folder, std::string_view name,
                                const std::vector<WavPiece>& pieces);
// `samples` samples of silence.
std::filesystem::path silenceWav(const std::filesystem::path& folder, std::string_view name, std::int64_t samples);
// espeak-ng's English voice saying `text`, resampled to 16 kHz, with the given silence (in
// samples) before and after it.
std::filesystem::path speechWav(const std::filesystem::path& folder, std::string_view name, std::string_view text,
                                std::int64_t leadingSilence = 0, std::int64_t trailingSilence = 0);
// `file` resampled by sox to `sampleRate` Hz, mono 16-bit, written to `target`; returns `target`.
std::filesystem::path resampledWav(const std::filesystem::path& file, const std::filesystem::path& target,
                                   int sampleRate);
// The file's frame count as sox reports it.
std::int64_t wavSampleCount(const std::filesystem::path& file);

}  // namespace coravox::streamingtest
