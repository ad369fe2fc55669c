#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "engine/foundation/core/engine_enums.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/file_download.h"
#include "engine/tts-pocket/pocket_tts_config.h"
#include "engine/tts-pocket/pocket_tts_constants_bundle.h"
#include "engine/tts-pocket/pocket_tts_model_keys.h"
#include "engine/tts-pocket/pocket_tts_state_engine.h"
#include "engine/tts-pocket/pocket_tts_voice_cloner.h"
#include "platform/concurrency/single_flight.h"
#include "platform/ml/model.h"

namespace coravox {

// Everything one PocketTTS configuration loads from disk: its models, their output keys, the
// pack's constants and the voices served so far. Loads once and never unloads; the models are
// handed out shared, everything else as copies. One operation at a time, except that the waits
// for the downloader hold no lock; loads are single-flight, so overlapping callers share one
// download and one load.
class PocketTtsModelStore {
public:
    using ModelPtr = std::shared_ptr<platform::ml::Model>;

    // `directory` is the models root; none means the downloader's default. Loads nothing.
    PocketTtsModelStore(PocketTtsLanguage language, std::optional<std::filesystem::path> directory,
                        PocketTtsPrecision precision, PocketTtsModelPlacement placement,
                        PocketTtsComputeUnits computeUnits);
    virtual ~PocketTtsModelStore() = default;
    PocketTtsModelStore(const PocketTtsModelStore&) = delete;
    PocketTtsModelStore& operator=(const PocketTtsModelStore&) = delete;

    // Subsystem "com.coravox.tts", category "PocketTtsModelStore".
    const AppLogger& logger() const { return logger_; }

    PocketTtsLanguage language() const { return language_; }
    PocketTtsPrecision precision() const { return precision_; }
    PocketTtsModelPlacement placement() const { return placement_; }
    const PocketTtsComputeUnits& computeUnits() const { return computeUnits_; }
    // Present once the prefill keys exist.
    std::optional<PocketTtsLayerKeys> condPrefillLayerKeys() const;

    // Makes sure the pack's files exist (through `context`'s transfers), then loads models, keys
    // and constants; returns at once when loaded. A caller arriving while a load runs waits for it
    // and shares its outcome (its own stop request ends only its wait). Throws the downloader's, the model loader's, the
    // key discovery's and the constants loader's errors unchanged, and processingFailed when the
    // stateful placement has no runtime for it. Nothing is retried; after a constants failure no
    // model is kept, so the next call downloads what is missing and loads again.
    virtual void loadIfNeeded(const ModelHub::TransferContext& context = {});

    // These throw PocketTTSError::modelNotFound naming what is missing; none waits or loads.
    virtual ModelPtr condStep() const;
    virtual ModelPtr condPrefill() const;
    virtual bool hasCondPrefill() const;
    virtual ModelPtr flowlmStep() const;
    virtual ModelPtr flowDecoder() const;
    virtual ModelPtr mimiDecoder() const;
    virtual PocketTtsConstantsBundle constants() const;
    PocketTtsStateModels stateModels() const;
    PocketTtsLayerKeys condStepLayerKeys() const;
    PocketTtsLayerKeys flowlmStepLayerKeys() const;
    PocketTtsMimiKeys mimiDecoderKeys() const;
    // The pack's folder as the downloader returned it (set even when loading then failed).
    virtual std::filesystem::path repoDir() const;

    // The voice by its exact name, read (and fetched when missing) once for the store's life.
    // Throws modelNotFound before the pack's folder is known, else the downloader's error.
    virtual PocketTtsVoiceData voiceData(std::string_view voice, const ModelHub::TransferContext& context = {});

    // ---- Voice cloning ----

    // Loads the pack's own encoder (languages other than English, when the pack has one), else
    // the shared one; returns at once when loaded. Downloader and load errors pass unchanged and
    // leave no encoder. The lock is not held across the download.
    virtual void loadMimiEncoderIfNeeded(const ModelHub::TransferContext& context = {});
    // The loaded encoder; modelNotFound "Mimi encoder not loaded. Call loadMimiEncoderIfNeeded()
    // first." before.
    virtual ModelPtr mimiEncoder() const;
    // Whether a whole encoder bundle is on disk for the pack (ModelHub::needsDownload, no
    // download); false before the pack's folder is known.
    virtual bool isMimiEncoderAvailable() const;
    // Clones with the loaded encoder and the projection that fits it; fails as mimiEncoder()
    // does before reading any audio.
    virtual PocketTtsVoiceData cloneVoice(const std::filesystem::path& audioFile);
    virtual PocketTtsVoiceData cloneVoice(const std::vector<float>& samples);
    // None with the pack-local encoder; otherwise the cached or freshly read projection, none
    // (with a warning for the non-English packs) when its files cannot be read.
    std::optional<PocketTtsVoiceCloner::SpeakerProjection> speakerProjection();
    std::optional<PocketTtsVoiceCloner::SpeakerProjection> loadSpeakerProjection();
    // The file's floats when it holds exactly `expectedFloats`; none silently when unreadable,
    // none with a warning for another size.
    std::optional<std::vector<float>> readProjectionFile(const std::filesystem::path& file,
                                                         std::int64_t expectedFloats) const;

private:
    bool isLoadedLocked() const { return condStepModel_ != nullptr || stateModelsStore_.has_value(); }
    void performLoad(const ModelHub::TransferContext& context);
    // Each loads its models, reads the constants before it keeps any and returns them.
    PocketTtsConstantsBundle loadModelSet(const std::filesystem::path& root);
    PocketTtsConstantsBundle loadStatePipeline(const std::filesystem::path& root);

    const AppLogger logger_;
    platform::SingleFlight<> loadFlight_;
    mutable std::mutex mutex_;
    ModelPtr condStepModel_;
    ModelPtr condPrefillModel_;
    ModelPtr flowlmStepModel_;
    ModelPtr flowDecoderModel_;
    ModelPtr mimiDecoderModel_;
    std::optional<PocketTtsStateModels> stateModelsStore_;
    std::optional<PocketTtsConstantsBundle> constantsBundle_;
    std::map<std::string, PocketTtsVoiceData, std::less<>> voiceCache_;
    std::optional<std::filesystem::path> languageRootDirectory_;
    std::optional<PocketTtsLayerKeys> condLayerKeys_;
    std::optional<PocketTtsLayerKeys> condPrefillLayerKeys_;
    std::optional<PocketTtsLayerKeys> flowlmLayerKeys_;
    std::optional<PocketTtsMimiKeys> mimiDecoderKeysCache_;
    ModelPtr mimiEncoderModel;
    bool mimiEncoderIsPackLocal = false;
    std::optional<PocketTtsVoiceCloner::SpeakerProjection> speakerProjectionCache;
    const std::optional<std::filesystem::path> directory_;
    const PocketTtsLanguage language_;
    const PocketTtsPrecision precision_;
    const PocketTtsModelPlacement placement_;
    const PocketTtsComputeUnits computeUnits_;
};

}  // namespace coravox
