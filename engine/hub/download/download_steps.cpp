/*
 * Works out which files a download transfers and where each one lands, and supplies the pieces
 * around that step: the client, the page fetcher and the byte total. prepareFolder holds the order
 * that matters. It widens the listing with legacy counterparts, checks the paths, lets the
 * adoption and revision steps work on the folder, then cuts the set back to listed files and
 * computes the destinations it returns.
 */
#include "engine/hub/download/download_steps.h"

#include <set>

#include "engine/hub/models/cache_adoption.h"
#include "engine/hub/models/hub_path.h"
#include "engine/hub/models/model_cache.h"
#include "engine/hub/download/model_download.h"
#include "engine/hub/download/model_hub.h"

namespace coravox::ModelHub::detail {

const Environment& environmentOf(const TransferContext& context) {
    return context.environment ? *context.environment : processEnvironment();
}

DownloadSession::DownloadSession(const std::optional<platform::HttpClientOptions>& configuration) {
    if (configuration) own_.emplace(*configuration);
}

namespace {

std::vector<std::filesystem::path> checkedDestinations(const std::filesystem::path& folder,
                                                       const std::vector<RemoteFile>& files,
                                                       const std::optional<std::string>& subPath) {
    std::vector<std::filesystem::path> destinations;
    destinations.reserve(files.size());
    for (const RemoteFile& file : files) {
        // The full listed path is tested before the sub-path is taken off, and the shortened path
        // is then tested against the folder.
        if (!isSafeHubPath(file.path)) throw UnsafeHubPathError(file.path);
        destinations.push_back(requireHubPathDestination(folder, relativePath(file.path, subPath)));
    }
    return destinations;
}

// Keeps the order of `files`. The set holds views into the strings of `listing`, so `listing` must
// stay unchanged while it is in use.
std::vector<RemoteFile> listedOnly(const std::vector<RemoteFile>& files, const std::vector<RemoteFile>& listing) {
    std::set<std::string_view> listed;
    for (const RemoteFile& file : listing) listed.insert(file.path);
    std::vector<RemoteFile> kept;
    for (const RemoteFile& file : files) {
        if (listed.contains(file.path)) kept.push_back(file);
    }
    return kept;
}

}  // namespace

HFTreeLister::Fetch pageFetcher(const platform::HttpClient& session, const TransferContext& context) {
    // The client is captured by reference and must outlive the returned callback; the stop value
    // and the environment are copied into it.
    return [&session, stop = context.stop, environment = environmentOf(context)](const std::string& url) {
        return HFTreeLister::fetchPage(url, session, stop, environment);
    };
}

PreparedFiles prepareFolder(const std::vector<RemoteFile>& listing, const std::filesystem::path& folder, Repo repo,
                            std::string_view revision, const std::optional<std::string>& subPath, bool rootLookup,
                            const platform::HttpClient& session, const TransferContext& context) {
    std::vector<RemoteFile> files =
        addingLegacyCounterparts(listing, folder, repo, revision, subPath, rootLookup, session, context);
    // Called for its throw alone. The result is dropped because `files` still holds counterparts
    // that are filtered out below.
    checkedDestinations(folder, files, subPath);
    adoptLegacyCache(folder, revision, files, subPath);
    prepareRevisionDirectory(folder, revision);
    files = listedOnly(files, listing);
    // Computed again after the filter, so that destinations[i] belongs to files[i].
    std::vector<std::filesystem::path> destinations = checkedDestinations(folder, files, subPath);
    return {std::move(files), std::move(destinations)};
}

std::int64_t totalListedBytes(const std::vector<RemoteFile>& files) {
    std::int64_t total = 0;
    for (const RemoteFile& file : files) total += file.size > 0 ? file.size : 0;
    return total;
}

}  // namespace coravox::ModelHub::detail
