#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/core/repo.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"

namespace coravox {

// Replaces cached Kokoro stage bundles built before flexible input shapes. The old bundles are
// moved aside, the repository download refills the gaps, and the replacements must carry the
// flexible-shape metadata; anything short of that puts the old bundles back, so a folder is
// never left half migrated. Backups left by a process that ended mid-way are settled by the
// next call.
//
// One process-wide object. Its file steps run under one lock, which is not held while the
// repository downloads. A repository folder's migration is exclusive for its whole run: a call
// for a folder that is already migrating waits for that run to end, while other folders go on.
class KokoroAneModelCacheMigrationCoordinator {
public:
    static KokoroAneModelCacheMigrationCoordinator& shared();

    // Category "KokoroAneModelCacheMigration"; made once.
    static const AppLogger& logger();

    // The 27 bytes "[FlexibleShapeInformation =" that flexible bundles carry in "model.mil".
    static std::string_view flexibleShapeMarker();

    // Suffix of a bundle's backup, a sibling of the live bundle.
    static constexpr std::string_view backupSuffix = ".pre-flexible-shape-migration";

    static std::filesystem::path backupPath(const std::filesystem::path& repoDirectory,
                                            std::string_view modelName);

    // True when the live bundle exists and its "model.mil" holds the marker.
    static bool isFlexible(const std::filesystem::path& bundle);

    // True when the bundle is present but its "model.mil" is unreadable or lacks the marker; a
    // missing bundle is left to the ordinary download.
    static bool bundleLacksFlexibleShapes(const std::filesystem::path& repoDirectory, std::string_view modelName);

    // Settles earlier backups, then replaces every present bundle without the marker. A download
    // that fails (not a stop request) once every old bundle is back in place is logged as a
    // warning and the call returns, so the old bundles go on serving. Throws the file system's
    // errors, the download's errors when a bundle could not be put back or on a stop request, or
    // KokoroAneError::downloadFailed when a replacement still lacks the marker; after a failure
    // the old bundles are back in place.
    void migrateIfNeeded(Repo repo, const std::filesystem::path& modelsDirectory,
                         const std::filesystem::path& repoDirectory, const ProgressHandler& progressHandler = {},
                         const ModelHub::TransferContext& context = {});

    // For each name in ascending order with a backup: a finished live bundle (flexible, no
    // ".partial" item, nothing to download) means the backup is stale and goes; otherwise the
    // backup replaces the live bundle. Throws on the first failed
    // removal or move of a restore.
    void recoverInterruptedMigration(const std::filesystem::path& repoDirectory,
                                     const std::set<std::string>& modelNames);

    // Puts the backups of `movedModels` back, last moved first. Never throws: a failed restore
    // is logged and its backup stays for the next recovery pass.
    void rollBack(const std::vector<std::string>& movedModels, const std::filesystem::path& repoDirectory);

    KokoroAneModelCacheMigrationCoordinator(const KokoroAneModelCacheMigrationCoordinator&) = delete;
    KokoroAneModelCacheMigrationCoordinator& operator=(const KokoroAneModelCacheMigrationCoordinator&) = delete;

private:
    KokoroAneModelCacheMigrationCoordinator() = default;

    class FolderClaim;

    // The steps themselves, run with mutex_ held and the folder claimed.
    void recoverLocked(const std::filesystem::path& repoDirectory, const std::set<std::string>& modelNames);
    // True when every moved bundle is back at its live path.
    bool rollBackLocked(const std::vector<std::string>& movedModels,
                        const std::filesystem::path& repoDirectory) noexcept;

    // Serialises the file steps; released around the download.
    std::mutex mutex_;
    // Folders with a migration running, guarded by mutex_.
    std::set<std::filesystem::path> activeFolders_;
    std::condition_variable folderReleased_;
};

}  // namespace coravox
