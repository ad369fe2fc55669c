#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/system/environment.h"
#include "engine/hub/models/remote_file.h"
#include "platform/net/http_client.h"
#include "platform/net/http_request.h"

// The hub's tree endpoint, one directory level per request, walked page by page along the
// "Link" header and into the subdirectories the caller accepts.
namespace coravox::HFTreeLister {

// Called with a directory's path and true (descend into it?) or a file's path and false
// (report it?); paths are from the repository root.
using Include = std::function<bool(const std::string& path, bool isDirectory)>;
// Gets one page: the reply's status, headers and body.
using Fetch = std::function<platform::HttpResponse(const std::string& url)>;

// The files of `path` ("" for the root) at the revision and of every accepted subdirectory,
// depth first in the hub's order. A page whose "Link" next target repeats an address already
// asked for, or lies off the hub's scheme, host and port (which would receive the hub token),
// ends that directory's paging with a warning and keeps what was listed. Throws
// ModelRegistry::Error::invalidURL, DownloadError (rateLimited on 429 and 503,
// htmlErrorResponse, invalidResponse for anything but an array of objects), the JSON parser's
// error or whatever `fetch` throws.
std::vector<RemoteFile> listTree(std::string_view repoId, std::string_view revision, std::string_view path,
                                 const Include& include, const Fetch& fetch);

// A GET of the URL with the hub's authorisation and a 1800 s time-out. Throws
// DownloadError::networkDisabled ("listTree(" + the URL's decoded path + ")") in offline mode
// without sending anything, the session's failure unchanged, and DownloadError::invalidResponse
// for a reply that is not HTTP.
platform::HttpResponse fetchPage(const std::string& url, const platform::HttpClient& session,
                                 std::stop_token stop = {}, const Environment& environment = processEnvironment());

// Category "HFTreeLister"; made once.
const AppLogger& logger();

}  // namespace coravox::HFTreeLister
