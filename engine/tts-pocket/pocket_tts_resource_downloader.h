#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/foundation/core/engine_enums.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"
#include "engine/hub/models/model_names.h"
#include "engine/tts-pocket/pocket_tts_constants_bundle.h"

// Puts every file a PocketTTS configuration needs on disk before anything loads: whole packs
// and bundles through the hub download, single small files by one direct request each, written
// atomically. The folder tree is the only state; a present file counts as had. `context` carries
// the stop request, the waits and the environment of every transfer (tests inject theirs).
namespace coravox::PocketTtsResourceDownloader {

// Category "PocketTtsResourceDownloader" under the default subsystem; made once.
const AppLogger& logger();

// "fp16" or "int8", as the log lines name the precision.
std::string_view precisionName(PocketTtsPrecision precision);

// `directory` when given, else the speech-synthesis cache folder (created when missing).
std::filesystem::path modelsRoot(const std::optional<std::filesystem::path>& directory);
// root/"Models"/"pocket-tts": the local mirror of the repository.
std::filesystem::path repoFolder(const std::filesystem::path& root);

// The language pack's folder, complete for the placement and precision: a pack where any
// required name needs a download (ModelHub::needsDownload: a compiled bundle must validate and
// hold no ".partial" item) or whose "constants_bin" lacks a file the constants loader needs is downloaded (other placements' and precisions' bundles left out), the other
// precision's step bundle is removed, and older caches are repaired. Throws the cache folder's or
// the download's error, or PocketTTSError::modelNotFound when the stateful bundle is not on the
// hub.
std::filesystem::path ensureModels(PocketTtsLanguage language, const std::optional<std::filesystem::path>& directory,
                                   PocketTtsPrecision precision, PocketTtsModelPlacement placement,
                                   const ProgressHandler& progressHandler = {},
                                   const ModelHub::TransferContext& context = {});

// repoFolder/"mimi_encoderv2.mlmodelc", downloaded unless whole (ModelHub::needsDownload). Throws the
// download's error, or PocketTTSError::downloadFailed when the bundle is still not whole afterwards.
std::filesystem::path ensureMimiEncoder(const std::optional<std::filesystem::path>& directory,
                                        const ModelHub::TransferContext& context = {});

// The pack's own encoder bundle, with one clearing and second download when it is still
// incomplete after the first; none (logged) when it cannot be had. Throws only a cancellation.
std::optional<std::filesystem::path> ensurePackMimiEncoder(PocketTtsLanguage language,
                                                           const std::optional<std::filesystem::path>& directory,
                                                           const ModelHub::TransferContext& context = {});

// The voice file of `voice` in languageRoot/"constants_bin", read through the constants loader;
// fetched when missing, and once more when the cached file fails the loader (logged). A fetched
// body is written only once it parses, so a voice that fails leaves no file. Throws PocketTTSError::processingFailed for a name with no letter, number
// or "_", the fetch's error, or the loader's.
PocketTtsVoiceData ensureVoice(std::string_view voice, PocketTtsLanguage language,
                               const std::filesystem::path& languageRoot,
                               const ModelHub::TransferContext& context = {});

// ---- Steps, public for their tests ----


// Whether a pack download leaves the listed repository path out: system litter, the reference
// recording, uncompiled packages, bundles outside `requiredModels` and the "constants" folder.
bool shouldSkipPackFile(std::string_view path, const ModelNames::NameSet& requiredModels);

// Removes the other precision's step bundle from langDir; a failure is logged. Never throws.
void removeStaleVariants(const std::filesystem::path& languageRoot, PocketTtsPrecision precision) noexcept;

// Fetches constants_bin/"bos_before_voice.bin" when missing. Throws.
void backfillBosBeforeVoice(PocketTtsLanguage language, const std::filesystem::path& languageRoot,
                            const ModelHub::TransferContext& context = {});
// Fetches constants_bin/"speaker_proj_weight.bin" when missing; a failure is logged. Never throws
// (a cancellation included: the next call tries again).
void backfillSpeakerProjection(PocketTtsLanguage language, const std::filesystem::path& languageRoot,
                               const ModelHub::TransferContext& context = {}) noexcept;
// Fetches repoFolder/"encoder_recover_pinv.bin" when missing. Throws.
void fetchEncoderRecoverPinv(const std::filesystem::path& repoDirectory, const ModelHub::TransferContext& context = {});
// The same; a failure is logged. Never throws.
void ensureEncoderRecoverPinv(const std::filesystem::path& repoDirectory,
                              const ModelHub::TransferContext& context = {}) noexcept;

// "<base URL>/<repository id after overrides>/resolve/main/<path>". Throws
// ModelRegistry::Error::invalidURL with the text when it does not parse.
std::string directFileURL(std::string_view path, const ModelHub::TransferContext& context = {});

}  // namespace coravox::PocketTtsResourceDownloader
