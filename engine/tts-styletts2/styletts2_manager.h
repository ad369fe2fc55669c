#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/file_download.h"
#include "engine/tts-frontend/g2p_model.h"
#include "engine/tts-styletts2/styletts2_constants.h"
#include "engine/tts-styletts2/styletts2_model_store.h"
#include "engine/tts-styletts2/styletts2_phonemizer.h"
#include "engine/tts-styletts2/styletts2_signal.h"
#include "engine/tts-styletts2/styletts2_synthesizer.h"
#include "platform/concurrency/single_flight.h"
#include "platform/ml/model_configuration.h"

namespace coravox {

// What the product leaves at its defaults and tests replace.
struct StyleTTS2ManagerOptions {
    // The stop request and environment of every download.
    ModelHub::TransferContext context = {};
    // The English G2P that initialize() loads and the phonemizer falls back on; none: the
    // process-wide G2PModel::shared().
    std::shared_ptr<G2PModel> g2pModel = nullptr;
    // The reference mel extractor; none: one with the family's mel constants.
    std::shared_ptr<const StyleTTS2MelExtractor> melExtractor = nullptr;
};

// The StyleTTS2 family's public entry: speech in the voice of a reference recording given with
// each request. initialize() makes the models, the G2P assets and the lexicon present, loads
// them and builds the parts; the synthesize operations return mono samples at 24 kHz.
//
// Operations may be called from several threads. The lock guards the fields only and is never
// held across a download, a load, phonemization or synthesis. Initialisations run one at a
// time: a call that arrives while one runs waits for it and shares its outcome, so the fields
// always come from one run (a failure is not remembered; the next call starts afresh).
class StyleTTS2Manager {
public:
    // An IPA phoneme string, synthesised without the phonemizer and without chunking.
    struct Ipa {
        std::string_view text;
    };

    struct ReferenceMel {
        std::vector<float> mel;  // 80 bands × frames, band by band
        std::int64_t frames = 0;
    };

    // `directory` is the models root (none: the downloader's default); loads nothing.
    explicit StyleTTS2Manager(std::optional<std::filesystem::path> directory = std::nullopt,
                              platform::ml::ComputeUnits computeUnits = platform::ml::ComputeUnits::all,
                              StyleTTS2ManagerOptions options = {});
    StyleTTS2Manager(const StyleTTS2Manager&) = delete;
    StyleTTS2Manager& operator=(const StyleTTS2Manager&) = delete;

    // True between a completed initialize() and the next cleanup().
    bool isAvailable() const;

    // Downloads what is missing, loads the models and the G2P, reads the lexicon (a lexicon that
    // fails leaves a warning and empty maps) and builds the parts; returns at once when
    // available. A failure after the store loaded leaves it in place with no parts; a cleanup()
    // that comes after the store was put in place ends the run with notInitialized.
    void initialize();

    // English text: phonemized, cut into chunks of at most 255 characters when longer, each chunk
    // synthesised with the same reference style and seed, joined end to end.
    std::vector<float> synthesize(std::string_view text, const std::filesystem::path& referenceAudio,
                                  float alpha = StyleTTS2Constants::defaultAlpha,
                                  float beta = StyleTTS2Constants::defaultBeta, std::uint64_t noiseSeed = 0);
    std::vector<float> synthesize(Ipa ipa, const std::filesystem::path& referenceAudio,
                                  float alpha = StyleTTS2Constants::defaultAlpha,
                                  float beta = StyleTTS2Constants::defaultBeta, std::uint64_t noiseSeed = 0);
    // Ids as StyleTTS2TextCleaner::encode gives them.
    std::vector<float> synthesize(std::span<const std::int32_t> tokenIds, const std::filesystem::path& referenceAudio,
                                  float alpha = StyleTTS2Constants::defaultAlpha,
                                  float beta = StyleTTS2Constants::defaultBeta, std::uint64_t noiseSeed = 0);
    // A mel from referenceMel(); everything goes unchanged to the synthesizer.
    std::vector<float> synthesize(std::span<const std::int32_t> tokenIds, std::span<const float> referenceMel,
                                  std::int64_t referenceMelFrames, float alpha = StyleTTS2Constants::defaultAlpha,
                                  float beta = StyleTTS2Constants::defaultBeta, std::uint64_t noiseSeed = 0);

    // The recording's mel, to be reused with the last synthesize overload; 0 frames for a
    // recording too short for one.
    ReferenceMel referenceMel(const std::filesystem::path& referenceAudio);

    // Unloads the models and drops the parts; harmless on a manager that holds none.
    void cleanup();

    // A manager on `cacheDirectory`, initialised; initialize()'s error passes through.
    static std::unique_ptr<StyleTTS2Manager> downloadAndCreate(
        std::optional<std::filesystem::path> cacheDirectory = std::nullopt,
        platform::ml::ComputeUnits computeUnits = platform::ml::ComputeUnits::all,
        StyleTTS2ManagerOptions options = {});

    // Whether a model store is held now (also after an initialisation that failed past it).
    bool hasStore() const;
    // Callers waiting for a running initialisation now (not counting the one running it).
    std::size_t waitingInitializations() const { return initialization_.waiting(); }

    // "cpuOnly", "cpuAndGPU", "all", "cpuAndNeuralEngine", or "unknown" for any other value.
    static std::string computeUnitsName(platform::ml::ComputeUnits units);

    const AppLogger& logger() const { return logger_; }

private:
    struct Parts {
        std::shared_ptr<StyleTTS2ModelStore> store;
        std::shared_ptr<const StyleTTS2Phonemizer> phonemizer;
        std::shared_ptr<const StyleTTS2MelExtractor> melExtractor;
        std::shared_ptr<const StyleTTS2Synthesizer> synthesizer;
    };

    void runInitialization();
    Parts parts() const;
    // The file at 24 kHz mono; any failure becomes unsupportedReferenceAudio.
    static std::vector<float> loadReferenceAudio(const std::filesystem::path& referenceAudio);
    static StyleTTS2MelSpectrogram referenceSpectrogram(const StyleTTS2MelExtractor& melExtractor,
                                                        const std::filesystem::path& referenceAudio);
    std::vector<float> synthesizeChunks(const std::vector<std::string>& chunks,
                                        const std::filesystem::path& referenceAudio, float alpha, float beta,
                                        std::uint64_t noiseSeed);

    AppLogger logger_;
    const std::optional<std::filesystem::path> directory_;
    const platform::ml::ComputeUnits computeUnits_;
    const StyleTTS2ManagerOptions options_;

    mutable std::mutex mutex_;
    Parts parts_;
    // Counts cleanups, so a run can tell that one came while it loaded.
    std::uint64_t cleanups_ = 0;
    platform::SingleFlight<> initialization_;
};

}  // namespace coravox
