// Reading an hour-long 16-bit mono WAV file whole, as meeting recorders and phones write it (48 kHz)
// and as the models hear it (16 kHz): through AudioConverter::resampleAudioFile to 16 kHz mono
// float, and through CanaryManager::transcribe(path) with networks that cost nearly nothing. The
// file is written to a temp folder before the case and removed after it. Goals: a peak resident
// size of at most 1.5 GB at 48 kHz and 0.9 GB at 16 kHz, in no more time than before.
//
// Each case reads 345 MB (48 kHz) or 115 MB (16 kHz) of audio: run one case at a time, under a
// memory limit, e.g. `(ulimit -v 6000000; build/bench/audio_file_read_bench --benchmark_filter=...)`.
// The "fnv" line printed per case is a hash of the samples' bits, to compare builds by.
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/free_models.h"
#include "bench/peak_memory.h"
#include "engine/asr-extra/canary/canary_config.h"
#include "engine/asr-extra/canary/canary_manager.h"
#include "engine/asr-extra/canary/testing/scripted_canary_models.h"
#include "engine/foundation/audio/audio_converter.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kHourSeconds = 3600;

// An hour of something like speech: a voiced tone under a syllable-rate envelope, with a quiet
// pause every few seconds; written a second at a time, so the writer holds no hour of samples.
void writeHourWav(const std::filesystem::path& path, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) throw std::runtime_error(std::string("cannot write ") + path.string());
    std::vector<short> second(static_cast<std::size_t>(rate));
    std::uint32_t noise = 12345;
    for (int s = 0; s < kHourSeconds; ++s) {
        const bool pause = s % 7 == 6;
        for (int i = 0; i < rate; ++i) {
            const double t = s + static_cast<double>(i) / rate;
            const double envelope = pause ? 0.02 : 0.5 + 0.5 * std::sin(2 * M_PI * 4 * t);
            noise = noise * 1664525u + 1013904223u;
            const double hiss = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.02;
            const double voice = 0.3 * std::sin(2 * M_PI * 180 * t) + 0.1 * std::sin(2 * M_PI * 2300 * t);
            second[static_cast<std::size_t>(i)] = static_cast<short>(std::lround((envelope * voice + hiss) * 32767));
        }
        if (sf_write_short(file, second.data(), rate) != rate) {
            sf_close(file);
            throw std::runtime_error("short write");
        }
    }
    sf_close(file);
}

std::uint64_t fnv1a(const std::vector<float>& samples) {
    std::uint64_t hash = 1469598103934665603ull;
    for (const float sample : samples) {
        std::uint32_t bits;
        std::memcpy(&bits, &sample, sizeof bits);
        for (int b = 0; b < 4; ++b) {
            hash ^= (bits >> (8 * b)) & 0xffu;
            hash *= 1099511628211ull;
        }
    }
    return hash;
}

void BM_ResampleAudioFileHour(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const testsupport::TempDir temp;
    const auto path = temp.path() / "hour.wav";
    writeHourWav(path, rate);
    const coravox::AudioConverter converter;
    double peak = 0, resident = 0;
    std::size_t count = 0;
    std::uint64_t hash = 0;
    for (auto _ : state) {
        const benchmemory::PeakScope scope;
        const std::vector<float> samples = converter.resampleAudioFile(path);
        peak = scope.megabytes();
        resident = scope.residentMegabytes();
        count = samples.size();
        state.PauseTiming();
        hash = fnv1a(samples);
        state.ResumeTiming();
    }
    std::printf("resampleAudioFile %d Hz: %zu samples, fnv 0x%016llx\n", rate, count,
                static_cast<unsigned long long>(hash));
    state.counters["peakHeapMB"] = peak;
    state.counters["peakResidentMB"] = resident;
    state.counters["samples"] = static_cast<double>(count);
}
BENCHMARK(BM_ResampleAudioFileHour)->Arg(48000)->Arg(16000)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_CanaryTranscribeFileHour(benchmark::State& state) {
    using namespace coravox::canarytest;
    const int rate = static_cast<int>(state.range(0));
    const testsupport::TempDir temp;
    const auto path = temp.path() / "hour.wav";
    writeHourWav(path, rate);
    testsupport::writeFile(temp.path() / "vocab.json", R"({"3": "<|endoftext|>", "20": "\u2581w20"})");
    // The scripted preprocessor keeps every window it is given; its free copy keeps nothing.
    const ScriptedCanaryPreprocessor scripted;
    const auto preprocessor = benchsupport::freeCopyOf(*scripted.model(), [](const std::string& name, auto& array) {
        if (name == "processed_length") array.setValue(std::size_t{0}, 1501.0);
    });
    const ScriptedCanaryEncoder encoder;
    const ScriptedCanaryDecoder decoder;
    // Each window says one word, then ends.
    const ScriptedCanaryProjection projection([](const ProjectionCall& call) {
        const std::int64_t token = call.filled > 10 ? coravox::CanaryConfig::eosId : 20;
        return std::vector<std::pair<std::int64_t, float>>{{token, 10.0f}};
    });
    const std::vector<std::int32_t> prompt(coravox::CanaryConfig::promptEnTranscribePnc.begin(),
                                           coravox::CanaryConfig::promptEnTranscribePnc.end());
    coravox::CanaryManager manager({preprocessor, encoder.model(), decoder.model(), projection.model(),
                                    std::make_shared<const coravox::Tokenizer>(temp.path() / "vocab.json")},
                                   prompt);
    double peak = 0, resident = 0;
    std::size_t length = 0;
    for (auto _ : state) {
        const benchmemory::PeakScope scope;
        const std::string text = manager.transcribe(path);
        peak = scope.megabytes();
        resident = scope.residentMegabytes();
        length = text.size();
    }
    state.counters["peakHeapMB"] = peak;
    state.counters["peakResidentMB"] = resident;
    state.counters["textBytes"] = static_cast<double>(length);
}
BENCHMARK(BM_CanaryTranscribeFileHour)->Arg(48000)->Arg(16000)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
