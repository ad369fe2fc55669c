#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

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

}  // namespace coravox::KokoroAneResourceDownloader
