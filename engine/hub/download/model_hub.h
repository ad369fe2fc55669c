#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/system/environment.h"
#include "platform/net/http_client.h"
#include "platform/net/http_headers.h"
#include "platform/net/http_request.h"

// The engine's entry to the model hub: the shared session, authorised requests, the checks of
// hub answers, the offline switch and the retry loop every hub transfer runs in.
namespace coravox::ModelHub {

// When set, every operation that would use the network fails at its start with
// DownloadError::networkDisabled and sends nothing. Read anew at every check.
bool offlineMode();
void setOfflineMode(bool offline);
// Throws DownloadError::networkDisabled(operation + "(" + subject + ")") in offline mode.
void ensureOnline(std::string_view operation, std::string_view subject);

// Category "DownloadUtils"; made once.
const AppLogger& logger();

// The hub client, made on first use from the process environment and kept for the process.
const platform::HttpClient& session();

// The hub's access token: the first of "HF_TOKEN", "HUGGING_FACE_HUB_TOKEN",
// "HUGGINGFACEHUB_API_TOKEN" present, even empty. Never logged.
std::optional<std::string> hubToken(const Environment& environment = processEnvironment());

// A GET of the URL with the time-out. The token goes only to the configured hub's own scheme,
// host and port: a URL of any other origin (a page link or redirect a reply names) is sent
// without it.
platform::HttpRequest authorizedRequest(std::string_view url, double timeoutSeconds,
                                        const Environment& environment = processEnvironment());

// The authorised request with a 1800 s time-out through the hub session; status and body are
// handed back unchecked, transport failures pass through unchanged.
platform::HttpResponse authorizedData(std::string_view url, std::stop_token stop = {},
                                      const Environment& environment = processEnvironment());

// Whether the first 512 bytes read as an HTML or XML page.
bool looksLikeHTML(std::string_view body);
// Guards a body that must be JSON; throws DownloadError::htmlErrorResponse.
void ensureNotHTML(std::string_view body, std::string_view path);

// "Retry-After" in seconds, never negative: a number, or an HTTP date measured from `now`.
std::optional<double> retryAfter(const platform::HttpHeaders& headers,
                                 std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
// The target of the "Link" entry with rel "next", as written.
std::optional<std::string> nextPageURL(const platform::HttpHeaders& headers);

// Waits between attempts; ends early with platform::CancellationError on a stop request.
using Sleep = std::function<void(std::chrono::nanoseconds, const std::stop_token&)>;
// Sleeps on the steady clock.
const Sleep& steadySleep();

namespace detail {
// Runs attempt(1), attempt(2), ... until one returns, one fails with a failure that is not
// retried, or the last allowed attempt fails; waits with back-off in between.
void retryLoop(std::string_view description, int maxAttempts, double minBackoff, const AppLogger& logger,
               const std::function<void(int)>& attempt, const std::stop_token& stop, const Sleep& sleep);
}  // namespace detail

// Runs `operation(attempt)` with the attempts 1, 2, ... and returns its first result. A
// retryable failure (RetryPolicy::isRetryable; a RetryPolicy::RetryAfterHint is unwrapped and
// its wait honoured up to 30 s) is logged and retried after minBackoff × 2^(attempt − 1)
// seconds. Throws the last failure, the first that is not retried, or the cancellation of a
// wait; std::invalid_argument for fewer than one attempt.
template <class Operation>
auto withRetry(std::string_view description, int maxAttempts, double minBackoff, const AppLogger& logger,
               Operation&& operation, std::stop_token stop = {}, const Sleep& sleep = steadySleep())
    -> std::invoke_result_t<Operation&, int> {
    using Result = std::invoke_result_t<Operation&, int>;
    if constexpr (std::is_void_v<Result>) {
        detail::retryLoop(description, maxAttempts, minBackoff, logger,
                          [&](int attempt) { operation(attempt); }, stop, sleep);
    } else {
        std::optional<Result> result;
        detail::retryLoop(description, maxAttempts, minBackoff, logger,
                          [&](int attempt) { result.emplace(operation(attempt)); }, stop, sleep);
        return std::move(*result);
    }
}

}  // namespace coravox::ModelHub
