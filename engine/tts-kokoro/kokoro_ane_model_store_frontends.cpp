// The store's per-language front ends: built on first request from the files the resource
// downloader brings, then cached. The store's lock is taken only to read and publish the caches,
// never while a file is fetched or a model loads.

#include <chrono>
#include <exception>
#include <string>
#include <utility>

#include "engine/foundation/core/repo.h"
#include "engine/tts-frontend/french_g2p.h"
#include "engine/tts-frontend/japanese_g2p.h"
#include "engine/tts-frontend/kokoro_ane_lexicon.h"
#include "engine/tts-frontend/kokoro_ane_types.h"
#include "engine/tts-frontend/mandarin_bert_tokenizer.h"
#include "engine/tts-frontend/mandarin_g2p.h"
#include "engine/tts-frontend/mandarin_g2pw_model.h"
#include "engine/tts-frontend/mandarin_jieba_hmm.h"
#include "engine/tts-frontend/mandarin_pinyin_dict.h"
#include "engine/tts-frontend/mandarin_polyphone_catalog.h"
#include "engine/tts-frontend/multilingual_g2p_model.h"
#include "engine/tts-frontend/tts_types.h"
#include "engine/tts-kokoro/kokoro_ane_model_store.h"
#include "engine/tts-kokoro/kokoro_ane_resource_downloader.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/ml/model_configuration.h"
#include "platform/ml/model_loader.h"

namespace coravox {

// Static helpers that reach the store's state only through their arguments. Being nested lets the
// header declare the name alone.
struct KokoroAneModelStore::FrontEnds {
    // The French fallback for one word the lexicon lacks. It keeps no reference to the store (the
    // French front end may outlive it), only a copy of the transfers' context.
    static std::optional<std::string> frenchFallbackPhonemes(const std::string& word,
                                                             const ModelHub::TransferContext& context);

    // Where the Japanese assets live before any model set is loaded.
    static std::filesystem::path defaultJapaneseRepoDirectory(const std::optional<std::filesystem::path>& directory);

    // Counted from the moment the failure is handled. The comparison in spanishLexicon() is
    // strict: 299.999 s after a failure the empty lexicon comes back, at exactly 300 s a new
    // attempt starts.
    static constexpr std::chrono::seconds spanishRetryDelay{300};
};

std::optional<std::string> KokoroAneModelStore::FrontEnds::frenchFallbackPhonemes(
    const std::string& word, const ModelHub::TransferContext& context) {
    // Asked for on each fallback call, so a French front end can be built without the multilingual
    // model being present. The nullopt leaves the choice of folder to the downloader, whatever
    // root the store had. An exception from here or from the model leaves the function as it is.
    KokoroAneResourceDownloader::ensureMultilingualG2PAssets(std::nullopt, {}, context);
    const std::optional<std::vector<std::string>> phonemes =
        MultilingualG2PModel::shared().phonemize(word, MultilingualG2PLanguage::french);
    // None means that the model gave no answer, which differs from an empty list of phonemes: that
    // would come back as an empty string.
    if (!phonemes) return std::nullopt;
    std::string joined;
    // Joined without a separator: "ʃ" and "a" give "ʃa".
    for (const std::string& phoneme : *phonemes) joined += phoneme;
    return joined;
}

std::filesystem::path KokoroAneModelStore::FrontEnds::defaultJapaneseRepoDirectory(
    const std::optional<std::filesystem::path>& directory) {
    // A given directory is already the models root and is taken as it stands. The speech cache
    // folder is only asked for when there is none.
    const std::filesystem::path models =
        directory ? *directory : TtsCacheDirectory::ensure() / KokoroAneResourceDownloader::modelsSubdirectory;
    // With the root "root" this is "root/kokoro-82m-coreml/ANE-ja"; ensureJapaneseG2P() puts its
    // files into a "g2p" folder below it.
    return models / folderName(Repo::kokoroAneJa);
}

// The lock is released while building, so concurrent first requests do not join: each builds and
// returns its own front end, and the one published last stays cached.
std::shared_ptr<MandarinG2P> KokoroAneModelStore::mandarinG2PPipeline() {
    std::filesystem::path repo;
    {
        const std::lock_guard lock(mutex_);
        if (mandarinG2P_) return mandarinG2P_;
        // Tested before the repository, so a store of another language reports that even when
        // nothing is loaded.
        if (variant_ != KokoroAneVariant::mandarin) {
            throw KokoroAneError::inputProcessingFailed("Mandarin G2P requested on a non-mandarin store");
        }
        if (!repoDirectory_) throw KokoroAneError::modelNotLoaded("Mandarin G2P (repo not initialized)");
        // A copy, because cleanup() may reset the member as soon as the lock is released.
        repo = *repoDirectory_;
    }

    // The pinyin tables are required: a failed fetch or parse goes to the caller, nothing is
    // cached, and the next request starts again from here.
    const std::filesystem::path g2pDirectory = KokoroAneResourceDownloader::ensureMandarinG2P(repo, {}, context_);
    MandarinPinyinDict dict = MandarinPinyinDict::load(g2pDirectory / KokoroAneConstants::g2pPinyinSingleFile,
                                                       g2pDirectory / KokoroAneConstants::g2pPinyinPhrasesFile);

    // Stays empty when the tables are absent or unreadable; the front end is then built without
    // HMM segmentation. Only the unreadable case logs a warning.
    std::optional<MandarinJiebaHmm> jieba;
    if (const std::optional<std::filesystem::path> tables =
            KokoroAneResourceDownloader::ensureMandarinJiebaHmm(repo, context_)) {
        try {
            jieba.emplace(MandarinJiebaHmm{MandarinJiebaHmmTables::load(*tables)});
            logger().info("Loaded jieba HMM tables (emit chars=" + std::to_string(jieba->tables.emit().size()) + ")");
        } catch (const platform::CancellationError&) {
            // Has to stand before the general handler. A cancellation ends the whole request and
            // must not be taken for broken tables, which would cache a front end without
            // segmentation.
            throw;
        } catch (const std::exception& error) {
            logger().warning(std::string("Jieba HMM tables failed to parse (") + error.what() +
                             "); HMM segmentation disabled.");
        }
    }

    std::optional<MandarinG2pwModel> g2pw = loadMandarinG2pw(repo);

    // The counts and flags for the log line are read here because the next statement moves the
    // dictionary, the tables and the model away.
    const std::size_t phraseCount = dict.phrases().size();
    const std::size_t singleCount = dict.singles().size();
    const bool hasJieba = jieba.has_value();
    const bool hasG2pw = g2pw.has_value();
    auto built = std::make_shared<MandarinG2P>(std::move(dict), std::move(jieba), std::move(g2pw));
    {
        // The lexicon is taken at publication, so one set while the front end was being built
        // is not lost.
        const std::lock_guard lock(mutex_);
        built->customLexicon = mandarinCustomLexicon_;
        // Published only after its custom lexicon is set, so no caller gets a cached front end
        // without it.
        mandarinG2P_ = built;
    }
    logger().info("Loaded Mandarin G2P (phrases=" + std::to_string(phraseCount) +
                  ", singles=" + std::to_string(singleCount) + ", jieba=" + (hasJieba ? "true" : "false") +
                  ", g2pw=" + (hasG2pw ? "on" : "off") + ")");
    return built;
}

std::optional<MandarinG2pwModel> KokoroAneModelStore::loadMandarinG2pw(const std::filesystem::path& repoDirectory) {
    const std::optional<std::filesystem::path> folder =
        KokoroAneResourceDownloader::ensureMandarinG2pw(repoDirectory, context_);
    // No folder means that the model is not to be had; the dictionary-only mode then shows just as
    // "g2pw=off" in the caller's log line.
    if (!folder) return std::nullopt;
    try {
        // The two small files are parsed before the model loads, so a bad vocabulary ends the
        // attempt early.
        MandarinBertTokenizer tokenizer = MandarinBertTokenizer::load(*folder / KokoroAneConstants::g2pwVocabFile);
        MandarinPolyphoneCatalog catalog =
            MandarinPolyphoneCatalog::load(*folder / KokoroAneConstants::g2pwPolyphonicCharsFile);
        platform::ml::ModelConfiguration configuration;
        // Fixed for this model; the store's own computeUnits_ do not apply to it.
        configuration.computeUnits = platform::ml::ComputeUnits::cpuAndNeuralEngine;
        std::shared_ptr<platform::ml::Model> model =
            platform::ml::loadModel(*folder / KokoroAneConstants::g2pwModelBundle, configuration);
        return MandarinG2pwModel(std::move(model), std::move(tokenizer), std::move(catalog),
                                 MandarinBertTokenizer::defaultMaxLength);
    } catch (const std::exception& error) {
        logger().info(std::string("g2pW load failed (") + error.what() + ") \u2014 Mandarin G2P will run dict-only");
        return std::nullopt;
    }
}

void KokoroAneModelStore::setMandarinCustomLexicon(MandarinCustomLexicon lexicon) {
    const std::lock_guard lock(mutex_);
    mandarinCustomLexicon_ = std::move(lexicon);
    // Without a cached front end there is nothing to replace; mandarinG2PPipeline() picks the
    // stored lexicon up when it builds one.
    if (!mandarinG2P_) return;
    // A copy with the new lexicon replaces the cached front end: its dictionary, tables and
    // model are shared, and a caller still running the earlier one is never written under.
    auto replaced = std::make_shared<MandarinG2P>(*mandarinG2P_);
    // Copied from the member, since the parameter was moved from above.
    replaced->customLexicon = mandarinCustomLexicon_;
    mandarinG2P_ = std::move(replaced);
}

std::shared_ptr<JapaneseG2P> KokoroAneModelStore::japaneseG2PPipeline() {
    std::optional<std::filesystem::path> repo;
    {
        const std::lock_guard lock(mutex_);
        if (japaneseG2P_) return japaneseG2P_;
        if (variant_ != KokoroAneVariant::japanese) {
            throw KokoroAneError::inputProcessingFailed("Japanese G2P requested on a non-japanese store");
        }
        // May be none. Unlike the Mandarin front end, this one needs no loaded model set, and the
        // default folder steps in below.
        repo = repoDirectory_;
    }
    if (!repo) repo = FrontEnds::defaultJapaneseRepoDirectory(directory_);

    const std::filesystem::path assets = KokoroAneResourceDownloader::ensureJapaneseG2P(*repo, context_);
    auto built = std::make_shared<JapaneseG2P>(assets);
    {
        const std::lock_guard lock(mutex_);
        japaneseG2P_ = built;
    }
    logger().info("Loaded Japanese G2P (MeCab + Cutlet)");
    return built;
}

std::shared_ptr<FrenchG2P> KokoroAneModelStore::frenchG2PPipeline() {
    {
        const std::lock_guard lock(mutex_);
        if (frenchG2P_) return frenchG2P_;
        if (variant_ != KokoroAneVariant::french) {
            throw KokoroAneError::inputProcessingFailed("French G2P requested on a non-french store");
        }
    }

    // The nullopt selects the downloader's default root; directory_ has no effect on where the
    // French lexicon lies.
    const std::filesystem::path file =
        KokoroAneResourceDownloader::ensureLexiconCache(KokoroAneConstants::frenchLexiconCacheFile, std::nullopt, context_);
    KokoroAneLexicon lexicon = KokoroAneLexicon::load(file);
    const std::size_t entries = lexicon.lower().size();
    // The callback captures a copy of the context and not `this`, so it still works after the
    // store is destroyed. The entry count is read above because the lexicon is moved here.
    auto built = std::make_shared<FrenchG2P>(
        std::move(lexicon), [context = context_](const std::string& word) {
            return FrontEnds::frenchFallbackPhonemes(word, context);
        });
    {
        const std::lock_guard lock(mutex_);
        frenchG2P_ = built;
    }
    logger().info("Loaded French G2P (" + std::to_string(entries) + " lexicon entries)");
    return built;
}

KokoroAneLexicon KokoroAneModelStore::spanishLexicon() {
    {
        const std::lock_guard lock(mutex_);
        // Looked at before the retry time, so a lexicon that one caller loaded wins over a failure
        // that another recorded.
        if (spanishLexiconCache_) return *spanishLexiconCache_;
        if (spanishLexiconRetryAfter_ && now() < *spanishLexiconRetryAfter_) return KokoroAneLexicon::empty();
    }

    try {
        const std::filesystem::path file = KokoroAneResourceDownloader::ensureLexiconCache(
            KokoroAneConstants::spanishLexiconCacheFile, std::nullopt, context_);
        KokoroAneLexicon lexicon = KokoroAneLexicon::load(file);
        {
            // This inner scope ends before the logging, and the lock is also released on the way
            // to the handler below, which takes the same non-recursive mutex.
            const std::lock_guard lock(mutex_);
            spanishLexiconCache_ = lexicon;
            spanishLexiconRetryAfter_.reset();
        }
        logger().info("Loaded Spanish lexicon (" + std::to_string(lexicon.lower().size()) + " exceptions)");
        return lexicon;
    } catch (const std::exception& error) {
        logger().warning(std::string("Spanish lexicon unavailable (") + error.what() +
                         "); using spelling rules only");
        const std::lock_guard lock(mutex_);
        // Later requests return early until this time has come, so neither the download nor the
        // warning is repeated for each utterance.
        spanishLexiconRetryAfter_ = now() + FrontEnds::spanishRetryDelay;
        return KokoroAneLexicon::empty();
    }
}

}  // namespace coravox
