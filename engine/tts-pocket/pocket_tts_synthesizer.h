#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tts-pocket/pocket_tts_config.h"
#include "engine/tts-pocket/pocket_tts_frame_stream.h"
#include "engine/tts-pocket/pocket_tts_records.h"

namespace coravox {

class PocketTtsModelStore;
class PocketTtsSession;
struct PocketTtsVoiceData;

namespace PocketTtsSynthesizer {

class StreamingGenerator;

// The synthesis entries. The store is passed explicitly (generation runs on a thread of its own);
// a null store throws processingFailed("PocketTtsSynthesizer requires a model store context.")
// before anything else. No defaults: the caller passes temperature and token limit.

// One-shot synthesis with a voice the store knows by name.
SynthesisResult synthesize(const std::shared_ptr<PocketTtsModelStore>& store, std::string_view text,
                           std::string_view voice, float temperature, std::optional<std::uint64_t> seed, bool deEss,
                           std::int64_t maxTokensPerChunk, PocketTtsLanguage language);

// One-shot synthesis: every frame of the stream joined in order, optionally de-essed, then a
// peak-normalised WAV. `samples` stay unnormalised.
SynthesisResult synthesize(const std::shared_ptr<PocketTtsModelStore>& store, std::string_view text,
                           const PocketTtsVoiceData& voiceData, float temperature, std::optional<std::uint64_t> seed,
                           bool deEss, std::int64_t maxTokensPerChunk, PocketTtsLanguage language);

// Streaming synthesis with a voice the store knows by name.
FrameStream synthesizeStreaming(const std::shared_ptr<PocketTtsModelStore>& store, std::string_view text,
                                std::string_view voice, float temperature, std::optional<std::uint64_t> seed,
                                std::int64_t maxTokensPerChunk, PocketTtsLanguage language);

// Streaming synthesis: generation starts at once on its own thread; closing or dropping the
// stream stops it.
FrameStream synthesizeStreaming(const std::shared_ptr<PocketTtsModelStore>& store, std::string_view text,
                                const PocketTtsVoiceData& voiceData, float temperature,
                                std::optional<std::uint64_t> seed, std::int64_t maxTokensPerChunk,
                                PocketTtsLanguage language);

// A started session whose voice is conditioned once, with a chunk token limit of 512.
std::shared_ptr<PocketTtsSession> makeSession(const std::shared_ptr<PocketTtsModelStore>& store,
                                              const PocketTtsVoiceData& voiceData, float temperature,
                                              std::optional<std::uint64_t> seed, PocketTtsLanguage language);

// Runs the generator on a thread of its own into an unbounded stream, returned at once. The
// stream's close (or destruction) requests the stop; the thread is joined once it is done or the
// stream goes away, never from the thread itself.
FrameStream makeFrameStream(std::shared_ptr<StreamingGenerator> generator);

// The one-shot tail: every frame of the stream joined in order (an error of the stream ends the
// call), de-essed when asked for, then the WAV. `start` is when the synthesis began, for the log.
SynthesisResult collectSynthesis(FrameStream& stream, bool deEss, std::chrono::steady_clock::time_point start);

// The given seed, or 8 bytes from the system's secure random source.
std::uint64_t resolveSeed(std::optional<std::uint64_t> seed);

// In place, float32 throughout: a one-pole high-pass at 80 Hz (first sample unchanged), then,
// for 3 samples or more, a high shelf (about -1.5 dB at 6 kHz, -3 dB at 12 kHz). Fewer than 2
// samples are left alone.
void deEss(std::vector<float>& samples);

}  // namespace PocketTtsSynthesizer

}  // namespace coravox
