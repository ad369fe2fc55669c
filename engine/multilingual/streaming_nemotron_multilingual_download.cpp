// Fetching one multilingual variant into the models folder, and mending a cached tokenizer that
// an older upload left with a second "<blank>" entry.

#include <cstdint>
#include <limits>
#include <system_error>

#include <nlohmann/json.hpp>

#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/core/repo.h"
#include "engine/foundation/ml/ml_model_configuration_utils.h"
#include "engine/hub/download/model_download.h"
#include "engine/hub/models/model_names.h"
#include "engine/multilingual/streaming_nemotron_multilingual_asr_manager.h"
#include "platform/files/file_access.h"

namespace coravox {

namespace fs = std::filesystem;
namespace Names = ModelNames::NemotronMultilingualStreaming;

namespace {

// A token id as the tokenizer's keys write it: an optional sign and decimal digits only, within
// 64 bits.
std::optional<std::int64_t> decimalTokenId(std::string_view key) {
    bool negative = false;
    // The sign is stripped here and applied at the end, so "+5" and "5" name the same id.
    if (!key.empty() && (key.front() == '+' || key.front() == '-')) {
        negative = key.front() == '-';
        key.remove_prefix(1);
    }
    // Catches the empty key and a bare sign, which would otherwise read as 0.
    if (key.empty()) return std::nullopt;
    // Accumulated towards the negative side, whose range is one larger.
    std::int64_t value = 0;
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    for (const char c : key) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Division rounds towards zero, so this refuses exactly the digits that would push the
        // value below the lowest. With -922337203685477580 so far, a final 8 still fits and lands
        // on the lowest value, while a 9 is refused before the multiplication can overflow.
        if (value < (lowest + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    // 9223372036854775808 without a minus sign arrives here as the lowest value, which has no
    // positive counterpart to return.
    if (value == lowest) return std::nullopt;
    return -value;
}

// Moves `from` to `to` unless something is already at `to`.
void moveIfFree(const fs::path& from, const fs::path& to) {
    std::error_code error;
    // The link itself is examined, not its target, so a dangling link also counts as taken. The
    // error codes keep this from throwing inside the caller's catch block.
    if (fs::exists(fs::symlink_status(to, error))) return;
    fs::rename(from, to, error);
}

}  // namespace

bool StreamingNemotronMultilingualAsrManager::isPackagePath(std::string_view path) {
    // Matches anywhere in the path, so files inside a package are caught as well as the package
    // folder itself.
    return path.find(".mlpackage") != std::string_view::npos;
}

bool StreamingNemotronMultilingualAsrManager::tokenizerHasDuplicateBlank(const fs::path& tokenizer,
                                                                         const fs::path& metadata) {
    // Anything unreadable is left to the tokenizer's own reader: only a clear duplicate counts.
    try {
        const NemotronMultilingualStreamingConfig config(metadata);
        const nlohmann::json pieces = nlohmann::json::parse(platform::readFile(tokenizer));
        if (!pieces.is_object()) return false;
        for (const auto& [key, value] : pieces.items()) {
            // The whole table is checked before any entry is judged: {"5": "<blank>", "6": 7}
            // gives false although key 5 alone would count. The reference taken in the second loop
            // relies on this.
            if (!value.is_string()) return false;
        }
        for (const auto& [key, value] : pieces.items()) {
            if (value.get_ref<const std::string&>() != "<blank>") continue;
            const std::optional<std::int64_t> id = decimalTokenId(key);
            // A key that is no decimal id is passed over. With a blank index of 12, an entry at 4
            // counts even when 12 has no "<blank>" at all, while "012" reads as 12 and does not.
            if (id && *id != config.blankIdx) return true;
        }
        return false;
    } catch (...) {
        return false;
    }
}

// Returns the variant's folder, downloading it if its metadata is absent. A failed first download
// is thrown, since there is nothing to fall back on; a failed tokenizer repair is only logged, and
// the cached folder is returned.
fs::path StreamingNemotronMultilingualAsrManager::downloadVariant(std::string_view languageCode, int chunkMs,
                                                                  const std::optional<fs::path>& directory,
                                                                  const ProgressHandler& progressHandler,
                                                                  const ModelHub::TransferContext& context) {
    const AppLogger logger("NemotronMultilingualStreaming");
    // For example, "fr" with 1120 gives "latin/1120ms", so languages of one family share a folder.
    const std::string subPath = languageDirectory(languageCode) + "/" + std::to_string(chunkMs) + "ms";
    const fs::path root = directory ? *directory : MLModelConfigurationUtils::defaultModelsDirectory();
    const fs::path repositoryFolder = root / std::string(folderName(Repo::nemotronMultilingual));
    const fs::path variantFolder = repositoryFolder / subPath;
    const fs::path metadata = variantFolder / std::string(Names::metadata);

    const auto fetch = [&] {
        ModelHub::download(Repo::nemotronMultilingual, subPath, repositoryFolder, DownloadConfig::defaults(),
                           progressHandler, [](const std::string& path) { return isPackagePath(path); }, context);
    };

    // Only the metadata decides whether the variant is here; missing models show at the load.
    if (!platform::fileExists(metadata)) {
        logger.info("Downloading multilingual variant " + subPath + " (.mlmodelc only)...");
        fetch();
        return variantFolder;
    }

    const fs::path tokenizer = variantFolder / std::string(Names::tokenizer);
    if (!tokenizerHasDuplicateBlank(tokenizer, metadata)) {
        logger.info("Using cached multilingual variant at " + variantFolder.string());
        return variantFolder;
    }

    logger.warning("Cached tokenizer.json at " + tokenizer.string() +
                   " has a corrupt duplicate '<blank>' entry \u2014 re-downloading the fixed file");
    fs::path aside = tokenizer;
    aside += ".corrupt";
    std::error_code ignored;
    // Clears what an interrupted repair left, whether file or folder, so that the move finds its
    // target free.
    fs::remove_all(aside, ignored);
    // With the tokenizer out of the way the download sees it as missing and fetches it. The move
    // stands outside the try block: if it fails, the error reaches the caller and nothing has been
    // fetched.
    platform::moveReplacing(tokenizer, aside);
    try {
        // The other files are present, so only the tokenizer travels.
        fetch();
    } catch (...) {
        const std::string reason = describeError(std::current_exception());
        // If the download had already put a new tokenizer in place before failing, that one stays.
        moveIfFree(aside, tokenizer);
        logger.warning("Could not re-download tokenizer.json (" + reason + "); keeping the cached copy");
        return variantFolder;
    }
    // Failing to delete the old copy does not undo the repair, so the error is dropped.
    fs::remove_all(aside, ignored);
    logger.info("Repaired tokenizer.json for " + subPath);
    return variantFolder;
}

SharedNemotronMultilingualModels StreamingNemotronMultilingualAsrManager::downloadAndPreloadShared(
    std::string_view languageCode, int chunkMs, const std::optional<fs::path>& directory,
    const std::optional<platform::ml::ModelConfiguration>& configuration, const ProgressHandler& progressHandler,
    const ModelHub::TransferContext& context) {
    const fs::path variantFolder = downloadVariant(languageCode, chunkMs, directory, progressHandler, context);
    // The environment given for the transfer also governs the preload; without one, the process
    // environment is used.
    return preloadShared(variantFolder, configuration, context.environment ? *context.environment : processEnvironment());
}

}  // namespace coravox
