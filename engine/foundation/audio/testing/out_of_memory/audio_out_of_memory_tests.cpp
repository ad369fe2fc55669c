// Reading a file whose audio does not fit in the memory left ends in the converter's error, never
// in a signal. Each case runs in a forked child that may take only a little more memory than it
// already holds: an address-space limit, or, under the address sanitizer (whose shadow memory and
// allocator such a limit breaks, and whose operator new ends the program rather than throw), a
// budget that this program's own operator new draws on. A test program of its own, so that no
// other test runs with that operator new.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <malloc.h>
#include <sndfile.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/asr-extra/canary/canary_config.h"
#include "engine/asr-extra/canary/canary_manager.h"
#include "engine/asr-extra/canary/testing/scripted_canary_models.h"
#include "engine/asr-extra/paraformer/paraformer_manager.h"
#include "engine/asr-extra/paraformer/testing/paraformer_synthetic_models.h"
#include "engine/asr-extra/sensevoice/sensevoice_manager.h"
#include "engine/asr-extra/sensevoice/testing/sensevoice_scripted_models.h"
#include "engine/diarization-offline/campplus_embedder.h"
#include "engine/diarization-offline/testing/synthetic_campplus_models.h"
#include "engine/foundation/audio/audio_converter.h"
#include "platform/audio/audio_file.h"
#include "platform/audio/testing/test_audio.h"
#include "tests/support/temp_dir.h"

#if defined(__SANITIZE_ADDRESS__)
#define VELMAR_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMAR_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef VELMAR_ADDRESS_SANITIZER
namespace {
// Bytes that operator new may still hand out; unlimited until a child sets it.
std::atomic<long long> budgetLeft{-1};

void* budgetedAllocate(std::size_t size) {
    if (budgetLeft.load() >= 0 && budgetLeft.load() < static_cast<long long>(size)) return nullptr;
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p != nullptr && budgetLeft.load() >= 0) budgetLeft -= static_cast<long long>(malloc_usable_size(p));
    return p;
}

void budgetedRelease(void* p) {
    if (p != nullptr && budgetLeft.load() >= 0) budgetLeft += static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
}  // namespace

void* operator new(std::size_t size) {
    if (void* p = budgetedAllocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = budgetedAllocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return budgetedAllocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return budgetedAllocate(size); }
void operator delete(void* p) noexcept { budgetedRelease(p); }
void operator delete[](void* p) noexcept { budgetedRelease(p); }
void operator delete(void* p, std::size_t) noexcept { budgetedRelease(p); }
void operator delete[](void* p, std::size_t) noexcept { budgetedRelease(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { budgetedRelease(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { budgetedRelease(p); }
#endif

namespace coravox {
namespace {

namespace fs = std::filesystem;

// What a child may take beyond what it holds: room for the reader and the resampler, not for
// four minutes of 16 kHz float samples (15 MB).
constexpr std::size_t kHeadroomBytes = 12u << 20;

// How a read ended in the child; or the limit could not be set.
enum Outcome : int { finished = 0, outOfMemory = 1, otherError = 2, setupFailed = 3, fileError = 4 };

// The child's address space in bytes, from /proc/self/status; 0 when unreadable.
std::size_t addressSpaceBytes() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 0;
    char line[256];
    unsigned long long kilobytes = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "VmSize: %llu kB", &kilobytes) == 1) break;
    }
    std::fclose(status);
    return static_cast<std::size_t>(kilobytes) * 1024;
}

void limitMemory(std::size_t headroom) {
#ifdef VELMAR_ADDRESS_SANITIZER
    budgetLeft = static_cast<long long>(headroom);
#else
    // What the heap holds free is taken without new address space: hand the top back first,
    // and count the rest against the headroom.
    malloc_trim(0);
    const std::size_t heapFree = mallinfo2().fordblks;
    const std::size_t now = addressSpaceBytes();
    if (now == 0) _exit(setupFailed);
    if (heapFree >= headroom / 2) _exit(setupFailed);
    const rlim_t bytes = now + headroom - heapFree;
    const rlimit limit{bytes, bytes};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(setupFailed);
#endif
}


// Runs `readFile` in a child that may take `headroom` more bytes; the exit status tells how it
// ended, a signal that it crashed.
std::string underLimit(const std::function<void()>& readFile, std::size_t headroom = kHeadroomBytes) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        limitMemory(headroom);
        int outcome = finished;
        try {
            readFile();
        } catch (const AudioConverterError& error) {
            outcome = error.kind() == AudioConverterError::Kind::failedToCreateBuffer ? outOfMemory : otherError;
            if (outcome == otherError) std::fprintf(stderr, "%s\n", error.what());
        } catch (const platform::AudioFileError&) {
            outcome = fileError;  // the file reader could not get its own memory
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
            outcome = otherError;
        }
        _exit(outcome);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return "no child";
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    switch (WEXITSTATUS(status)) {
    case finished: return "read";
    case outOfMemory: return "out of memory";
    case otherError: return "another error";
    case setupFailed: return "no limit set";
    case fileError: return "the file's error";
    default: return "exit " + std::to_string(WEXITSTATUS(status));
    }
}

std::vector<float> minutesOfTone(int rate, double minutes) {
    return platform::testaudio::tone(220, rate, static_cast<std::size_t>(rate * 60 * minutes), 0.3f);
}

// Writes the file in a child of its own, so that the samples it is made from leave no free
// heap behind in this process for a later child to read into without touching its limit.
fs::path writtenApart(const fs::path& path, const std::function<void()>& write) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        try {
            write();
        } catch (...) {
            _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("cannot write " + path.string());
    }
    return path;
}

class AudioOutOfMemoryTest : public ::testing::Test {
protected:
    // A tone in every channel, the second channel unlike the first.
    fs::path audioFile(const char* name, int format, int rate, int channels, double minutes, bool streamed = false) {
        const fs::path path = temp_.path() / name;
        return writtenApart(path, [&] {
            const std::vector<float> tone = minutesOfTone(rate, minutes);
            std::vector<float> interleaved;
            interleaved.reserve(tone.size() * static_cast<std::size_t>(channels));
            for (const float sample : tone) {
                for (int c = 0; c < channels; ++c) interleaved.push_back(c == 0 ? sample : -0.5f * sample);
            }
            if (streamed) {
                platform::testaudio::writeStreamedAudioFile(path, format, rate, channels, interleaved);
            } else {
                platform::testaudio::writeAudioFile(path, format, rate, channels, interleaved);
            }
        });
    }
    fs::path wav(const char* name, int rate, double minutes) {
        return audioFile(name, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 1, minutes);
    }
    // Written as a recorder writing to a pipe does: no length in the header, so nothing can be
    // reserved ahead and the samples grow as they are read.
    fs::path streamedFlac(const char* name, int rate, double minutes) {
        return audioFile(name, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, rate, 1, minutes, true);
    }

    testsupport::TempDir temp_;
};

TEST_F(AudioOutOfMemoryTest, AFileThatDoesNotFitIsTheConvertersErrorNotASignal) {
    const struct {
        const char* name;
        fs::path file;
        const char* outcome;
    } rows[] = {
        {"8 kHz WAV, 4 min, resampled", wav("8k.wav", 8000, 4), "out of memory"},
        {"16 kHz WAV, 4 min, at the target rate", wav("16k.wav", 16000, 4), "out of memory"},
        {"8 kHz FLAC without a length, 4 min, resampled", streamedFlac("8k.flac", 8000, 4), "out of memory"},
        {"16 kHz FLAC without a length, 4 min", streamedFlac("16k.flac", 16000, 4), "out of memory"},
        // The limit leaves room for reading: what fits is read.
        {"8 kHz WAV, 10 s, resampled", wav("short.wav", 8000, 10.0 / 60), "read"},
        {"8 kHz FLAC without a length, 10 s, resampled", streamedFlac("short.flac", 8000, 10.0 / 60), "read"},
        {"44.1 kHz stereo WAV, 4 min", audioFile("44k.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 4), "out of memory"},
        {"48 kHz stereo float WAV, 4 min", audioFile("48k.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, 4),
         "out of memory"},
        {"44.1 kHz stereo FLAC without a length, 4 min",
         audioFile("44k.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 4, true), "out of memory"},
        {"22.05 kHz float WAV, 4 min", audioFile("22k.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, 1, 4),
         "out of memory"},
        {"44.1 kHz stereo WAV, 10 s", audioFile("44k-short.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 10.0 / 60),
         "read"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(underLimit([&] {
                      const std::vector<float> samples = AudioConverter().resampleAudioFile(row.file);
                      if (samples.size() != 160000) throw std::runtime_error("read " + std::to_string(samples.size()));
                  }),
                  row.outcome);
    }
}

TEST_F(AudioOutOfMemoryTest, MemoryRunningOutAnywhereInTheReadIsAnErrorNotASignal) {
    // However little is left, the read ends in the converter's error, or in the file's when
    // the reader cannot even open it: the resampler, which does not check its own allocations,
    // is never called without room to work in.
    const fs::path files[] = {audioFile("44k.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 4),
                              streamedFlac("48k.flac", 48000, 4)};
    for (const fs::path& file : files) {
        for (std::size_t headroom = 128u << 10; headroom <= kHeadroomBytes; headroom += headroom / 4) {
            SCOPED_TRACE(file.filename().string() + ", " + std::to_string(headroom >> 10) + " KB left");
            const std::string outcome = underLimit([&] { AudioConverter().resampleAudioFile(file); }, headroom);
            EXPECT_TRUE(outcome == "out of memory" || outcome == "the file's error") << outcome;
        }
    }
}

TEST_F(AudioOutOfMemoryTest, CanaryPassesTheConvertersErrorOn) {
    using namespace canarytest;
    testsupport::writeFile(temp_.path() / "vocab.json", R"({"3": "<|endoftext|>", "20": "\u2581w20"})");
    const ScriptedCanaryPreprocessor preprocessor;
    const ScriptedCanaryEncoder encoder;
    const ScriptedCanaryDecoder decoder;
    const ScriptedCanaryProjection projection([](const ProjectionCall& call) {
        return std::vector<std::pair<std::int64_t, float>>{{call.filled > 10 ? CanaryConfig::eosId : 20, 10.0f}};
    });
    CanaryManager manager({preprocessor.model(), encoder.model(), decoder.model(), projection.model(),
                           std::make_shared<const Tokenizer>(temp_.path() / "vocab.json")},
                          std::vector<std::int32_t>(CanaryConfig::promptEnTranscribePnc.begin(),
                                                    CanaryConfig::promptEnTranscribePnc.end()));
    const fs::path large = wav("8k.wav", 8000, 4);
    const fs::path small = wav("short.wav", 8000, 10.0 / 60);
    EXPECT_EQ(underLimit([&] { manager.transcribe(large); }), "out of memory");
    const fs::path stereo = audioFile("44k.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 4);
    EXPECT_EQ(underLimit([&] { manager.transcribe(stereo); }), "out of memory");
    EXPECT_EQ(underLimit([&] {
                  if (manager.transcribe(small) != "w20") throw std::runtime_error("a wrong transcript");
              }),
              "read");
}

TEST_F(AudioOutOfMemoryTest, OtherFileEntriesPassTheConvertersErrorOn) {
    const sensevoicetest::ScriptedSenseVoicePreprocessor preprocessor;
    sensevoicetest::ScriptedEncoderOptions options;
    options.script = [](const sensevoicetest::EncoderCall& call) {
        return sensevoicetest::rowsForIds(std::vector<std::int64_t>(static_cast<std::size_t>(call.bucket + 4), 0), 2);
    };
    const sensevoicetest::ScriptedSenseVoiceEncoder encoder(std::move(options));
    SenseVoiceManager senseVoice(SenseVoiceModels{preprocessor.model(), encoder.model(), {{0, "<blank>"}, {1, "\u2581hi"}}},
                                 3, 14);
    const paraformertest::SyntheticParaformer nets;
    ParaformerManager paraformer(ParaformerModels{nets.preprocessor, nets.encoder, nets.cifAlphas, nets.decoder,
                                                  {{0, "<blank>"}, {1, "<s>"}, {2, "</s>"}, {3, "\u2581hello"}}});
    const campplustest::CampScriptedPreprocessor campPreprocessor;
    const campplustest::CampScriptedEmbedding embedding;
    CampPlusEmbedder campPlus(CampPlusModels{campPreprocessor.model(), embedding.model()});
    const fs::path stereo = audioFile("44k.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 4);
    const fs::path streamed = audioFile("48k.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2, 4, true);
    const fs::path small = audioFile("short.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 10.0 / 60);
    const struct {
        const char* name;
        std::function<void(const fs::path&)> read;
    } entries[] = {
        {"SenseVoice", [&](const fs::path& file) { senseVoice.transcribe(file); }},
        {"Paraformer", [&](const fs::path& file) { paraformer.transcribe(file); }},
        {"Paraformer with timestamps", [&](const fs::path& file) { paraformer.transcribeWithTimestamps(file); }},
        {"CAM++", [&](const fs::path& file) {
             if (campPlus.embed(file).empty()) throw std::runtime_error("no embedding");
         }},
    };
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(underLimit([&] { entry.read(stereo); }), "out of memory");
        EXPECT_EQ(underLimit([&] { entry.read(streamed); }), "out of memory");
        EXPECT_EQ(underLimit([&] { entry.read(small); }), "read");
    }
}

}  // namespace
}  // namespace coravox
