#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "engine/foundation/system/environment.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/models/hub_path.h"
#include "engine/hub/download/model_hub.h"
#include "engine/hub/models/remote_file.h"
#include "platform/concurrency/scheduler.h"
#include "platform/net/http_client.h"
#include "platform/net/http_request.h"

namespace coravox {

enum class FileDownloadOutcome { alreadyPresent, createdEmpty, downloaded };

namespace ModelHub {

// What a transfer may be given besides its arguments; tests inject the waits and the timers.
struct TransferContext {
    std::stop_token stop;
    const Sleep* sleep = nullptr;                  // none: the steady clock
    platform::Scheduler* watchdogQueue = nullptr;  // none: the process's watchdog thread
    std::optional<Environment> environment;        // none: the process environment
};

// Brings one listed file to `destination`, continuing a partial file ("<destination>.partial",
// its validator in "<destination>.partial.etag") when the server proves it unchanged; up to
// four attempts. The "Authorization" header goes only to the hub, never to the host it
// redirects to.
FileDownloadOutcome downloadFile(const RemoteFile& file, std::string_view repoId,
                                 const std::filesystem::path& destination, std::string_view revision,
                                 bool replaceFileWithFolder, const DownloadConfig& config,
                                 const std::optional<platform::HttpClientOptions>& configuration = std::nullopt,
                                 ByteProgressHandler onBytes = {}, const TransferContext& context = {});

// One attempt; returns the complete partial file. With `expectedSHA256` (the listing's LFS
// object id) the complete file must have that digest, else it is removed and the attempt fails
// with DownloadError::invalidArtifact.
std::filesystem::path downloadAttempt(int attempt, std::string_view path, const platform::HttpRequest& base,
                                      const std::filesystem::path& partial, const std::filesystem::path& validator,
                                      std::int64_t listedSize, std::int64_t minStallBytes, double stallWindow,
                                      const std::optional<platform::HttpClientOptions>& configuration,
                                      const ByteProgressHandler& onBytes, const TransferContext& context = {},
                                      const std::optional<std::string>& expectedSHA256 = std::nullopt);

// The SHA-256 a listed file must have: its LFS object id when that is 64 hexadecimal digits
// (lower-cased), else none.
std::optional<std::string> expectedSHA256(const RemoteFile& file);

// One attempt of a small fetch into memory (a JSON or vocabulary file), with the response checks
// of a file download; run it through withRetry. `attempt` is not used.
std::string fetchOnce(int attempt, std::string_view description, const platform::HttpClient& session,
                      const platform::HttpRequest& request, std::stop_token stop = {});

// DownloadError::invalidArtifact when the file is an HTML page, empty, or not of the expected
// size (checked when 1 or more).
void validateArtifact(const std::filesystem::path& file, const std::optional<platform::HttpResponseHead>& response,
                      std::string_view path, std::int64_t expectedSize);

// The response callback of an attempt: a new 2xx body records its validator (a strong "ETag",
// else "Last-Modified") or drops the old one.
void storeResumeValidator(const platform::HttpResponseHead& response, const std::filesystem::path& validator);

// The partial file's size; 0 when it is missing or unreadable.
std::int64_t partialFileSize(const std::filesystem::path& partial);
void discardPartial(const std::filesystem::path& partial, const std::filesystem::path& validator);

}  // namespace ModelHub

}  // namespace coravox
