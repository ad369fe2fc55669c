#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/foundation/core/engine_enums.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/system/environment.h"
#include "engine/hub/download/file_download.h"
#include "engine/tts-frontend/g2p_model.h"
#include "engine/tts-frontend/kokoro_ane_english_phonemizer.h"
#include "engine/tts-frontend/lexicon_asset_cache.h"
#include "engine/tts-frontend/mandarin_custom_lexicon.h"
#include "engine/tts-kokoro/kokoro_ane_compute_units.h"
#include "engine/tts-kokoro/kokoro_ane_model_store.h"
#include "engine/tts-kokoro/kokoro_ane_synthesis_result.h"

namespace coravox {

// The advice for a system build whose model runtime is known to crash Kokoro synthesis; none
// for every other build. `isMacOS` tells the desktop system from the other systems of a release. `issuesHost` is the host that starts the issue-page
// addresses ("https://github.com" by default).
std::optional<std::string> knownUnsafeOSMessage(int major, int minor, bool isMacOS,
                                                std::string_view issuesHost = "https://github.com");

// The issue-page host: "CORAVOX_ISSUES_URL" when set and not empty, else "https://github.com".
std::string kokoroIssuesHost(const Environment& environment);

// True when the text is not empty and every scalar lies in the Latin/IPA/punctuation ranges that
// phoneme strings are written in (ASCII digits, tab and line feed are outside).
bool looksLikePhonemeText(std::string_view text);

// What the manager reaches outside itself; tests inject theirs.
struct KokoroAneManagerOptions {
    // Handed to every download the manager asks for (the stop request, the environment).
    ModelHub::TransferContext transfer;
    // For the issue-page host; none: the process environment.
    Environment environment;
    // The English G2P model whose vocabulary prepareEnglishFrontend loads; none: G2PModel::shared().
    std::shared_ptr<G2PModel> g2pModel;
    // The English phonemizer's neural fallback; none: the shared model.
    KokoroAneEnglishPhonemizer::NeuralFallback neuralFallback;
};

// Text in one language to 24 kHz mono speech: the variant's front end, chunks of at most 510
// scalars, one back-end run per chunk (seven-stage or V3, by the store's version), the runs
// joined. Operations may be called from any thread; the fields are guarded by one mutex that is
// never held while the store, a front end, a download or a model works, so overlapping calls
// repeat work rather than wait.
class KokoroAneManager {
public:
    // Loads nothing. A given store keeps its own directory, compute units and version.
    KokoroAneManager(KokoroAneVariant variant, std::optional<std::string> defaultVoice = std::nullopt,
                     std::optional<std::filesystem::path> directory = std::nullopt,
                     KokoroAneComputeUnits computeUnits = KokoroAneComputeUnits::defaultUnits(),
                     std::shared_ptr<KokoroAneModelStore> modelStore = nullptr,
                     KokoroAneVersion version = KokoroAneVersion::legacy, KokoroAneManagerOptions options = {});

    // Logs the OS advice for KokoroAneHostSystem::current() (none on Linux), loads the store, prepares the variant's front end, then loads
    // the preload voices. The first failure is thrown.
    void initialize(const std::optional<std::set<std::string>>& preloadVoices = std::nullopt);
    bool isAvailable() const;
    // Not checked: a name without a pack fails at the next synthesis.
    void setDefaultVoice(std::string voice);
    void setMandarinCustomLexicon(MandarinCustomLexicon lexicon);
    void setEnglishCustomLexicon(std::unordered_map<std::string, std::string> lexicon);
    std::string englishPhonemes(std::string_view text);
    void prepareEnglishFrontend();
    void cleanup();

    // WAV bytes (16-bit mono PCM). `stop` is checked before each chunk and handed to the back end;
    // a request ends the call with platform::CancellationError.
    std::vector<std::uint8_t> synthesize(std::string_view text, const std::optional<std::string>& voice = std::nullopt,
                                         float speed = 1.0f, std::stop_token stop = {});
    KokoroAneSynthesisResult synthesizeDetailed(std::string_view text,
                                                const std::optional<std::string>& voice = std::nullopt,
                                                float speed = 1.0f, std::stop_token stop = {});
    std::string phonemes(std::string_view text);
    // No front end, no chunking: more than 510 scalars fail with phonemeSequenceTooLong.
    std::vector<std::uint8_t> synthesizeFromPhonemes(std::string_view phonemes,
                                                     const std::optional<std::string>& voice = std::nullopt,
                                                     float speed = 1.0f, std::stop_token stop = {});
    KokoroAneSynthesisResult synthesizeFromPhonemesDetailed(std::string_view phonemes,
                                                            const std::optional<std::string>& voice = std::nullopt,
                                                            float speed = 1.0f, std::stop_token stop = {});

    KokoroAneVariant variant() const { return variant_; }
    std::string defaultVoice() const;
    const std::shared_ptr<KokoroAneModelStore>& store() const { return store_; }
    // Whether a complete English phonemizer is cached.
    bool hasCachedEnglishPhonemizer() const;

    // The WAV bytes of a result; an encoder failure becomes audioConversionFailed.
    static std::vector<std::uint8_t> wavData(const KokoroAneSynthesisResult& result);

private:
    // (normalised text or none, phonemes).
    std::pair<std::optional<std::string>, std::string> phonemize(std::string_view text);
    // English read a sentence at a time: each chunk is synthesised as soon as its phonemes are
    // whole, so the first one does not wait for the rest of the text to be normalised.
    KokoroAneSynthesisResult synthesizeEnglishBySentence(std::string_view text, const std::optional<std::string>& voice,
                                                         float speed, std::stop_token stop);
    KokoroAneSynthesisResult synthesizePhonemes(std::string_view phonemes, std::optional<std::string> normalizedText,
                                                const std::optional<std::string>& voice, float speed,
                                                std::stop_token stop);
    std::string englishPhonemesFromNormalized(const std::string& normalized);
    std::shared_ptr<const KokoroAneEnglishPhonemizer> resolveEnglishPhonemizer();
    static std::string requirePhonemes(std::string phonemes, std::string_view source);

    AppLogger logger_;
    std::shared_ptr<KokoroAneModelStore> store_;
    const KokoroAneVariant variant_;
    KokoroAneManagerOptions options_;

    mutable std::mutex mutex_;
    std::string defaultVoice_;
    std::shared_ptr<const KokoroAneEnglishPhonemizer> englishPhonemizer_;
    std::unordered_map<std::string, std::string> englishCustomLexicon_;
    std::shared_ptr<LexiconAssetCache> englishLexiconCache_;
    bool englishFrontendReady_ = false;
};

}  // namespace coravox
