#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/foundation/audio/audio_mel_spectrogram.h"

// Fixed model dimensions, token ids, sample rates and tuning defaults that
// more than one part of the engine reads, keyed by the owning type's name, so
// that every component uses the same numbers. Integers are signed 64-bit
// unless declared otherwise.
//
// Namespaces of constants declared here may be extended by their
// components. Static values and initial property values of classes and
// configuration records that live with their components are under
// `defaults::<Type>`, which those types initialise from.

namespace coravox {

// A family's own constants live with the family (asr-extra/paraformer/paraformer_config.h,
// tts-luxtts/luxtts_constants.h, …), the context-biasing constants with the vocabulary boosting
// (engine/vocabulary/terms/context_biasing_constants.h).

// Vozudod's fixed sizes stay here: the model names below the family name its files by the frame
// buckets. Its own header adds to the namespace but never declares these again: one unity batch
// can hold both headers.
namespace VozudodConstants {
inline constexpr std::int64_t sampleRate = 24000;
inline constexpr std::int64_t encoderTokens = 512;
inline constexpr std::int64_t hopLength = 256;
// One synthesizer model per bucket.
inline constexpr std::array<std::int64_t, 8> frameBuckets{256, 384, 512, 640, 768, 896, 1024, 2048};
}  // namespace VozudodConstants

// The subsystem the synthesis components that name their own log with.
inline constexpr std::string_view ttsLoggerSubsystem = "com.coravox.tts";

class AudioConverter;

namespace defaults {

// Logger categories of the components that log under a name other than their
// type's own.
struct LoggerCategory {
    static constexpr std::string_view AsrManager = "ASR";
    static constexpr std::string_view SlidingWindowAsrManager = "SlidingWindowASR";
    static constexpr std::string_view SlidingWindowAsrSession = "SlidingWindowSession";
    static constexpr std::string_view StreamingEouAsrManager = "StreamingEOU";
    static constexpr std::string_view StreamingNemotronAsrManager = "NemotronStreaming";
    static constexpr std::string_view StreamingNemotronMultilingualAsrManager = "NemotronMultilingualStreaming";
    static constexpr std::string_view StreamingUnifiedAsrManager = "UnifiedStreaming";
    static constexpr std::string_view UnifiedAsrManager = "UnifiedOffline";
    static constexpr std::string_view VocabularyBoostingSession = "VocabBoosting";
    static constexpr std::string_view DiarizerManager = "Diarizer";
    static constexpr std::string_view OfflineDiarizerManager = "OfflineDiarizer";
    static constexpr std::string_view PLDATransform = "OfflinePLDA";
    static constexpr std::string_view SegmentationProcessor = "Segmentation";
    static constexpr std::string_view SortformerDiarizer = "SortformerDiarizerPipeline";
};

// Components whose logger category is their type's own name; of them,
// MultilingualG2PModel and PocketTtsModelStore log under ttsLoggerSubsystem.
inline constexpr std::array<std::string_view, 29> selfNamedLoggerCategories{
    "VocabularyRescorer", "CtcKeywordSpotter",   "SpeakerManager",       "EmbeddingExtractor",
    "LSEENDDiarizer",     "Nemotron3Diarizer",   "OfflineSortformerDiarizer", "SortformerStateUpdater",
    "LocalVqeManager",    "AudioConverter",      "AudioSourceFactory",   "MultilingualG2PModel",
    "VozudodModelStore",  "VozudodManager",      "KokoroAneManager",     "KokoroAneModelStore",
    "LuxTtsManager",      "LuxTtsModelStore",    "RuradirModelStore",    "RuradirManager",
    "PocketTtsModelStore", "PocketTtsManager",   "StyleTTS2ModelStore",  "StyleTTS2Synthesizer",
    "StyleTTS2Phonemizer", "StyleTTS2Manager",   "Supertonic3ModelStore", "Supertonic3Manager",
    "VadManager",
};

struct RnntDecoder {
    static constexpr std::int32_t blankId = 1026;
    static constexpr std::int32_t eouId = 1024;
    static constexpr std::int64_t maxSymbolsPerStep = 2;
    static constexpr std::int64_t hiddenSize = 640;
    static constexpr std::int64_t layers = 1;
};

struct StreamingEouAsrManager {
    static constexpr std::int64_t hopLength = 160;
    static constexpr std::int64_t eouDebounceMs = 1280;
};

struct StreamingNemotronMultilingualAsrManager {
    static constexpr std::int64_t jointNoEncProjBatchedK = 8;
};

struct StreamingUnifiedAsrManager {
    static constexpr double vocabSegmentSeconds = 15.0;
    static constexpr double vocabPreRollSeconds = 1.0;
};

struct CtcKeywordSpotter {
    static constexpr std::int64_t sampleRate = 16000;
    static constexpr std::int64_t maxModelSamples = 240000;
    static constexpr std::int64_t chunkOverlapSamples = 32000;
    static constexpr float temperature = 1.0f;
};

struct CuaS1FormsManager {
    static constexpr std::int64_t maximumOptions = 32;
};

struct VadManager {
    static constexpr std::int64_t sampleRate = 16000;
};

struct VadSegmentationConfig {
    static constexpr std::optional<float> negativeThreshold = std::nullopt;
};

struct LocalVqeManager {
    static constexpr std::int64_t sampleRate = 16000;
    static constexpr std::int64_t hopSize = 256;
    static constexpr std::int64_t outputDelaySamples = 256;
};

struct LocalVqeStream {
    static constexpr std::int64_t leadingSamplesToDrop = 256;
};

struct DiskBackedAudioSampleSource {
    static constexpr std::int64_t floatStride = 4;
};

// The sample store's reader-writer lock.
struct AudioStream {
    static constexpr std::string_view queueLabel = "Coravox.AudioStream.queue";
};

// The converter that AsrManager, LocalVqeManager, SlidingWindowAsrManager,
// StreamingEouAsrManager, StreamingNemotronAsrManager,
// StreamingNemotronMultilingualAsrManager, StreamingUnifiedAsrManager,
// UnifiedAsrManager and VadManager each start with as `audioConverter`: no
// target format (mono float at 16 kHz) and debugging off.
struct AudioConverter {
    static constexpr bool debug = false;
};
coravox::AudioConverter makeAudioConverter();

// The mel front end that SortformerDiarizer (`melSpectrogram`) and
// StreamingEouAsrManager (`melProcessor`) each start with.
struct MelSpectrogram {
    static constexpr std::int64_t sampleRate = 16000;
    static constexpr std::int64_t nMels = 128;
    static constexpr std::int64_t nFFT = 512;
    static constexpr std::int64_t hopLength = 160;
    static constexpr std::int64_t winLength = 400;
    static constexpr float preemph = 0.97f;
    static constexpr std::int64_t padTo = 0;
    static constexpr float logFloor = 5.9604645e-8f;  // 2^-24
    static constexpr coravox::AudioMelSpectrogram::LogFloorMode logFloorMode =
        coravox::AudioMelSpectrogram::LogFloorMode::additive;
    static constexpr bool windowPeriodic = false;
};
coravox::AudioMelSpectrogram makeMelSpectrogram();

struct DiarizerConfig {
    static constexpr float clusteringThreshold = 0.7f;
    static constexpr float minSpeechDuration = 1.0f;
    static constexpr float minEmbeddingUpdateDuration = 2.0f;
    static constexpr float minSilenceGap = 0.5f;
    static constexpr float minActiveFramesCount = 10.0f;
    static constexpr float chunkDuration = 10.0f;
    static constexpr std::int64_t numClusters = -1;
};

struct SortformerConfig {
    static constexpr std::int64_t sampleRate = 16000;
    static constexpr std::int64_t melWindow = 400;
    static constexpr std::int64_t melStride = 160;
    static constexpr std::int64_t melFeatures = 128;
    static constexpr std::int64_t subsamplingFactor = 8;
    static constexpr std::int64_t preEncoderDims = 512;
    static constexpr std::int64_t numSpeakers = 4;
    static constexpr std::int64_t chunkLen = 6;
    static constexpr std::int64_t chunkLeftContext = 1;
    static constexpr std::int64_t chunkRightContext = 7;
    static constexpr std::int64_t fifoLen = 40;
    static constexpr std::int64_t spkcacheLen = 188;
    static constexpr std::int64_t spkcacheUpdatePeriod = 31;
    static constexpr std::int64_t spkcacheSilFramesPerSpk = 3;
    static constexpr std::int64_t maxIndex = 99999;
    static constexpr float silenceThreshold = 0.2f;
    static constexpr float predScoreThreshold = 0.25f;
    static constexpr float scoresBoostLatest = 0.05f;
    static constexpr float strongBoostRate = 0.75f;
    static constexpr float weakBoostRate = 1.5f;
    static constexpr float minPosScoresRate = 0.5f;
};

struct OfflineSortformerConfig {
    static constexpr std::int64_t sampleRate = 16000;
    static constexpr std::int64_t melWindow = 400;
    static constexpr std::int64_t melStride = 160;
    static constexpr std::int64_t melFeatures = 128;
    static constexpr std::int64_t subsamplingFactor = 8;
    static constexpr std::int64_t numSpeakers = 4;
    static constexpr std::int64_t windowOutputFrames = 384;
    static constexpr std::int64_t overlapOutputFrames = 100;
};

struct Nemotron3Config {
    static constexpr std::int64_t sampleRate = 16000;
    static constexpr std::int64_t melFeatures = 128;
    static constexpr std::int64_t subsamplingFactor = 8;
    static constexpr std::int64_t upsampleFactor = 8;
    static constexpr std::int64_t preEncoderDims = 512;
    static constexpr std::int64_t numSpeakers = 8;
    static constexpr std::int64_t spkcacheSilFramesPerSpk = 1;
    static constexpr std::int64_t maxIndex = 99999;
    static constexpr float silenceThreshold = 0.2f;
    static constexpr float predScoreThreshold = 0.25f;
    static constexpr float scoresBoostLatest = 0.05f;
    static constexpr float strongBoostRate = 0.75f;
    static constexpr float weakBoostRate = 1.5f;
    static constexpr float minPosScoresRate = 0.5f;
};

struct PLDATransform {
    static constexpr std::int64_t rhoDimension = 128;
    static constexpr std::int64_t embeddingDimension = 256;
    static constexpr std::int64_t maxBatchSize = 32;
};

struct SpeakerManager {
    static constexpr std::int64_t embeddingSize = 256;
    static constexpr std::int64_t nextSpeakerId = 1;
};

struct Speaker {
    static constexpr std::int64_t updateCount = 1;
};

struct LSEENDFeatureProvider {
    static constexpr float log10Scale = 0.43429446f;  // log10(e)
};

struct RuradirManager {
    static constexpr std::int64_t sampleRate = 24000;
};

struct PocketTtsVoiceCloner {
    static constexpr std::int64_t sampleRate = 24000;
    static constexpr std::int64_t encoderInputSamples = 240000;
};

struct MandarinBertTokenizer {
    static constexpr std::int64_t defaultMaxLength = 512;
};

struct MultilingualG2PModel {
    static constexpr std::int64_t maxDecodeSteps = 128;
    static constexpr std::int32_t eosTokenId = 1;
    static constexpr std::int32_t byteOffset = 3;
};

struct AsrManager {
    static constexpr std::array<std::int64_t, 3> punctuationTokenIds{7883, 7956, 8020};
};

}  // namespace defaults

}  // namespace coravox
