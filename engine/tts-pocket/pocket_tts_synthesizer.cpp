/*
 * Turns text and a voice into a stream of audio frames, or into one finished WAV, over one of two
 * routes picked by the store's placement. For `aneState` the work goes to a session from
 * makeStateSession; otherwise constants, models and keys are read from the store and moved into a
 * StreamingGenerator or an IO session. The one-shot calls build on the streaming ones: they drain
 * a stream, then filter and encode the joined samples. Whatever is derived from the constants or
 * keys has to be computed before they are moved on.
 */
#include "engine/tts-pocket/pocket_tts_synthesizer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "engine/foundation/audio/audio_wav.h"
#include "engine/foundation/ml/sampling_temperature.h"
#include "engine/tts-pocket/pocket_tts_constants_bundle.h"
#include "engine/tts-pocket/pocket_tts_generation_step.h"
#include "engine/tts-pocket/pocket_tts_kv_cache.h"
#include "engine/tts-pocket/pocket_tts_latent_sampling.h"
#include "engine/tts-pocket/pocket_tts_model_keys.h"
#include "engine/tts-pocket/pocket_tts_model_store.h"
#include "engine/tts-pocket/pocket_tts_session.h"
#include "engine/tts-pocket/pocket_tts_state_session_factory.h"
#include "engine/tts-pocket/pocket_tts_streaming_generator.h"
#include "engine/tts-pocket/pocket_tts_text_chunking.h"
#include "platform/crypto/secure_random.h"

namespace coravox::PocketTtsSynthesizer {

namespace {

using PocketDriverModel = std::shared_ptr<platform::ml::Model>;

// The returned reference borrows from the caller's shared_ptr, so it is valid only while that
// pointer keeps the store alive.
const PocketTtsModelStore& pocketDriverStore(const std::shared_ptr<PocketTtsModelStore>& store) {
    if (!store) throw PocketTTSError::processingFailed("PocketTtsSynthesizer requires a model store context.");
    return *store;
}

std::string pocketDriverSeconds(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    return text;
}

// What both generation paths read from the store, in the order they read it.
struct PocketDriverModels {
    PocketDriverModel condStep;
    // Refers to the same model as condStep when useCondPrefill is false; the flag, not this
    // pointer, tells whether there is a prefill model.
    PocketDriverModel prefill;
    bool useCondPrefill = false;
    PocketDriverModel flowlmStep;
    PocketDriverModel flowDecoder;
    PocketDriverModel mimiDecoder;
    PocketTtsLayerKeys condKeys;
    std::optional<PocketTtsLayerKeys> prefillKeys;
    PocketTtsLayerKeys flowlmKeys;
    PocketTtsMimiKeys mimiKeys;
    std::filesystem::path repoDir;
};

PocketDriverModels pocketDriverReadModels(const PocketTtsModelStore& store) {
    PocketDriverModels models{};
    models.condStep = store.condStep();
    const bool hasPrefill = store.hasCondPrefill();
    models.flowlmStep = store.flowlmStep();
    models.flowDecoder = store.flowDecoder();
    models.mimiDecoder = store.mimiDecoder();
    models.condKeys = store.condStepLayerKeys();
    models.prefillKeys = store.condPrefillLayerKeys();
    // Both the keys and the model are needed: with hasCondPrefill() true but no layer keys the
    // flag is false, and condPrefill() is not called.
    models.useCondPrefill = models.prefillKeys.has_value() && hasPrefill;
    // Without a prefill model the conditioning model takes the prompt one row at a time.
    models.prefill = models.useCondPrefill ? store.condPrefill() : models.condStep;
    models.flowlmKeys = store.flowlmStepLayerKeys();
    models.mimiKeys = store.mimiDecoderKeys();
    models.repoDir = store.repoDir();
    return models;
}

// Owns the generation thread of one frame stream; only the stream holds it, so the join never
// runs on the thread itself.
struct PocketFrameStreamThread {
    std::thread thread;
    PocketFrameStreamThread() = default;
    PocketFrameStreamThread(const PocketFrameStreamThread&) = delete;
    PocketFrameStreamThread& operator=(const PocketFrameStreamThread&) = delete;
    ~PocketFrameStreamThread() {
        // A std::thread destroyed while still joinable terminates the program, so the owner waits
        // here; a thread that was never started leaves nothing to join.
        if (thread.joinable()) thread.join();
    }
};

// Equals 1 / (1 + 2π * 80 / 24000), so the 80 Hz corner holds for 24000 Hz audio only.
constexpr float pocketDeEssHighPassA = 0.979485691f;
// The B values weigh inputs and the C values past outputs, with C added rather than subtracted. At
// 0 Hz the gain is (B0 + B1 + B2) / (1 - C1 - C2) = 1.0722455 / 1.0722455 = 1, so changing one
// value alone shifts the overall level.
constexpr float pocketDeEssB0 = 0.84139514f;
constexpr float pocketDeEssB1 = 0.0850316063f;
constexpr float pocketDeEssB2 = 0.145818755f;
constexpr float pocketDeEssC1 = 0.101060428f;
constexpr float pocketDeEssC2 = -0.173305929f;

}  // namespace

std::uint64_t resolveSeed(std::optional<std::uint64_t> seed) {
    // The test is on presence, not on the number, so a given seed of 0 is used as it is.
    if (seed) return *seed;
    const std::vector<std::uint8_t> bytes = platform::secureRandomBytes(sizeof(std::uint64_t));
    std::uint64_t value = 0;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

void deEss(std::vector<float>& samples) {
    if (samples.size() < 2) return;
    // 80 Hz one-pole high-pass: takes out rumble and offset; the first sample is its own start.
    float y = 0.0f;
    // Keeps the raw input, because samples[i - 1] has already been overwritten with its output.
    // For {0.5, 0.25}: y = 0.979485691 * (0 + 0.25 - 0.5) = -0.24487.
    float previous = samples[0];
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const float x = samples[i];
        y = pocketDeEssHighPassA * (y + x - previous);
        samples[i] = y;
        previous = x;
    }
    if (samples.size() < 3) return;
    // High shelf in transposed direct form II, softening sibilance.
    float s1 = 0.0f;
    float s2 = 0.0f;
    for (float& sample : samples) {
        const float x = sample;
        const float out = pocketDeEssB0 * x + s1;
        // s1 must take the old s2 before the next line replaces it, or the second delay step is
        // lost. For a first sample of 0.5, out is 0.42070 and s1 becomes 0.0850316063 * 0.5 +
        // 0.101060428 * 0.42070 = 0.08503.
        s1 = pocketDeEssB1 * x + pocketDeEssC1 * out + s2;
        s2 = pocketDeEssB2 * x + pocketDeEssC2 * out;
        sample = out;
    }
}

FrameStream makeFrameStream(std::shared_ptr<StreamingGenerator> generator) {
    if (!generator) throw std::invalid_argument("makeFrameStream needs a generator");
    FrameStreamPair pair = makeFrameStreamPair();
    // Created before the thread starts, so a running thread already has an owner whose destructor
    // joins it, even if a later step throws.
    auto owner = std::make_shared<PocketFrameStreamThread>();
    owner->thread = std::thread([generator = std::move(generator), continuation = pair.continuation] {
        // An exception leaving a thread function would terminate the process, so whatever run()
        // throws is handed to the stream's reader instead.
        try {
            generator->run(continuation);
        } catch (...) {
            continuation.finish(std::current_exception());
        }
    });
    pair.stream.adoptProducer(std::move(owner));
    // pair.stream is a member and not a local, so without std::move the return would ask for a
    // copy.
    return std::move(pair.stream);
}

FrameStream synthesizeStreaming(const std::shared_ptr<PocketTtsModelStore>& store, std::string_view text,
                                const PocketTtsVoiceData& voiceData, float temperature,
                                std::optional<std::uint64_t> seed, std::int64_t maxTokensPerChunk,
                                PocketTtsLanguage language) {
    requireSamplingTemperature("PocketTTS", temperature);
    const PocketTtsModelStore& models = pocketDriverStore(store);
    logger().info("PocketTTS streaming synthesis with custom voice: '" + std::string(text) + "'");
    // The voice already takes up this many cache positions, so the token budget depends on it and
    // not on the caller's limit alone.
    const std::int64_t position = voiceCachePosition(voiceData);
    const std::int64_t budget = effectiveMaxTokens(maxTokensPerChunk, position);

    if (models.placement() == PocketTtsModelPlacement::aneState) {
        const auto session = makeStateSession(store, voiceData, temperature, seed, language, budget);
        session->enqueue(std::string(text));
        // Closing the input right after the single text tells the session that nothing more
        // follows, so the stream can come to an end.
        session->finish();
        // The stream outlives this call; it keeps the session (whose end joins its threads) with it.
        FrameStream frames = std::move(session->frames());
        frames.adoptProducer(session);
        return frames;
    }

    PocketTtsConstantsBundle constants = models.constants();
    // The split gets the budget and a preferred size, capped so that it never exceeds the budget;
    // a budget below preferredTokensPerChunk makes the two equal.
    std::vector<TextChunk> chunks =
        chunkText(text, constants.tokenizer, budget,
                  std::min<std::int64_t>(budget, PocketTtsConstants::preferredTokensPerChunk), position, language);
    PocketDriverModels read = pocketDriverReadModels(models);

    // This state and the bos array are built from the Mimi keys and the constants, which are moved
    // into the generator below, so they must come first.
    MimiState mimiState = initialMimiState(read.repoDir, read.mimiKeys);
    platform::ml::MultiArray bos = bosEmbeddingArray(constants.bosEmbedding);
    const std::uint64_t chosenSeed = resolveSeed(seed);
    // Counted now because the chunks are moved away in the same call that needs their number.
    const auto chunkCount = static_cast<std::int64_t>(chunks.size());
    auto generator = std::make_shared<StreamingGenerator>(
        std::move(constants), voiceData, std::move(chunks), temperature, std::move(read.condStep),
        std::move(read.prefill), read.useCondPrefill, std::move(read.flowlmStep), std::move(read.flowDecoder),
        std::move(read.mimiDecoder), std::move(read.condKeys), std::move(read.prefillKeys),
        std::move(read.flowlmKeys), std::move(read.mimiKeys), std::move(mimiState), std::move(bos), chosenSeed,
        chunkCount, language);
    return makeFrameStream(std::move(generator));
}

FrameStream synthesizeStreaming(const std::shared_ptr<PocketTtsModelStore>& store, std::string_view text,
                                std::string_view voice, float temperature, std::optional<std::uint64_t> seed,
                                std::int64_t maxTokensPerChunk, PocketTtsLanguage language) {
    // Called for its null check alone, since the next line dereferences store.
    pocketDriverStore(store);
    const PocketTtsVoiceData voiceData = store->voiceData(voice);
    return synthesizeStreaming(store, text, voiceData, temperature, seed, maxTokensPerChunk, language);
}

SynthesisResult collectSynthesis(FrameStream& stream, bool deEssing, std::chrono::steady_clock::time_point start) {
    std::vector<float> samples;
    std::int64_t frames = 0;
    // An empty optional marks the end of the stream. If next() throws, the samples gathered so far
    // are lost with the local vector.
    while (std::optional<AudioFrame> frame = stream.next()) {
        samples.insert(samples.end(), frame->samples.begin(), frame->samples.end());
        ++frames;
    }
    // Taken before filtering and encoding, so the logged time covers generation and not the WAV
    // step.
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    logger().info("Generated " + std::to_string(frames) + " frames in " + pocketDriverSeconds(elapsed.count()) + "s");

    // Works in place, so the returned samples and the WAV both carry the filtered sound.
    if (deEssing && samples.size() >= 2) deEss(samples);
    std::vector<std::uint8_t> audio =
        AudioWAV::data(samples, static_cast<double>(PocketTtsConstants::audioSampleRate), true);
    // One frame of 1920 samples at 24000 Hz is logged as 0.08s.
    logger().info("Audio duration: " +
                  pocketDriverSeconds(static_cast<double>(samples.size()) /
                                      static_cast<double>(PocketTtsConstants::audioSampleRate)) +
                  "s");
    return SynthesisResult{std::move(audio), std::move(samples), frames, std::nullopt};
}

SynthesisResult synthesize(const std::shared_ptr<PocketTtsModelStore>& store, std::string_view text,
                           const PocketTtsVoiceData& voiceData, float temperature, std::optional<std::uint64_t> seed,
                           bool deEssing, std::int64_t maxTokensPerChunk, PocketTtsLanguage language) {
    logger().info("PocketTTS synthesizing with custom voice: '" + std::string(text) + "'");
    // Set before the streaming call, so the logged time includes reading the models and splitting
    // the text. The entry that takes a voice name resolves it before this point, outside the
    // measured time.
    const auto start = std::chrono::steady_clock::now();
    FrameStream stream = synthesizeStreaming(store, text, voiceData, temperature, seed, maxTokensPerChunk, language);

    return collectSynthesis(stream, deEssing, start);
}

SynthesisResult synthesize(const std::shared_ptr<PocketTtsModelStore>& store, std::string_view text,
                           std::string_view voice, float temperature, std::optional<std::uint64_t> seed, bool deEssing,
                           std::int64_t maxTokensPerChunk, PocketTtsLanguage language) {
    pocketDriverStore(store);
    const PocketTtsVoiceData voiceData = store->voiceData(voice);
    return synthesize(store, text, voiceData, temperature, seed, deEssing, maxTokensPerChunk, language);
}

std::shared_ptr<PocketTtsSession> makeSession(const std::shared_ptr<PocketTtsModelStore>& store,
                                              const PocketTtsVoiceData& voiceData, float temperature,
                                              std::optional<std::uint64_t> seed, PocketTtsLanguage language) {
    requireSamplingTemperature("PocketTTS", temperature);
    const PocketTtsModelStore& models = pocketDriverStore(store);
    // The texts come later and their length is unknown here, so the limit is the full cache
    // length.
    constexpr std::int64_t sessionChunkLimit = PocketTtsConstants::kvCacheMaxLen;
    if (models.placement() == PocketTtsModelPlacement::aneState) {
        return makeStateSession(store, voiceData, temperature, seed, language, sessionChunkLimit);
    }

    PocketTtsConstantsBundle constants = models.constants();
    PocketDriverModels read = pocketDriverReadModels(models);
    MimiState mimiState = initialMimiState(read.repoDir, read.mimiKeys);
    platform::ml::MultiArray bos = bosEmbeddingArray(constants.bosEmbedding);
    const std::uint64_t chosenSeed = resolveSeed(seed);

    // The cache shape follows the conditioning model's keys: one layer per cache key, and the
    // separate layout when vCacheKeys is present.
    const auto layerCount = static_cast<std::int64_t>(read.condKeys.cacheKeys.size());
    const bool separate = read.condKeys.vCacheKeys.has_value();
    // A saved snapshot is turned straight into cache state; otherwise the audio prompt is run
    // through the conditioning model here, on the caller's thread. Either way this must precede
    // makeIO, which takes over the models, keys and constants used here.
    KVCacheState voiceCache =
        voiceData.cacheSnapshot
            ? kvState(*voiceData.cacheSnapshot, layerCount, separate)
            : conditionVoicePrompt(emptyKVState(layerCount, separate), voiceData.audioPrompt, voiceData.promptLength,
                                   constants.bosBeforeVoice, *read.condStep, read.condKeys,
                                   read.useCondPrefill ? read.prefill.get() : nullptr, read.prefillKeys,
                                   read.useCondPrefill);
    // The first layer's counter; a value that is not finite or overflows fails as the cache reader does.
    if (voiceCache.positions.empty()) {
        // front() on an empty vector is undefined, so this case has to leave before the read
        // below.
        throw PocketTTSError::processingFailed("PocketTTS KV cache state has no position counters");
    }
    const std::int64_t position = cachePosition({voiceCache.positions.front()});
    logger().info("Session voice prefill at position " + std::to_string(position));

    auto session = PocketTtsSession::makeIO(
        temperature, std::move(voiceCache), std::move(mimiState), std::move(constants), std::move(read.condStep),
        std::move(read.prefill), read.useCondPrefill, std::move(read.flowlmStep), std::move(read.flowDecoder),
        std::move(read.mimiDecoder), std::move(read.condKeys), std::move(read.prefillKeys),
        std::move(read.flowlmKeys), std::move(read.mimiKeys), std::move(bos), chosenSeed, language,
        sessionChunkLimit);
    // Started before it is handed out, so the caller gets a session that is already running.
    session->start();
    return session;
}

}  // namespace coravox::PocketTtsSynthesizer
