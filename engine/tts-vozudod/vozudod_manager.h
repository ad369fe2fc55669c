#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/file_download.h"
#include "engine/tts-frontend/g2p_model.h"
#include "engine/tts-frontend/text_chunker.h"
#include "engine/tts-styletts2/styletts2_phonemizer.h"
#include "engine/tts-vozudod/vozudod_constants.h"
#include "engine/tts-vozudod/vozudod_model_store.h"
#include "engine/tts-vozudod/vozudod_synthesizer.h"
#include "platform/concurrency/single_flight.h"
#include "platform/ml/model_configuration.h"

namespace coravox {

// The 178 Unicode scalars the Vozudod models know, in id order (id 0 is the blank "_").
const std::vector<char32_t>& vozudodSymbolTable();
// Scalar to id, filled in table order, so a scalar listed twice (the apostrophe, ids 174 and
// 176) keeps its later id.
const std::unordered_map<char32_t, std::int32_t>& vozudodSymbolIds();
// Every scalar of the table as a one-scalar UTF-8 string: the tokens a lexicon entry may use.
const std::unordered_set<std::string>& vozudodAllowedTokens();
// "," "." ";" ":" "!" "?" "…" "—": where a phoneme chunk may end besides white space.
const SynthesisCharacterSet& vozudodChunkBreakCharacters();

// What the product leaves at its defaults in a Vozudod manager; tests inject the transfers and
// the G2P.
struct VozudodManagerOptions {
    // Stop request and environment of the model and front-end downloads.
    ModelHub::TransferContext context = {};
    // The English G2P loaded with the front end and used for words the lexicon misses; none:
    // G2PModel::shared().
    std::shared_ptr<G2PModel> g2p = nullptr;
};

// The Vozudod family's public entry: English text or IPA phonemes to 24 kHz mono samples. The
// phonemes are cut into chunks of at most 240 characters, each chunk becomes blank-interleaved
// symbol ids rendered by the synthesizer, and chunks are joined by silences whose length
// follows the punctuation ending the previous chunk.
//
// Operations may be called from several threads. The lock is never held across a download, a
// model load, a phonemization or a chunk's rendering; each call takes a snapshot of the loaded
// parts, so a cleanup() during a synthesis leaves that synthesis running on what it took, and a
// cleanup() during an initialize() wins (that run's front end is dropped).
class VozudodManager {
public:
    using Options = VozudodManagerOptions;

    // A phoneme string, to tell the phoneme entry from the text entry.
    struct Ipa {
        std::string_view phonemes;
    };

    // 24000.
    virtual std::int64_t sampleRate() const;

    // Stores the arguments; loads nothing.
    VozudodManager(VozudodVariant variant, std::optional<std::filesystem::path> directory,
                   platform::ml::ComputeUnits computeUnits, float noiseScale, float speed, Options options = {});
    VozudodManager(const VozudodManager&) = delete;
    VozudodManager& operator=(const VozudodManager&) = delete;

    // True once the models are loaded (with or without a working English front end).
    virtual bool isAvailable() const;

    // Loads the models, then the English front end, unless both are loaded already. A model
    // failure propagates and leaves the manager unchanged; a front-end failure is logged and
    // leaves phoneme input working with empty lexicons. Phoneme input works as soon as the
    // models are in, before the front end. A call arriving while another runs waits for it and
    // shares its outcome, so it never returns with the front end still loading; a failure is
    // not remembered. The context's stop ends only the caller's own wait.
    virtual void initialize();

    // Phonemizes the text and renders the phonemes. notInitialized without a front end; a
    // phonemizer failure becomes phonemizationFailed.
    virtual std::vector<float> synthesize(std::string_view text, std::uint64_t noiseSeed);

    // Chunk i renders with seed noiseSeed + i (wrapping). notInitialized without models;
    // inputProcessingFailed for a speed that is not finite and positive, for no chunk and for
    // no audio; the synthesizer's errors end the call.
    virtual std::vector<float> synthesize(Ipa ipa, std::uint64_t noiseSeed);

    // Unloads the models and drops the front end; initialize() then starts afresh.
    virtual void cleanup();

    virtual ~VozudodManager() = default;

    // Creates a manager with the default noise scale and speed and initialises it.
    static std::unique_ptr<VozudodManager> downloadAndCreate(VozudodVariant variant,
                                                             std::optional<std::filesystem::path> directory,
                                                             platform::ml::ComputeUnits computeUnits,
                                                             Options options = {});

    // Ids of the scalars of `phonemes` the symbol table holds; the others are dropped.
    static std::vector<std::int32_t> tokenize(std::string_view phonemes);
    // A 0 before every id and one after the last; [0] for none.
    static std::vector<std::int32_t> interleaveBlanks(const std::vector<std::int32_t>& ids);
    // The silence after a chunk, by its last character once trimmed: "?" 6720, "!" 5760, "."
    // 5280, ";" 3840, ":" 3120, "," 2160, anything else (or nothing) 1920.
    static std::int64_t pauseSamples(std::string_view chunk);
    // "cpuOnly", "cpuAndGPU", "all", "cpuAndNeuralEngine", or "unknown" for any other value.
    static std::string computeUnitsLabel(platform::ml::ComputeUnits units);

    const AppLogger& logger() const { return logger_; }
    // Callers waiting for a running initialisation now (not counting the one running it).
    std::size_t waitingInitializations() const { return initialization_.waiting(); }

private:
    // The steps of initialize(), one run at a time.
    void initializeOnce();
    // Throws what the front end's steps throw.
    std::shared_ptr<const StyleTTS2Phonemizer> loadFrontEnd(std::size_t& entries) const;

    const AppLogger logger_;
    const VozudodVariant variant_;
    const std::optional<std::filesystem::path> directory_;
    const platform::ml::ComputeUnits computeUnits_;
    const float noiseScale_;
    const float speed_;
    const Options options_;

    mutable std::mutex mutex_;
    std::shared_ptr<VozudodModelStore> store_;
    std::shared_ptr<const VozudodSynthesizer> synthesizer_;
    std::shared_ptr<const StyleTTS2Phonemizer> phonemizer_;
    platform::SingleFlight<> initialization_;
};

}  // namespace coravox
