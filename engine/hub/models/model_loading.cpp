/*
 * Turns a repository and a list of file names into a usable cache folder and loaded models, with
 * one chance to recover from a bad cache. Both entry points, loadModels and
 * loadWithRecoveryErased, first refuse formats that cannot be opened, then check the cache,
 * download if needed and load. A failed first attempt goes to recoverFromFirstFailure, which
 * either rethrows or deletes the repository folder; only when it returns does the second attempt
 * run. Each attempt works out its CacheTarget again, so what carries over between attempts is the
 * folder on disk.
 */
#include "engine/hub/models/model_loading.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/system/environment.h"
#include "engine/foundation/system/system_info.h"
#include "engine/hub/models/model_cache.h"
#include "engine/hub/models/model_formats.h"
#include "engine/hub/download/model_download.h"
#include "engine/hub/download/model_hub.h"
#include "engine/hub/models/model_names.h"
#include "engine/hub/models/model_registry.h"
#include "platform/ml/ml_error.h"
#include "platform/ml/model_loader.h"

namespace coravox::ModelHub {
namespace {

namespace fs = std::filesystem;

using NameSet = std::set<std::string>;

// What every call derives from its arguments.
struct CacheTarget {
    fs::path folder;
    std::string revision;
    // The names the repository needs for the given variant, whatever the caller asked for. They
    // are subtracted from the caller's names before download is called, so that it receives just
    // the additional ones.
    NameSet standard;
};

CacheTarget cacheTarget(Repo repo, const fs::path& directory, const std::optional<std::string>& variant,
                        const TransferContext& context) {
    CacheTarget target;
    target.folder = directory / fs::path(std::string(folderName(repo)));
    target.revision = ModelRegistry::applyRevisionOverrides(remotePath(repo), coravox::revision(repo));
    // The view points into the caller's string, so it must not outlive this call.
    const std::optional<std::string_view> variantView =
        variant ? std::optional<std::string_view>(*variant) : std::nullopt;
    target.standard = ModelNames::requiredModelNames(
        repo, variantView, context.environment ? *context.environment : processEnvironment());
    return target;
}

NameSet without(const NameSet& names, const NameSet& removed) {
    NameSet result;
    for (const std::string& name : names) {
        if (!removed.contains(name)) result.insert(name);
    }
    return result;
}

// ["a", "b"]: the set is already in ascending byte order.
std::string missingList(const std::vector<std::string>& missing) {
    std::string text = "[";
    for (const std::string& name : missing) {
        // A size above 1 means a name already follows the bracket, so the first name gets no comma
        // and an empty list gives "[]".
        if (text.size() > 1) text += ", ";
        text += "\"" + name + "\"";
    }
    return text + "]";
}

void logHost() { SystemInfoReporter::shared().logOnce(logger()); }

// The names of `tested` that the cache cannot serve: all of them when the folder is not at the
// revision, else those failing `lacks`.
template <class Lacks>
std::vector<std::string> missingNames(const CacheTarget& target, const NameSet& tested, bool current, Lacks lacks) {
    std::vector<std::string> missing;
    for (const std::string& name : tested) {
        // With a stale folder the test is never run: files of another revision count as missing
        // even when they are present and complete.
        if (!current || lacks(name, target.folder)) missing.push_back(name);
    }
    return missing;
}

void logFound(Repo repo) {
    logger().info("Found " + std::string(folderName(repo)) + " locally, no download needed");
}

// Makes the cache hold `tested`, downloading when it cannot and the network is allowed.
void prepareCache(Repo repo, const fs::path& directory, const std::optional<std::string>& variant,
                  const NameSet& requiredFiles, const DownloadConfig& config, const ProgressHandler& progressHandler,
                  const TransferContext& context) {
    const CacheTarget target = cacheTarget(repo, directory, variant, context);
    // Uses the stricter test of the two paths: needsDownload also rejects a compiled folder that
    // still holds a partial file, which isMissing in loadPass accepts.
    const bool current = isRevisionCurrent(target.folder, target.revision);
    const std::vector<std::string> missing =
        missingNames(target, requiredFiles, current, [](const std::string& name, const fs::path& folder) {
            return needsDownload(name, folder);
        });
    // An empty `requiredFiles` always ends here, even for a folder at another revision, because
    // there is no name that could be missing.
    if (missing.empty()) {
        logFound(repo);
        return;
    }
    if (offlineMode()) {
        logger().error("Offline mode: required models missing or incomplete at " + target.folder.string() + ": " +
                       missingList(missing));
        throw DownloadError::modelMissing(std::string(folderName(repo)), missing);
    }
    logger().info("Models missing or incomplete in cache at " + target.folder.string() + ": " + missingList(missing));
    download(repo, directory, variant, without(requiredFiles, target.standard), config, progressHandler, context);
}

// An exception_ptr can only be inspected by rethrowing it. The pointer must not be null; the
// callers pass std::current_exception() from inside a handler, which guarantees that.
bool isUnsupportedModel(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const platform::ml::MLError& error) {
        return error.kind() == platform::ml::MLError::Kind::unsupportedModel;
    } catch (...) {
        return false;
    }
}

// The first failure's verdict: rethrows it when a re-download cannot cure it, else deletes the
// repository folder so that the second attempt starts from a fresh download.
void recoverFromFirstFailure(const std::exception_ptr& failure, const fs::path& folder) {
    const std::string description = describeError(failure);
    // This test comes first because a folder deleted without network access could not be fetched
    // again. It therefore also covers cancellations and network errors that happen in offline
    // mode.
    if (offlineMode()) {
        logger().warning("Offline mode: load failed and re-download blocked. " + description);
        std::rethrow_exception(failure);
    }
    if (RetryPolicy::isCancellation(failure)) {
        logger().info("Load cancelled; preserving model cache. " + description);
        std::rethrow_exception(failure);
    }
    // Files fetched so far stay on disk, so a later call can resume instead of starting from
    // nothing.
    if (RetryPolicy::isRetryable(failure)) {
        logger().warning("Load failed with transient network error; preserving model cache for resume. " +
                         description);
        std::rethrow_exception(failure);
    }
    if (isUnsupportedModel(failure)) {
        // The same files would fail the same way: deleting and fetching them again cannot help.
        logger().warning("Load failed with a model this system cannot open; preserving model cache. " + description);
        std::rethrow_exception(failure);
    }
    logger().warning("First load failed: " + description);
    logger().info("Deleting cache and re-downloading\u2026");
    // The only path that returns normally; the caller then falls out of its catch block into the
    // second attempt.
    deleteCorruptedCache(folder);
}

// The second failure reaches the caller; unless it is a cancellation the log first says
// whether the files are short.
[[noreturn]] void reportSecondFailure(const std::exception_ptr& failure, Repo repo, const fs::path& directory,
                                      const NameSet& names, const TransferContext& context) {
    if (!RetryPolicy::isCancellation(failure)) diagnoseLoadFailure(repo, directory, names, context);
    std::rethrow_exception(failure);
}

// Two decimals, for example 1234567 ns becomes "1.23".
std::string milliseconds(std::chrono::steady_clock::duration elapsed) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", std::chrono::duration<double, std::milli>(elapsed).count());
    return text;
}

// One complete attempt of loadModels: cache check, download if needed, then every model in list
// order. Since the download happens inside the pass, its failures also go through the recovery,
// unlike those of prepareCache.
LoadedModels loadPass(Repo repo, const std::vector<std::string>& modelNames, const fs::path& directory,
                      platform::ml::ComputeUnits computeUnits, const std::optional<std::string>& variant,
                      const DownloadConfig& config, const ProgressHandler& progressHandler,
                      const TransferContext& context) {
    logHost();
    fs::create_directories(directory);
    const CacheTarget target = cacheTarget(repo, directory, variant, context);
    const NameSet requested(modelNames.begin(), modelNames.end());
    // Standard names are tested along with the requested ones, so a missing standard file triggers
    // a download even when the caller did not ask for it.
    NameSet tested = target.standard;
    tested.insert(requested.begin(), requested.end());

    const bool current = isRevisionCurrent(target.folder, target.revision);
    const std::vector<std::string> missing =
        missingNames(target, tested, current, [](const std::string& name, const fs::path& folder) {
            return isMissing(name, folder);
        });
    // `current` is tested separately because an empty `tested` set gives no missing names even for
    // a stale folder, which must still be downloaded.
    if (current && missing.empty()) {
        logFound(repo);
        // The download phase owns the first half of the progress range, so a cache hit jumps
        // straight to 0.5 with no files to fetch.
        if (progressHandler) progressHandler({0.5, DownloadPhase::downloading(0, 0)});
    } else if (offlineMode()) {
        logger().error("Offline mode: required models missing at " + target.folder.string() + ": " +
                       missingList(missing));
        throw DownloadError::modelMissing(std::string(folderName(repo)), missing);
    } else {
        logger().info("Models not found in cache at " + target.folder.string());
        download(repo, directory, variant, without(requested, target.standard), config, progressHandler, context);
    }

    // One configuration for every model of the pass.
    const platform::ml::ModelConfiguration configuration{computeUnits, true};
    // Compiling fills the second half. With three models the reports start at 0.5, 0.5 + 0.5/3 and
    // 0.5 + 1.0/3.
    const ProgressReporter reporter{progressHandler, 0.5};
    const int count = static_cast<int>(modelNames.size());
    LoadedModels models;
    for (int index = 0; index < count; ++index) {
        const std::string& name = modelNames[static_cast<std::size_t>(index)];
        const fs::path location = target.folder / fs::path(name);
        // Checked before the progress report and the clock, so a folder rejected here is neither
        // announced as compiling nor timed.
        validateCompiledModel(location, name);
        reporter.reportCompiling(name, index, count);
        const auto start = std::chrono::steady_clock::now();
        std::shared_ptr<platform::ml::Model> model = platform::ml::loadModel(location, configuration);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // A name listed twice is opened twice and the later model replaces the earlier one, so the
        // map can be smaller than the list.
        models[name] = std::move(model);
        logger().info("Compiled model " + name + " in " + milliseconds(elapsed) + " ms :: " + SystemInfo::summary());
    }
    // The final report carries an empty name, since no model is being compiled any more. It is
    // also sent when the list was empty.
    if (progressHandler) progressHandler({1.0, DownloadPhase::compiling("")});
    return models;
}

}  // namespace

void ensureFormatOpens(Repo repo, std::string_view name) {
    const std::optional<platform::ml::ModelFormat> format = platform::ml::modelFormatOf(std::string(name));
    // A name without a recognised model format passes, because no backend has to open it.
    if (!format || platform::ml::canOpenFormat(*format)) return;
    const std::string message = "Cannot use " + std::string(folderName(repo)) +
                                ": no model backend on this system opens " + std::string(name) +
                                ", so nothing is downloaded.";
    logger().error(message);
    // Thrown with the same kind that isUnsupportedModel looks for. Both entry points make this
    // check outside their try blocks, so it reaches the caller without recovery or a deleted
    // folder.
    throw platform::ml::MLError(platform::ml::MLError::Kind::unsupportedModel, message);
}

void loadWithRecoveryErased(Repo repo, const fs::path& directory, const NameSet& requiredFiles,
                            const std::optional<std::string>& variant, const DownloadConfig& config,
                            const ProgressHandler& progressHandler, const std::function<void()>& load,
                            const TransferContext& context) {
    logHost();
    ensureFormatsOpen(repo, requiredFiles);
    // Outside the try block on purpose of control flow: a failed download or a missing model in
    // offline mode goes directly to the caller, and `load` is not run.
    prepareCache(repo, directory, variant, requiredFiles, config, progressHandler, context);
    try {
        load();
        return;
    } catch (...) {
        recoverFromFirstFailure(std::current_exception(), directory / fs::path(std::string(folderName(repo))));
    }
    // The folder has just been deleted, so any required name is now missing and is downloaded. A
    // failure here is not followed by the size diagnosis.
    prepareCache(repo, directory, variant, requiredFiles, config, progressHandler, context);
    try {
        load();
    } catch (...) {
        reportSecondFailure(std::current_exception(), repo, directory, requiredFiles, context);
    }
}

LoadedModels loadModels(Repo repo, const std::vector<std::string>& modelNames, const fs::path& directory,
                        platform::ml::ComputeUnits computeUnits, const std::optional<std::string>& variant,
                        const DownloadConfig& config, const ProgressHandler& progressHandler,
                        const TransferContext& context) {
    logHost();
    ensureFormatsOpen(repo, modelNames);
    // The standard names are checked too, because the pass downloads them along with the requested
    // ones.
    ensureFormatsOpen(repo, cacheTarget(repo, directory, variant, context).standard);
    try {
        return loadPass(repo, modelNames, directory, computeUnits, variant, config, progressHandler, context);
    } catch (...) {
        // Either rethrows, which ends this call, or returns with the folder deleted so that the
        // next pass finds its names missing.
        recoverFromFirstFailure(std::current_exception(), directory / fs::path(std::string(folderName(repo))));
    }
    try {
        return loadPass(repo, modelNames, directory, computeUnits, variant, config, progressHandler, context);
    } catch (...) {
        // The diagnosis must cover the same names the pass tested: the standard ones plus the
        // requested ones. reportSecondFailure does not return, so no value is needed after it.
        NameSet names = cacheTarget(repo, directory, variant, context).standard;
        names.insert(modelNames.begin(), modelNames.end());
        reportSecondFailure(std::current_exception(), repo, directory, names, context);
    }
}

}  // namespace coravox::ModelHub
