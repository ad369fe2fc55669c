#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "engine/foundation/core/engine_enums.h"

#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"

// Brings the files the Kokoro front ends read into the local model cache, fetching what is
// missing from the model hub. Holds no state: the file system is the state, so a call after a
// failure resumes with what is still missing.
namespace coravox::KokoroAneResourceDownloader {

inline constexpr std::string_view modelsSubdirectory = "Models";
// The folder below the models folder that holds the shared grapheme-to-phoneme files.
inline constexpr std::string_view sharedG2PSubdirectory = "kokoro";

// Category "KokoroAneResourceDownloader"; made once.
const AppLogger& logger();

// `directory` when given, else "<speech-synthesis cache>/Models".
std::filesystem::path modelsFolder(const std::optional<std::filesystem::path>& directory);

// "g2p_vocab.json", "G2PEncoder.mlmodelc" and "G2PDecoder.mlmodelc" in "<models>/kokoro"; when
// one is missing the English G2P files of the Kokoro repository are downloaded. Throws what the
// cache folder or the download throws. `context` is the transfers' (tests inject theirs).
void ensureG2PAssets(const std::optional<std::filesystem::path>& directory = std::nullopt,
                     const ProgressHandler& progressHandler = {}, const ModelHub::TransferContext& context = {});

// "MultilingualG2PDecoder.mlmodelc" and "MultilingualG2PEncoder.mlmodelc", each a complete
// bundle in "<models>/kokoro"; an incomplete one is brought down from the repository folder of
// the same name. Throws what the cache folder or the download throws.
void ensureMultilingualG2PAssets(const std::optional<std::filesystem::path>& directory = std::nullopt,
                                 const ProgressHandler& progressHandler = {},
                                 const ModelHub::TransferContext& context = {});

// Every single-file fetch below goes to "<base URL>/<repository id>/resolve/main/<path>" of the
// Kokoro repository, one request without retry, and is written atomically. `context` carries the
// stop request and the environment of the transfers (tests inject theirs).

// The variant's repository folder below the models folder, with its stage bundles, "vocab.json"
// and default voice. Outdated stage bundles are migrated first; when any required name needs a
// download (ModelHub::needsDownload: a compiled bundle must validate and hold no ".partial"
// item) the repository is downloaded. Throws the migration's or the
// download's error.
std::filesystem::path ensureModels(KokoroAneVariant variant,
                                   const std::optional<std::filesystem::path>& directory = std::nullopt,
                                   const ProgressHandler& progressHandler = {},
                                   const ModelHub::TransferContext& context = {});

// The voice pack file of `voice` in `repoDirectory` (the folder ensureModels returned). A cached
// file that is no valid pack (size, finite values) is fetched once more; a fetched pack is
// written only once it is valid. Fetched in its binary form, or for English, Spanish and French converted from the JSON form when the
// binary cannot be had. Throws KokoroAneError::downloadFailed for a name with no letter, number
// or "_", KokoroAneError::voiceNotFound when no form can be had, or the file system's error.
std::filesystem::path ensureVoicePack(std::string_view voice, const std::filesystem::path& repoDirectory,
                                      KokoroAneVariant variant, const ModelHub::TransferContext& context = {});

// "<repoDirectory>/g2p" with both Mandarin pinyin tables. `progressHandler` is accepted for the
// callers' symmetry and not used. Throws the first failure.
std::filesystem::path ensureMandarinG2P(const std::filesystem::path& repoDirectory,
                                        const ProgressHandler& progressHandler = {},
                                        const ModelHub::TransferContext& context = {});

// "<repoDirectory>/g2p" with the three jieba HMM tables, or none (logged) when one cannot be
// had; the tables fetched before the failure stay. Never throws.
std::optional<std::filesystem::path> ensureMandarinJiebaHmm(const std::filesystem::path& repoDirectory,
                                                            const ModelHub::TransferContext& context = {});

// "<repoDirectory>/g2pw" with the g2pW text files and the model bundle, or none (logged) when a
// text file cannot be had or the bundle, which only ensureModels brings, is missing. Never throws.
std::optional<std::filesystem::path> ensureMandarinG2pw(const std::filesystem::path& repoDirectory,
                                                        const ModelHub::TransferContext& context = {});

// "<repoDirectory>/g2p" with the Japanese dictionary files. A cached file that fails its check
// is removed and fetched again; a fetched file is taken as it came. Throws the first failure.
std::filesystem::path ensureJapaneseG2P(const std::filesystem::path& repoDirectory,
                                        const ModelHub::TransferContext& context = {});

// "<models>/kokoro/<fileName>", fetched from the repository root when missing. Throws.
std::filesystem::path ensureLexiconCache(std::string_view fileName,
                                         const std::optional<std::filesystem::path>& directory = std::nullopt,
                                         const ModelHub::TransferContext& context = {});

// "<models>/kokoro/us_lexicon_cache.json", or none (logged) when it cannot be had. Never throws.
std::optional<std::filesystem::path> ensureEnglishLexicon(
    const std::optional<std::filesystem::path>& directory = std::nullopt, const ModelHub::TransferContext& context = {});

}  // namespace coravox::KokoroAneResourceDownloader
