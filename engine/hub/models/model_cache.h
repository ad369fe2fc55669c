#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/core/repo.h"
#include "engine/hub/models/remote_file.h"

// The on-disk model cache: one folder per repository under a models directory, the revision
// marker, the completeness checks before a load and the deletions. Synchronous file-system
// work on the caller's thread; no lock guards a repository folder.
namespace coravox::ModelHub {

// The marker file inside a repository folder; holds the revision and a line feed, absent at "main".
inline constexpr std::string_view revisionMarkerName = ".coravox-revision";
// What a whole compiled bundle holds besides its "coremldata.bin": its program text and weights.
inline constexpr std::string_view compiledBundleParts[] = {"model.mil", "weights/weight.bin"};

// A model file that is absent or not a usable compiled model. Codes as the platform's file
// errors: 4 no such file, 259 a corrupt file. what() is the localized description.
class ModelFileError : public std::exception {
public:
    static constexpr int noSuchFile = 4;
    static constexpr int corruptFile = 259;
    static constexpr int noSuchFileOnRead = 260;

    ModelFileError(int code, std::filesystem::path path, std::string description);

    int code() const { return code_; }
    const std::filesystem::path& path() const { return path_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    int code_;
    std::filesystem::path path_;
    std::string description_;
};

// What the file system says of one item, its links not followed.
struct FileAttributes {
    std::filesystem::file_type type = std::filesystem::file_type::none;
    std::int64_t size = 0;
    std::filesystem::perms permissions = std::filesystem::perms::none;
};

// Whether `folder` may serve revision R: without a readable marker only at "main"; a marker
// that is not UTF-8 never; else its text, trimmed of white space and line breaks, must be R.
bool isRevisionCurrent(const std::filesystem::path& folder, std::string_view revision);

// Keeps the folder when it is current for the revision; otherwise empties it and, for a
// revision other than "main", writes the marker atomically. Creates the folder either way.
// Throws the file system's error of the first removal, creation or write that fails.
void prepareRevisionDirectory(const std::filesystem::path& folder, std::string_view revision);

// Creates the folder with its ancestors; a plain file standing where one of them must be is
// removed (with a warning). Throws the file system's error.
void ensureDirectory(const std::filesystem::path& folder);

// True when nothing at all exists at folder/name (links followed).
bool isMissing(std::string_view name, const std::filesystem::path& folder);

// Throws ModelFileError unless `model` is a folder holding "coremldata.bin"; `name` is for
// the messages.
void validateCompiledModel(const std::filesystem::path& model, std::string_view name);

// For a compiled model (".mlmodelc"): true unless it validates, holds its program text and its
// weights ("model.mil", "weights/weight.bin") and no ".partial" item at any depth. For any other
// name: true when nothing exists there, or when it is a folder holding a ".partial" item.
bool needsDownload(std::string_view name, const std::filesystem::path& folder);
// Whether none of `names` needs a download in `folder`; false when the folder cannot be read.
bool allPresent(const std::set<std::string>& names, const std::filesystem::path& folder) noexcept;

// Throws DownloadError::modelNotFound naming the first missing name in text order.
void requireFilesPresent(const std::filesystem::path& folder, const std::set<std::string>& names);

// The hub path below the sub-path (without its "sub/" prefix); any other path, and every path
// without a sub-path, unchanged.
std::string relativePath(std::string_view path, const std::optional<std::string>& subPath);

// "name (local/listed bytes)" for every listed file with a positive size that is shorter on
// disk (an unreadable one counts 0), sorted; a path that would leave the folder is not looked at.
std::vector<std::string> truncatedFiles(const std::vector<RemoteFile>& files, const std::filesystem::path& folder,
                                        const std::optional<std::string>& subPath);

// Removes the folder after a failed load; never throws, logs what happened.
void deleteCorruptedCache(const std::filesystem::path& folder);

// Removes the repository's folder under the models directory; failures are ignored.
void clearCache(Repo repo, const std::filesystem::path& directory);

// Removes the default models directory and the engine's cache folder "~/.cache/coravox";
// failures are ignored.
void clearAllCaches();

// None when nothing exists at the path; throws any other error of reading the attributes.
std::optional<FileAttributes> fileAttributesIfPresent(const std::filesystem::path& item);

// A no-such-file error: ModelFileError 4 or 260, an ENOENT system error, a DomainError of the
// Cocoa (4, 260) or POSIX (ENOENT) domain, or any of them as the underlying error.
bool isFileNotFound(const std::exception_ptr& error);

}  // namespace coravox::ModelHub
