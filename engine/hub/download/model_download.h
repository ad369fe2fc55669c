#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/foundation/core/repo.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"
#include "engine/hub/models/remote_file.h"
#include "platform/net/http_client.h"

// The repository downloads: a repository's folder brought to the files its models need (one
// file after another), or one directory of a repository (several files at once); and the
// single hub fetches into memory. Every hub path of a listing is checked before anything on
// disk changes: a path that would leave the repository folder fails the download with
// UnsafeHubPathError.
namespace coravox::ModelHub {

// Brings `to`/<folder name> to revision R with every required name of the repository and
// variant plus `additionalModelNames`; progress 0 to 0.5. `configuration`, when given, makes a
// session of its own (no public caller passes one).
void download(Repo repo, const std::filesystem::path& to, const std::optional<std::string>& variant,
              const std::set<std::string>& additionalModelNames, const DownloadConfig& config = {},
              const ProgressHandler& progressHandler = {}, const TransferContext& context = {},
              const std::optional<platform::HttpClientOptions>& configuration = std::nullopt);

// Brings the directory `subdirectory` of the repository, minus what `shouldSkip` rejects, to
// `to`/<subdirectory>, at most config.maxConcurrentFiles files at once; the first failure stops
// the others and is thrown once every transfer has ended. Progress 0 to 1. The repository folder
// `to` is locked (RepositoryFolderLock) from after the offline check to the end.
using SkipPredicate = std::function<bool(const std::string& hubPath)>;
void download(Repo repo, std::string_view subdirectory, const std::filesystem::path& to,
              const DownloadConfig& config = {}, const ProgressHandler& progressHandler = {},
              const SkipPredicate& shouldSkip = {}, const TransferContext& context = {},
              const std::optional<platform::HttpClientOptions>& configuration = std::nullopt);

// The body of an authorised GET, with the retry loop and every response check of fetchOnce.
// With `maxBodyBytes` the hub session's client is used with that body limit: a longer body fails
// with platform::NetError of kind tooLarge, which is not retried.
std::string fetchFile(std::string_view url, std::string_view description, int maxAttempts = 4,
                      double minBackoff = 1.0, const TransferContext& context = {},
                      std::optional<std::size_t> maxBodyBytes = std::nullopt);

// One authorised GET, status and body unchecked; transport failures pass through.
platform::HttpResponse fetchWithAuth(std::string_view url, const TransferContext& context = {});

// The listing rules: which hub entries the download with model names takes, and which ones
// stand for what an unmarked folder holds.
bool isRequiredEntry(std::string_view path, bool isDirectory, const std::optional<std::string>& subPath,
                     const std::vector<std::string>& prefixes);
bool isInventoryEntry(std::string_view path, bool isDirectory, const std::optional<std::string>& subPath,
                      const std::set<std::string>& compiled, const std::set<std::string>& regular);

// The listing followed by the hub entries of what an unmarked folder at a pinned revision holds
// beyond it (none at "main" or for a marked folder).
std::vector<RemoteFile> addingLegacyCounterparts(const std::vector<RemoteFile>& listing,
                                                 const std::filesystem::path& folder, Repo repo,
                                                 std::string_view revision,
                                                 const std::optional<std::string>& subPath, bool rootLookup,
                                                 const platform::HttpClient& session,
                                                 const TransferContext& context = {});

}  // namespace coravox::ModelHub
