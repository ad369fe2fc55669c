#include "engine/tts-kokoro/kokoro_ane_model_cache_migration.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <system_error>

#include "engine/foundation/core/asr_error.h"
#include "engine/hub/download/model_download.h"
#include "engine/hub/models/model_cache.h"
#include "engine/hub/models/model_names.h"
#include "engine/tts-frontend/kokoro_ane_types.h"
#include "platform/audio/mapped_file.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/files/file_access.h"

namespace coravox {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kProgramText = "model.mil";

std::string joinedNames(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

// The key a folder's claim is held under: two spellings of one folder must meet.
fs::path folderKey(const fs::path& folder) {
    std::error_code error;
    fs::path key = fs::weakly_canonical(fs::absolute(folder, error), error);
    if (error) key = fs::absolute(folder, error).lexically_normal();
    return key;
}

// Whether the program text at `file` can be read and holds the marker. Anything other than a
// regular file counts as unreadable, so a FIFO put there never blocks the check.
bool programTextHoldsMarker(const fs::path& file) {
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return false;
    try {
        const auto mapped = platform::MappedFile::open(file);
        const auto bytes = mapped->bytes();
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        const std::string_view marker = KokoroAneModelCacheMigrationCoordinator::flexibleShapeMarker();
        return std::search(text.begin(), text.end(),
                           std::boyer_moore_horspool_searcher(marker.begin(), marker.end())) != text.end();
    } catch (const std::exception&) {
        return false;
    }
}

// Whether `live` holds a file at every place `backup` holds one. The hub writes a replacement
// file by file, so one cut short lacks some of the files a whole bundle has.
bool holdsEveryFileOf(const fs::path& live, const fs::path& backup) {
    std::error_code error;
    fs::recursive_directory_iterator items(backup, error);
    for (const auto end = fs::recursive_directory_iterator(); !error && items != end; items.increment(error)) {
        if (items->is_directory(error)) continue;
        if (!platform::fileExists(live / items->path().lexically_relative(backup))) return false;
    }
    return !error;
}

}  // namespace

// Marks a repository folder as migrating for as long as it lives; made and ended with the
// coordinator's lock held by `lock`.
class KokoroAneModelCacheMigrationCoordinator::FolderClaim {
public:
    FolderClaim(KokoroAneModelCacheMigrationCoordinator& owner, std::unique_lock<std::mutex>& lock,
                const fs::path& folder)
        : owner_(owner), lock_(lock), key_(folderKey(folder)) {
        owner_.folderReleased_.wait(lock_, [&] { return !owner_.activeFolders_.contains(key_); });
        owner_.activeFolders_.insert(key_);
    }
    ~FolderClaim() {
        if (!lock_.owns_lock()) lock_.lock();
        owner_.activeFolders_.erase(key_);
        owner_.folderReleased_.notify_all();
    }
    FolderClaim(const FolderClaim&) = delete;
    FolderClaim& operator=(const FolderClaim&) = delete;

private:
    KokoroAneModelCacheMigrationCoordinator& owner_;
    std::unique_lock<std::mutex>& lock_;
    const fs::path key_;
};

KokoroAneModelCacheMigrationCoordinator& KokoroAneModelCacheMigrationCoordinator::shared() {
    static KokoroAneModelCacheMigrationCoordinator coordinator;
    return coordinator;
}

const AppLogger& KokoroAneModelCacheMigrationCoordinator::logger() {
    static const AppLogger logger("KokoroAneModelCacheMigration");
    return logger;
}

std::string_view KokoroAneModelCacheMigrationCoordinator::flexibleShapeMarker() {
    static const std::string marker = "[FlexibleShapeInformation =";
    return marker;
}

fs::path KokoroAneModelCacheMigrationCoordinator::backupPath(const fs::path& repoDirectory,
                                                             std::string_view modelName) {
    return repoDirectory / (std::string(modelName) + std::string(backupSuffix));
}

bool KokoroAneModelCacheMigrationCoordinator::isFlexible(const fs::path& bundle) {
    return programTextHoldsMarker(bundle / kProgramText);
}

bool KokoroAneModelCacheMigrationCoordinator::bundleLacksFlexibleShapes(const fs::path& repoDirectory,
                                                                        std::string_view modelName) {
    const fs::path bundle = repoDirectory / modelName;
    if (!platform::fileExists(bundle)) return false;
    return !isFlexible(bundle);
}

void KokoroAneModelCacheMigrationCoordinator::migrateIfNeeded(Repo repo, const fs::path& modelsDirectory,
                                                              const fs::path& repoDirectory,
                                                              const ProgressHandler& progressHandler,
                                                              const ModelHub::TransferContext& context) {
    std::unique_lock lock(mutex_);
    const FolderClaim claim(*this, lock, repoDirectory);

    const auto& modelNames = ModelNames::KokoroAne::requiredCoreMLModels();
    recoverLocked(repoDirectory, modelNames);

    // The set is ordered, so the list comes out ascending.
    std::vector<std::string> legacy;
    for (const std::string& name : modelNames) {
        if (bundleLacksFlexibleShapes(repoDirectory, name)) legacy.push_back(name);
    }
    if (legacy.empty()) return;
    logger().warning("Replacing legacy Kokoro ANE bundles without OS 27 flexible-shape metadata: " +
                     joinedNames(legacy));

    std::vector<std::string> moved;
    for (const std::string& name : legacy) {
        try {
            fs::rename(repoDirectory / name, backupPath(repoDirectory, name));
        } catch (...) {
            rollBackLocked(moved, repoDirectory);
            throw;
        }
        moved.push_back(name);
    }

    // Other folders' calls may run meanwhile; this folder stays claimed.
    lock.unlock();
    try {
        ModelHub::download(repo, modelsDirectory, std::nullopt, {}, DownloadConfig::defaults(), progressHandler,
                           context);
    } catch (...) {
        lock.lock();
        const std::exception_ptr failure = std::current_exception();
        // Offline or with the hub away, the old bundles still speak: once every one is back in
        // place the caller goes on with them; a stop request or a half-done restore still fails.
        if (!rollBackLocked(moved, repoDirectory) || platform::isCancellation(failure)) throw;
        logger().warning("Could not refresh legacy Kokoro ANE bundles (" + describeError(failure) +
                         "); keeping the cached bundles");
        return;
    }
    lock.lock();

    std::vector<std::string> failed;
    for (const std::string& name : moved) {
        if (!isFlexible(repoDirectory / name)) failed.push_back(name);
    }
    if (!failed.empty()) {
        rollBackLocked(moved, repoDirectory);
        throw KokoroAneError::downloadFailed("Replacement bundles still lack FlexibleShapeInformation: " +
                                             joinedNames(failed));
    }

    for (const std::string& name : moved) {
        const fs::path backup = backupPath(repoDirectory, name);
        try {
            fs::remove_all(backup);
        } catch (const fs::filesystem_error& error) {
            logger().warning("Could not remove Kokoro ANE migration backup at " + backup.string() + ": " +
                             error.what());
        }
    }
    logger().info("Kokoro ANE flexible-shape cache migration completed");
}

void KokoroAneModelCacheMigrationCoordinator::recoverInterruptedMigration(const fs::path& repoDirectory,
                                                                          const std::set<std::string>& modelNames) {
    std::unique_lock lock(mutex_);
    const FolderClaim claim(*this, lock, repoDirectory);
    recoverLocked(repoDirectory, modelNames);
}

void KokoroAneModelCacheMigrationCoordinator::rollBack(const std::vector<std::string>& movedModels,
                                                       const fs::path& repoDirectory) {
    std::unique_lock lock(mutex_);
    const FolderClaim claim(*this, lock, repoDirectory);
    rollBackLocked(movedModels, repoDirectory);
}

void KokoroAneModelCacheMigrationCoordinator::recoverLocked(const fs::path& repoDirectory,
                                                            const std::set<std::string>& modelNames) {
    for (const std::string& name : modelNames) {
        const fs::path backup = backupPath(repoDirectory, name);
        if (!platform::fileExists(backup)) continue;
        const fs::path live = repoDirectory / name;
        // The hub writes a bundle file by file, "model.mil" early: the marker alone does not make
        // a finished bundle.
        if (isFlexible(live) && !ModelHub::needsDownload(name, repoDirectory) && holdsEveryFileOf(live, backup)) {
            // The replacement had finished; only its cleanup was cut short.
            try {
                fs::remove_all(backup);
            } catch (const fs::filesystem_error& error) {
                logger().warning("Could not remove stale Kokoro ANE migration backup at " + backup.string() + ": " +
                                 error.what());
            }
            continue;
        }
        if (platform::fileExists(live)) fs::remove_all(live);
        fs::rename(backup, live);
        logger().info("Recovered interrupted Kokoro ANE cache migration for " + name);
    }
}

bool KokoroAneModelCacheMigrationCoordinator::rollBackLocked(const std::vector<std::string>& movedModels,
                                                             const fs::path& repoDirectory) noexcept {
    bool restored = true;
    for (auto name = movedModels.rbegin(); name != movedModels.rend(); ++name) {
        const fs::path live = repoDirectory / *name;
        const fs::path backup = backupPath(repoDirectory, *name);
        try {
            if (platform::fileExists(live)) fs::remove_all(live);
            if (platform::fileExists(backup)) fs::rename(backup, live);
        } catch (const std::exception& error) {
            logger().error("Failed to roll back Kokoro ANE cache migration for " + *name + ": " + error.what());
            restored = false;
            continue;
        }
        restored = restored && platform::fileExists(live);
    }
    return restored;
}

}  // namespace coravox
