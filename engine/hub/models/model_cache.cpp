/*
 * Decides from what lies on disk whether a repository folder can serve a revision and whether its
 * models are whole, and removes what cannot be used. prepareRevisionDirectory settles the folder
 * from the marker that isRevisionCurrent reads, needsDownload and allPresent judge items inside
 * it, and truncatedFiles compares them with the hub's listing. The state is the file system
 * itself, so each call looks afresh and its answer holds only until the folder changes. Exceptions
 * from the checks can be sorted by isFileNotFound, while the deletions log or ignore their
 * failures.
 */
#include "engine/hub/models/model_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "engine/foundation/system/environment.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/models/hub_path.h"
#include "engine/hub/download/model_hub.h"
#include "platform/files/data_directory.h"
#include "platform/files/file_access.h"
#include "platform/text/text.h"

namespace coravox::ModelHub {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMain = "main";

// Links are not followed, so a dangling link counts as an item. A path that cannot be examined
// counts as absent.
bool itemExists(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

bool isNoSuchFileCode(const std::error_code& code) {
    return code == std::errc::no_such_file_or_directory;
}

// A transfer cut short leaves a ".partial" item somewhere below; a validator (".partial.etag")
// alone does not count.
bool holdsPartialItem(const fs::path& folder) {
    std::error_code error;
    fs::recursive_directory_iterator items(folder, error);
    if (error) return false;
    // Linked folders are not entered. Advancing with an error code ends the loop where ++ would
    // throw.
    for (const auto end = fs::recursive_directory_iterator(); !error && items != end; items.increment(error)) {
        if (items->path().extension() == ".partial") return true;
    }
    return false;
}

}  // namespace

ModelFileError::ModelFileError(int code, fs::path path, std::string description)
    : code_(code), path_(std::move(path)), description_(std::move(description)) {}

bool isRevisionCurrent(const fs::path& folder, std::string_view revision) {
    std::string marker;
    try {
        marker = platform::readFile(folder / revisionMarkerName);
    } catch (const std::exception&) {
        // An absent folder ends up here too, so it is current at "main" and at no other revision.
        return revision == kMain;
    }
    // wellFormedUtf8 changes a text that is not valid UTF-8, so any difference rejects the marker.
    if (platform::text::wellFormedUtf8(marker) != marker) return false;
    return platform::text::trimmingWhitespaceAndNewlines(marker) == revision;
}

void prepareRevisionDirectory(const fs::path& folder, std::string_view revision) {
    if (isRevisionCurrent(folder, revision)) {
        // At "main" a folder that does not exist yet counts as current and must still be created.
        fs::create_directories(folder);
        return;
    }
    if (itemExists(folder)) fs::remove_all(folder);
    fs::create_directories(folder);
    if (revision != kMain) {
        // Written last and atomically: a stop before this step leaves an empty unmarked folder,
        // which any revision but "main" resets again.
        platform::writeFileAtomically(folder / revisionMarkerName, std::string(revision) + "\n");
    }
}

// Walks down from the root, so the topmost blocker is found first. With "models/repo" a plain file
// and "models/repo/sub" wanted, "repo" is replaced by a folder, then "sub" is found absent and
// created.
void ensureDirectory(const fs::path& folder) {
    if (fs::is_directory(folder)) return;  // links followed
    const fs::path target = fs::absolute(folder);
    fs::path walked = target.root_path();
    for (const fs::path& component : target.relative_path()) {
        if (component.empty()) continue;
        walked /= component;
        std::error_code error;
        const fs::file_status status = fs::status(walked, error);
        // Absence may set the error code as well, so the type is tested before the error. Nothing
        // exists below an absent component, so one call makes the rest.
        if (status.type() == fs::file_type::not_found) {
            fs::create_directories(target);
            return;
        }
        // Only an item known to be no folder is removed, never one that could not be examined.
        if (error) throw fs::filesystem_error("cannot examine", walked, error);
        if (status.type() == fs::file_type::directory) continue;
        logger().warning("Removing file blocking directory creation: " + walked.string());
        fs::remove(walked);
        fs::create_directory(walked);
    }
}

bool isMissing(std::string_view name, const fs::path& folder) {
    return !platform::fileExists(folder / fs::path(std::string(name)));
}

// Absence has its own code, 4, which isFileNotFound accepts; both 259 cases mean that something is
// there but unusable.
void validateCompiledModel(const fs::path& model, std::string_view name) {
    const std::string label(name);
    if (!platform::fileExists(model)) {
        throw ModelFileError(ModelFileError::noSuchFile, model, "Model file not found: " + label);
    }
    if (!fs::is_directory(model)) {
        throw ModelFileError(ModelFileError::corruptFile, model, "Model path is not a directory: " + label);
    }
    if (platform::fileExists(model / "coremldata.bin")) return;
    logger().error("Missing coremldata.bin in " + label);
    throw ModelFileError(ModelFileError::corruptFile, model, "Missing coremldata.bin in model: " + label);
}

// needsDownload can throw file-system errors; since this method must not throw, they become false.
bool allPresent(const std::set<std::string>& names, const fs::path& folder) noexcept {
    try {
        for (const std::string& name : names) {
            if (needsDownload(name, folder)) return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool needsDownload(std::string_view name, const fs::path& folder) {
    const fs::path model = folder / fs::path(std::string(name));
    if (!name.ends_with(".mlmodelc")) {
        if (!platform::fileExists(model)) return true;
        std::error_code error;
        // A plain file that exists is enough, whatever its size; only a folder is searched for
        // unfinished transfers.
        return fs::is_directory(model, error) && holdsPartialItem(model);
    }
    try {
        // A missing "coremldata.bin" is still logged as an error here. Exceptions other than
        // ModelFileError pass to the caller.
        validateCompiledModel(model, name);
    } catch (const ModelFileError&) {
        return true;
    }
    // The hub writes a bundle file by file: one cut between two files has its marker but lacks the
    // program or its weights, and no partial file is left to tell.
    for (const std::string_view part : compiledBundleParts) {
        if (!platform::fileExists(model / part)) return true;
    }
    return holdsPartialItem(model);
}

void requireFilesPresent(const fs::path& folder, const std::set<std::string>& names) {
    for (const std::string& name : names) {  // a set iterates in text order
        // Existence alone counts, so a folder with unfinished content passes here, unlike in
        // needsDownload.
        if (isMissing(name, folder)) throw DownloadError::modelNotFound(name);
    }
}

std::string relativePath(std::string_view path, const std::optional<std::string>& subPath) {
    if (!subPath) return std::string(path);
    // The length test keeps the index in range, and the slash test demands a whole component:
    // "sub" turns "sub/a" into "a" but leaves "subway/x", whose character at index 3 is 'w'.
    if (path.size() > subPath->size() && path.starts_with(*subPath) && path[subPath->size()] == '/') {
        return std::string(path.substr(subPath->size() + 1));
    }
    return std::string(path);
}

std::vector<std::string> truncatedFiles(const std::vector<RemoteFile>& files, const fs::path& folder,
                                        const std::optional<std::string>& subPath) {
    std::vector<std::string> entries;
    for (const RemoteFile& file : files) {
        if (file.size <= 0) continue;
        const std::string relative = relativePath(file.path, subPath);
        const std::optional<fs::path> local = hubPathDestination(folder, relative);
        if (!local) continue;
        // Stays 0 for an absent file and for one whose attributes cannot be read, so both are
        // reported as short.
        std::int64_t localSize = 0;
        try {
            if (const std::optional<FileAttributes> attributes = fileAttributesIfPresent(*local)) {
                localSize = attributes->size;
            }
        } catch (const std::exception&) {
        }
        if (localSize < file.size) {
            entries.push_back(relative + " (" + std::to_string(localSize) + "/" + std::to_string(file.size) +
                              " bytes)");
        }
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

void deleteCorruptedCache(const fs::path& folder) {
    if (!itemExists(folder)) return;
    std::error_code error;
    // This overload reports a failure instead of throwing it; the folder may then be left partly
    // deleted.
    fs::remove_all(folder, error);
    if (!error) {
        logger().info("Successfully deleted corrupted cache at " + folder.string());
    } else if (!isNoSuchFileCode(error)) {
        logger().warning("Failed to delete cache: " + error.message());
        logger().info("Will attempt to overwrite during re-download");
    }
}

void clearCache(Repo repo, const fs::path& directory) {
    std::error_code ignored;
    fs::remove_all(directory / fs::path(std::string(folderName(repo))), ignored);
}

void clearAllCaches() {
    std::error_code ignored;
    if (const std::optional<fs::path> support = platform::applicationSupportDirectory()) {
        fs::remove_all(*support / "Coravox" / "Models", ignored);
    }
    // A relative HOME would make the path depend on the working directory, so only an absolute one
    // is used.
    if (const std::optional<std::string> home = processEnvironment()("HOME"); home && home->starts_with('/')) {
        fs::remove_all(fs::path(*home) / ".cache" / "coravox", ignored);
    }
    logger().info("All model caches cleared");
}

std::optional<FileAttributes> fileAttributesIfPresent(const fs::path& item) {
    struct stat info {};
    if (::lstat(item.c_str(), &info) != 0) {
        // errno is saved at once, before another call can overwrite it.
        const std::error_code code(errno, std::generic_category());
        // Only ENOENT means absence; a path below a plain file gives ENOTDIR and is thrown.
        if (isNoSuchFileCode(code)) return std::nullopt;
        throw fs::filesystem_error("cannot read the attributes", item, code);
    }
    const fs::file_status status = fs::symlink_status(item);
    return FileAttributes{status.type(), static_cast<std::int64_t>(info.st_size), status.permissions()};
}

// An exception_ptr cannot be inspected directly, so the error is rethrown and sorted by the catch
// clauses.
bool isFileNotFound(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const ModelFileError& e) {
        return e.code() == ModelFileError::noSuchFile || e.code() == ModelFileError::noSuchFileOnRead;
    } catch (const std::system_error& e) {
        return isNoSuchFileCode(e.code());
    } catch (const DomainError& e) {
        if (e.domain() == "NSCocoaErrorDomain" &&
            (e.code() == ModelFileError::noSuchFile || e.code() == ModelFileError::noSuchFileOnRead)) {
            return true;
        }
        if (e.domain() == "NSPOSIXErrorDomain" && e.code() == ENOENT) return true;
        // Goes one level deeper per call and ends at a null underlying error.
        return isFileNotFound(e.underlying());
    } catch (...) {
        return false;
    }
}

}  // namespace coravox::ModelHub
