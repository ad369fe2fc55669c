#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/core/repo.h"
#include "engine/foundation/system/environment.h"
#include "engine/hub/download/file_download.h"
#include "engine/hub/models/hf_tree_lister.h"
#include "engine/hub/models/remote_file.h"
#include "platform/net/http_client.h"

// Steps the two repository downloads share.
namespace coravox::ModelHub::detail {

const Environment& environmentOf(const TransferContext& context);

// The listings' client: one of the download's own when a configuration is given (it goes with
// the download), else the shared hub session.
class DownloadSession {
public:
    explicit DownloadSession(const std::optional<platform::HttpClientOptions>& configuration);
    const platform::HttpClient& client() const { return own_ ? *own_ : session(); }

private:
    std::optional<platform::HttpClient> own_;
};

HFTreeLister::Fetch pageFetcher(const platform::HttpClient& session, const TransferContext& context);

// The listing's files that a download transfers, and where each lands in `folder` (its path made
// relative to the sub-path first). Every listed path, and every counterpart of what an unmarked
// folder holds, is checked before the adoption and the revision step change the folder: one
// that would leave it throws UnsafeHubPathError with nothing on disk changed.
struct PreparedFiles {
    std::vector<RemoteFile> files;
    std::vector<std::filesystem::path> destinations;
};
PreparedFiles prepareFolder(const std::vector<RemoteFile>& listing, const std::filesystem::path& folder, Repo repo,
                            std::string_view revision, const std::optional<std::string>& subPath, bool rootLookup,
                            const platform::HttpClient& session, const TransferContext& context);

// The sum of the listed sizes, unknown ones counted 0.
std::int64_t totalListedBytes(const std::vector<RemoteFile>& files);

}  // namespace coravox::ModelHub::detail
