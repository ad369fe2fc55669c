#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/core/engine_enums.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/file_download.h"
#include "engine/tts-frontend/kokoro_ane_lexicon.h"
#include "engine/tts-frontend/mandarin_custom_lexicon.h"
#include "engine/tts-kokoro/kokoro_ane_compute_units.h"
#include "engine/tts-kokoro/kokoro_ane_synthesis_result.h"
#include "engine/tts-kokoro/kokoro_ane_synthesizer.h"
#include "engine/tts-kokoro/kokoro_ane_vocab.h"
#include "engine/tts-kokoro/kokoro_ane_voice_pack.h"
#include "platform/concurrency/clock.h"
#include "platform/ml/model.h"

namespace coravox {

class MandarinG2P;
class MandarinG2pwModel;
class JapaneseG2P;
class FrenchG2P;
class KokoroAneV3Pipeline;

// Everything the Kokoro synthesizer loads from disk: the seven legacy stage models or the V3
// pipeline, the phoneme vocabulary, the voice packs and the per-language front ends. Files come
// through the resource downloader or the V3 installer; the store decides what to load, with
// which settings, and joins concurrent load requests onto one load. Safe from any thread; the
// lock is never held while downloading, loading or running a model.
// The store's result of one V3 run: Albert buckets summed into albert, decoder buckets into
// decoder, the source generator as generator; a missing timing counts as 0.
KokoroAneSynthesisResult kokoroAneV3SynthesisResult(const std::vector<std::int32_t>& inputIds,
                                                    std::vector<float> samples, int acousticFrames,
                                                    std::vector<std::int32_t> predictedDurations,
                                                    const std::map<std::string, double>& timings,
                                                    bool usedFastVocoder);

class KokoroAneModelStore final : public KokoroAneStageModelSource {
public:
    // `directory` is the models root (none: the downloader's default root); `context` carries
    // the transfers' environment (tests inject their hub); `clock` times the Spanish retry
    // (null: the system clock). Loads nothing. For V3, fails at once as
    // KokoroAneV3Assets::requirePinnedDigests does when this build lacks the language's digests.
    KokoroAneModelStore(std::optional<std::filesystem::path> directory, KokoroAneComputeUnits computeUnits,
                        KokoroAneVariant variant, KokoroAneVersion version, ModelHub::TransferContext context = {},
                        std::shared_ptr<const platform::Clock> clock = nullptr);
    // Requests the stop of a running load and waits for its thread.
    ~KokoroAneModelStore() override;

    KokoroAneModelStore(const KokoroAneModelStore&) = delete;
    KokoroAneModelStore& operator=(const KokoroAneModelStore&) = delete;

    // Returns once the store is loaded. Callers that arrive while a load runs join it and see its
    // outcome; the load runs on a thread of its own, so a caller's stop request does not end it
    // (only cleanup() does: the load then fails with platform::CancellationError before its
    // commit). Throws the load's failure unchanged.
    void loadIfNeeded();

    // The loaded stage model; KokoroAneError::modelNotLoaded(bundleName(stage)) when none.
    std::shared_ptr<platform::ml::Model> model(KokoroAneStage stage) const override;
    // modelNotLoaded("vocab.json") before a load.
    KokoroAneVocab vocabulary() const;
    // The voice pack of `name`, loaded and cached on first use; modelNotLoaded("voice pack (repo
    // not initialized)") before a load. Download and load failures pass through, nothing cached.
    KokoroAneVoicePack voicePack(const std::string& name);
    bool isLoaded() const;
    KokoroAneVersion version() const { return version_; }
    KokoroAneVariant variant() const { return variant_; }
    const KokoroAneComputeUnits& computeUnits() const { return computeUnits_; }
    // The folder of the loaded model set; none before a load and after cleanup().
    std::optional<std::filesystem::path> repoDirectory() const;

    // Front ends, cached once built (defined with the front-end loading).
    std::shared_ptr<MandarinG2P> mandarinG2PPipeline();
    void setMandarinCustomLexicon(MandarinCustomLexicon lexicon);
    std::shared_ptr<JapaneseG2P> japaneseG2PPipeline();
    std::shared_ptr<FrenchG2P> frenchG2PPipeline();
    // Never throws; the empty lexicon when unavailable (no new attempt for 300 s).
    KokoroAneLexicon spanishLexicon();

    // One utterance through the V3 pipeline, style = styleTimbre then styleS.
    // modelNotLoaded("ANE-v3") without a pipeline; the pipeline's failures pass through.
    KokoroAneSynthesisResult synthesizeV3(const std::vector<std::int32_t>& inputIds, const std::vector<float>& styleS,
                                          const std::vector<float>& styleTimbre, float speed,
                                          std::stop_token stop = {});

    // Cancels a running load, then drops every loaded and cached thing; keeps the construction
    // arguments and the Mandarin custom lexicon.
    void cleanup();

    // Category "KokoroAneModelStore".
    static const AppLogger& logger();

private:
    friend struct KokoroAneModelStoreTestAccess;
    struct FrontEnds;

    bool isLoadedLocked() const;
    // voicePack with the given transfers: a load's own stop request reaches its default voice's fetch.
    KokoroAneVoicePack voicePack(const std::string& name, const ModelHub::TransferContext& transfers);

    // Runs on the load's own thread; commits under the lock after its cancellation check.
    void performLoad(std::stop_token stop);
    void performLegacyLoad(std::stop_token stop);
    void performV3Load(std::stop_token stop);
    // Never throws; none means dictionary-only.
    std::optional<MandarinG2pwModel> loadMandarinG2pw(const std::filesystem::path& repoDirectory);
    std::chrono::steady_clock::time_point now() const;

    const KokoroAneVersion version_;
    const std::optional<std::filesystem::path> directory_;
    const KokoroAneComputeUnits computeUnits_;
    const KokoroAneVariant variant_;
    const ModelHub::TransferContext context_;
    const std::shared_ptr<const platform::Clock> clock_;

    mutable std::mutex mutex_;
    std::shared_ptr<KokoroAneV3Pipeline> v3Pipeline_;
    std::optional<std::shared_future<void>> loadingTask_;
    // Callers that joined a running load instead of starting one.
    std::size_t joinedLoads_ = 0;
    std::stop_source loadStop_;
    std::jthread loadThread_;
    std::map<KokoroAneStage, std::shared_ptr<platform::ml::Model>> models_;
    std::optional<KokoroAneVocab> vocab_;
    std::map<std::string, KokoroAneVoicePack, std::less<>> voicePacks_;
    std::optional<std::filesystem::path> repoDirectory_;
    std::shared_ptr<MandarinG2P> mandarinG2P_;
    std::shared_ptr<JapaneseG2P> japaneseG2P_;
    std::shared_ptr<FrenchG2P> frenchG2P_;
    std::optional<KokoroAneLexicon> spanishLexiconCache_;
    std::optional<std::chrono::steady_clock::time_point> spanishLexiconRetryAfter_;
    MandarinCustomLexicon mandarinCustomLexicon_;
};

}  // namespace coravox
