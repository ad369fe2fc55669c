#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/core/engine_enums.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/file_download.h"
#include "engine/tts-pocket/pocket_tts_config.h"
#include "engine/tts-pocket/pocket_tts_constants_bundle.h"
#include "engine/tts-pocket/pocket_tts_frame_stream.h"
#include "engine/tts-pocket/pocket_tts_records.h"

namespace coravox {

class PocketTtsModelStore;
class PocketTtsSession;

// The public face of PocketTTS: one configuration, one model store for the manager's life.
// Synthesis and sessions need a successful initialize(); cloning does not. The lock covers only
// the flag, the default voice and the hand-out of the store: synthesis runs outside it, so calls
// of one manager may overlap.
class PocketTtsManager {
public:
    using Samples = std::vector<float>;
    using WavData = std::vector<std::uint8_t>;

    // Creates the store with these arguments; nothing is downloaded or loaded. `transferContext`
    // goes with every download the store makes for this manager (tests point it at their hub).
    PocketTtsManager(std::string defaultVoice, PocketTtsLanguage language,
                     std::optional<std::filesystem::path> directory, PocketTtsPrecision precision,
                     PocketTtsModelPlacement placement,
                     PocketTtsComputeUnits computeUnits = PocketTtsComputeUnits::defaultUnits(),
                     ModelHub::TransferContext transferContext = {});
    PocketTtsManager(const PocketTtsManager&) = delete;
    PocketTtsManager& operator=(const PocketTtsManager&) = delete;

    // Default subsystem, category "PocketTtsManager".
    const AppLogger& logger() const { return logger_; }
    PocketTtsLanguage language() const { return language_; }

    bool isAvailable() const;

    // Loads the whole configuration (at once when loaded). A failure leaves the flag as it was.
    void initialize();

    // The methods below up to synthesizeToFile throw modelNotFound("PocketTTS model not
    // initialized") when not initialised. An absent voice means the default voice.
    WavData synthesize(std::string_view text, const std::optional<std::string>& voice, float temperature, bool deEss,
                       std::int64_t maxTokensPerChunk);
    WavData synthesize(std::string_view text, const PocketTtsVoiceData& voiceData, float temperature, bool deEss,
                       std::int64_t maxTokensPerChunk);
    PocketTtsSynthesizer::SynthesisResult synthesizeDetailed(std::string_view text,
                                                             const std::optional<std::string>& voice,
                                                             float temperature, bool deEss,
                                                             std::int64_t maxTokensPerChunk);
    // Returned at once; frames arrive while generation goes on.
    PocketTtsSynthesizer::FrameStream synthesizeStreaming(std::string_view text,
                                                          const std::optional<std::string>& voice,
                                                          float temperature, std::int64_t maxTokensPerChunk);
    PocketTtsSynthesizer::FrameStream synthesizeStreaming(std::string_view text, const PocketTtsVoiceData& voiceData,
                                                          float temperature, std::int64_t maxTokensPerChunk);
    // A started session; an absent seed is drawn by the synthesizer.
    std::shared_ptr<PocketTtsSession> makeSession(const std::optional<std::string>& voice = std::nullopt,
                                                  float temperature = PocketTtsConstants::temperature,
                                                  std::optional<std::uint64_t> seed = std::nullopt);
    std::shared_ptr<PocketTtsSession> makeSession(const PocketTtsVoiceData& voiceData,
                                                  float temperature = PocketTtsConstants::temperature,
                                                  std::optional<std::uint64_t> seed = std::nullopt);
    // Synthesises first, then replaces `outputFile` through a temporary file beside it, so a
    // failed synthesis or write leaves an earlier file as it was.
    void synthesizeToFile(std::string_view text, const std::filesystem::path& outputFile,
                          const std::optional<std::string>& voice, float temperature, bool deEss,
                          std::int64_t maxTokensPerChunk);

    // Not looked up here: an unknown name fails at the next synthesis that uses it.
    void setDefaultVoice(std::string voice);
    // Clears the flag only; the models stay loaded.
    void cleanup();

    // Whether an encoder is on disk for the pack; no gate, no download.
    bool isVoiceCloningAvailable() const;
    // Loads the encoder when needed, then clones (an audio-prompt voice). No gate.
    PocketTtsVoiceData cloneVoice(const std::filesystem::path& audioFile);
    PocketTtsVoiceData cloneVoice(const Samples& samples);
    void saveClonedVoice(const PocketTtsVoiceData& voice, const std::filesystem::path& file) const;
    // Clones, then saves; a save error is thrown and the voice dropped.
    PocketTtsVoiceData cloneVoiceToFile(const std::filesystem::path& audioFile, const std::filesystem::path& file);
    PocketTtsVoiceData loadClonedVoice(const std::filesystem::path& file) const;

private:
    // What a synthesis takes from the manager under its lock.
    struct Call {
        std::shared_ptr<PocketTtsModelStore> store;
        std::string voice;
    };
    // The gate, then the store (and the resolved voice when asked for), all under the lock.
    Call admit(const std::optional<std::string>* voice) const;
    PocketTtsVoiceData namedVoice(const Call& call) const;
    PocketTtsSynthesizer::SynthesisResult synthesizeNamed(std::string_view text, const std::optional<std::string>& voice,
                                                          float temperature, bool deEss,
                                                          std::int64_t maxTokensPerChunk);

    const AppLogger logger_;
    const std::shared_ptr<PocketTtsModelStore> modelStore_;
    const PocketTtsLanguage language_;
    const ModelHub::TransferContext transferContext_;
    mutable std::mutex mutex_;
    std::string defaultVoice_;
    bool isInitialized_ = false;
};

}  // namespace coravox
