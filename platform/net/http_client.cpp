/*
 * Sends HTTP requests through libcurl, either streaming the reply to a handler or collecting it in
 * memory. `send` is a wrapper around `stream`, which runs one Transfer per hop and builds the next
 * request itself when a hop ends in a redirect. Within a Transfer, libcurl's callbacks record the
 * head, the last activity and any error in members, and `run` turns these into a result or an
 * exception once the transfer has ended. All hops of a request share one total deadline, while the
 * idle time-out starts afresh on each.
 */
#include "platform/net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/concurrency/cancellation_error.h"
#include "platform/log/logger.h"
#include "platform/net/net_error.h"
#include "platform/net/parsed_url.h"
#include "platform/net/redaction.h"
#include "platform/net/tls_trust.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

const Logger& log() {
    static const Logger logger("com.velmar.platform", "http");
    return logger;
}

// Concurrent first requests wait here until the one global initialisation has finished; it has to
// precede every easy handle.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Loopback hosts never go through a proxy, whatever the environment says.
std::string noProxyList() {
    // Setting CURLOPT_NOPROXY replaces what libcurl would read from the environment, so the
    // environment's list is merged in here. The first non-empty variable wins, lower case before
    // upper case; an empty one counts as unset.
    std::string list = "127.0.0.1,localhost,::1";
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
            list = std::string(value) + "," + list;
            break;
        }
    }
    return list;
}

// No value means a direct connection to the caller, be it for a scheme without a proxy, another
// scheme or a URL that does not parse.
std::optional<std::string> schemeProxy(const HttpClientOptions::SchemeProxies& proxies,
                                       std::string_view url) {
    const std::optional<ParsedURL> parsed = ParsedURL::parse(url);
    if (!parsed) return std::nullopt;
    if (parsed->schemeIs("https")) return proxies.https;
    if (parsed->schemeIs("http")) return proxies.http;
    return std::nullopt;
}

// Sorts libcurl's results into the kinds callers can act on. The failures that Transfer provokes
// itself, by a short count from a callback or by leaving the loop in `drive`, are dealt with in
// `run` before this is asked.
NetErrorKind kindOf(CURLcode code) {
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return NetErrorKind::badUrl;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
            return NetErrorKind::cannotConnect;
        case CURLE_OPERATION_TIMEDOUT:
            return NetErrorKind::timedOut;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_USE_SSL_FAILED:
            return NetErrorKind::tlsFailure;
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
            return NetErrorKind::connectionLost;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_TOO_MANY_REDIRECTS:
        case CURLE_BAD_CONTENT_ENCODING:
            return NetErrorKind::badServerResponse;
        default:
            return NetErrorKind::other;
    }
}

// 300 and 304 are left out, so they reach the caller as ordinary replies.
bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A "Content-Length" too long for a number counts as too large.
std::uint64_t declaredLength(std::string_view value) {
    // The whole text must be digits: "120" gives 120, while "12a" or an empty value gives 0 and so
    // never trips the limit. The count of received bytes in `onBody` still applies then.
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (error == std::errc::result_out_of_range) return UINT64_MAX;
    return error == std::errc() && end == value.data() + value.size() ? length : 0;
}

NetError tooLargeError(std::size_t limit) {
    return NetError(NetErrorKind::tooLarge,
                    "The reply is larger than the limit of " + std::to_string(limit) + " bytes.");
}

// These deleters let unique_ptr release libcurl's objects on every way out, exceptions included.
struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One request: its own easy handle driven by its own multi handle, so that a stop request can
// wake a transfer that waits on the network at once, and both time-outs are ours to measure.
// Redirects are never libcurl's to follow: a redirect to follow ends the transfer at its head
// and leaves the next request to the caller.
class Transfer {
public:
    // Keeps references only: request, options and handler must outlive the Transfer.
    Transfer(const HttpRequest& request, const HttpClientOptions& options,
             const HttpBodyHandler& handler, std::optional<Clock::time_point> totalDeadline)
        : request_(request), options_(options), handler_(handler), totalDeadline_(totalDeadline) {}

    // After run: the "Location" of a redirect to follow; the head is then the redirect's.
    const std::optional<std::string>& redirectLocation() const { return redirectLocation_; }

    // Meant to be called once per Transfer, as the flags and counters are not reset. The checks
    // after the transfer go from the specific reason to the general one, because a handler error,
    // a stop, a followed redirect and a time-out all also show up as a libcurl failure.
    HttpResponseHead run(const std::stop_token& stop) {
        throwIfCancelled(stop);
        initialiseCurlOnce();
        std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
        std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
        if (!easy || !multi) {
            throw NetError(NetErrorKind::other, "HTTP client could not be set up");
        }
        // The callbacks and `configure` use this borrowed pointer; it is valid only until `run`
        // returns.
        easy_ = easy.get();
        configure();
        log().debug("%{public}s", describeForLog(request_).c_str());

        curl_multi_add_handle(multi.get(), easy.get());
        const CURLcode result = drive(multi.get(), stop);
        // Detached before the unique_ptrs clean up either handle.
        curl_multi_remove_handle(multi.get(), easy.get());

        // An exception cannot pass through libcurl's C frames, so the callbacks store it and it
        // continues from here.
        if (callbackError_) {
            std::rethrow_exception(callbackError_);
        }
        // A stop that arrives just as the reply completes still counts as cancelled.
        throwIfCancelled(stop);
        // Has to come before the test of `result`: stopping at the redirect's head makes libcurl
        // report a write error.
        if (redirectLocation_) {
            log().debug("HTTP %{public}s %{public}s -> %d, followed", request_.method.c_str(),
                        redactedUrl(request_.url).c_str(), head_.status);
            return head_;
        }
        if (timedOut_) {
            throw NetError(NetErrorKind::timedOut, "The request timed out.");
        }
        if (result != CURLE_OK) {
            // libcurl does not fill the buffer for every failure; the general text for the code
            // stands in then.
            const std::string detail =
                errorBuffer_[0] != '\0' ? errorBuffer_ : curl_easy_strerror(result);
            log().info("HTTP %{public}s failed: %{public}s", request_.method.c_str(),
                       detail.c_str());
            throw NetError(kindOf(result), "HTTP request failed: " + detail);
        }
        // Without a body `onBody` never reported the head, as with HEAD or a 204, so the handler
        // hears of the reply here.
        if (!responseReported_) {
            reportResponse();
            if (callbackError_) {
                std::rethrow_exception(callbackError_);
            }
        }
        log().debug("HTTP %{public}s %{public}s -> %d", request_.method.c_str(),
                    redactedUrl(request_.url).c_str(), head_.status);
        return head_;
    }

private:
    void configure() {
        errorBuffer_[0] = '\0';
        curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorBuffer_);
        // Keeps libcurl from using signals for its time-outs, which would affect the other threads
        // of the process.
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_URL, request_.url.c_str());
        // Every hop is configured anew, so this also binds redirects: one to another scheme fails
        // as a bad URL.
        curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
        // A reply without a status line is handed back with the status 0 rather than refused.
        curl_easy_setopt(easy_, CURLOPT_HTTP09_ALLOWED, 1L);
        // Model files are hundreds of megabytes: large reads keep the per-call cost of the
        // body handler and the file writes small.
        curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, 512L * 1024L);
        curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
        // The value 2 demands that the certificate names the host.
        curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
        // The per-scheme choice takes precedence over the single proxy. With neither set, libcurl
        // looks in the environment.
        if (options_.proxiesByScheme) {
            // An empty proxy makes libcurl go direct and ignore the environment.
            proxy_ = schemeProxy(*options_.proxiesByScheme, request_.url).value_or("");
            curl_easy_setopt(easy_, CURLOPT_PROXY, proxy_.c_str());
        } else if (options_.proxy) {
            curl_easy_setopt(easy_, CURLOPT_PROXY, options_.proxy->c_str());
        }
        noProxy_ = noProxyList();
        curl_easy_setopt(easy_, CURLOPT_NOPROXY, noProxy_.c_str());

        extraCa_ = effectiveExtraCaFile(options_.extraCaFile);
        if (extraCa_) {
            curl_easy_setopt(easy_, CURLOPT_SSL_CTX_FUNCTION, &Transfer::onSslContext);
            curl_easy_setopt(easy_, CURLOPT_SSL_CTX_DATA, this);
        }

        configureMethodAndBody();
        // In libcurl's syntax "Name;" sends a header with an empty value, whereas "Name:" with
        // nothing after it suppresses one that libcurl would add. A caller's empty value therefore
        // needs the semicolon.
        for (const auto& [name, value] : request_.headers) {
            appendHeader(value.empty() ? name + ";" : name + ": " + value);
        }
        // Only what the caller asked for: no invented content type, no "Expect: 100-continue".
        if (!request_.headers.contains("Content-Type")) appendHeader("Content-Type:");
        if (!request_.headers.contains("Expect")) appendHeader("Expect:");
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_.get());

        curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
        curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
        // The progress callback, which notices uploads, is not called unless this is switched off.
        curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
        curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
    }

    void configureMethodAndBody() {
        const std::string& method = request_.method;
        if (method == "HEAD") {
            curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
            return;
        }
        // An empty POST comes through here too, so that it declares a length of 0. The explicit
        // size lets the body contain zero bytes. libcurl does not copy the data, so the request
        // must stay unchanged until the transfer ends.
        if (method == "POST" || !request_.body.empty()) {
            curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request_.body.size()));
            curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, request_.body.data());
        }
        // Setting post fields also makes the method POST; this puts the real name back, for
        // example for a PUT with a body, and names a DELETE without one.
        if (method != "GET" && method != "POST") {
            curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
    }

    void appendHeader(const std::string& line) {
        // On failure the old list is untouched and still owned by `headerList_`. On success the
        // result normally has the same head as the old list, so ownership is released first; a
        // plain reset would free the list just extended.
        curl_slist* grown = curl_slist_append(headerList_.get(), line.c_str());
        if (grown == nullptr) {
            throw std::bad_alloc();
        }
        headerList_.release();
        headerList_.reset(grown);
    }

    // Runs the transfer until it completes, a callback fails, a stop is requested or a deadline
    // passes. Only completion leaves a message with a result; the other endings mostly return the
    // fallback code, and `run` finds their reason in the members or the stop token.
    CURLcode drive(CURLM* multi, const std::stop_token& stop) {
        // Starting the clock here makes name lookup and connecting count towards the idle
        // time-out.
        lastActivity_ = Clock::now();
        const auto idleLimit = std::chrono::duration_cast<Clock::duration>(request_.timeout);
        // Wakes the poll below as soon as a stop is requested, from whichever thread asks.
        std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });

        int running = 1;
        while (true) {
            curl_multi_perform(multi, &running);
            if (running == 0 || callbackError_ || stop.stop_requested()) {
                break;
            }
            const Clock::time_point now = Clock::now();
            // The earlier limit wins: with 30 s of idle time and activity at 10 s the idle
            // deadline is 40 s, but a total deadline at 35 s ends the transfer first. It is
            // recomputed each round because the callbacks move `lastActivity_`.
            Clock::time_point deadline = lastActivity_ + idleLimit;
            if (totalDeadline_) deadline = std::min(deadline, *totalDeadline_);
            if (now >= deadline) {
                timedOut_ = true;
                break;
            }
            // Rounding up matters near the end: 0.4 ms left becomes a wait of 1 ms, not 0, which
            // would spin. At the other end 90 s left becomes 1000 ms, after which the loop looks
            // again.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
            const int waitMs = static_cast<int>(std::clamp<long long>(left.count(), 1, 1000));
            curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                return message->data.result;
            }
        }
        return CURLE_ABORTED_BY_CALLBACK;
    }

    // Called at most once, from the first body bytes or, without a body, from `run`. It may run
    // inside a libcurl callback, so a throwing handler only leaves its exception in
    // `callbackError_` for the caller to check.
    void reportResponse() {
        responseReported_ = true;
        long status = 0;
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
        head_.status = static_cast<int>(status);
        if (handler_.onResponse) {
            try {
                handler_.onResponse(head_);
            } catch (...) {
                callbackError_ = std::current_exception();
            }
        }
    }

    // libcurl hands over one header line per call, including the status line and the blank line
    // that closes the head. `inHead_` makes sure that only a blank line closing a started head is
    // judged by `headEnded`.
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self) {
        auto* transfer = static_cast<Transfer*>(self);
        const std::size_t length = size * count;
        transfer->lastActivity_ = Clock::now();
        std::string_view line(data, length);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.remove_suffix(1);
        }
        if (line.starts_with("HTTP/")) {
            // A new reply begins (after an interim 1xx): forget the last one's.
            transfer->head_.headers = HttpHeaders();
            transfer->inHead_ = true;
        } else if (line.empty()) {
            if (transfer->inHead_) {
                transfer->inHead_ = false;
                if (!transfer->headEnded()) return 0;  // any count but `length` ends the transfer
            }
        } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
                value.remove_prefix(1);
            }
            transfer->head_.headers.add(line.substr(0, colon), value);
        }
        return length;
    }

    // Whether the transfer goes on after a complete head: not for a redirect to follow, nor for
    // a declared body past the limit.
    bool headEnded() {
        long status = 0;
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 100 && status < 200) return true;  // interim: the reply's own head follows
        // A redirect status without a "Location" cannot be followed and is treated as an ordinary
        // reply. The status is stored here because `reportResponse` does not run for a followed
        // redirect, whose head the handler never sees.
        if (options_.followRedirects && isRedirect(status)) {
            if (std::optional<std::string> location = head_.headers.get("Location")) {
                head_.status = static_cast<int>(status);
                redirectLocation_ = std::move(location);
                return false;
            }
        }
        const std::optional<std::string> length = head_.headers.get("Content-Length");
        // A HEAD reply may declare the length of a body that it does not carry, so it is exempt. A
        // length equal to the limit is allowed.
        if (options_.maxBodyBytes && length && request_.method != "HEAD" &&
            declaredLength(*length) > *options_.maxBodyBytes) {
            callbackError_ = std::make_exception_ptr(tooLargeError(*options_.maxBodyBytes));
            return false;
        }
        return true;
    }

    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self) {
        auto* transfer = static_cast<Transfer*>(self);
        const std::size_t length = size * count;
        transfer->lastActivity_ = Clock::now();
        // The head goes to the handler before the first bytes do, and an error from that call ends
        // the transfer before any data is passed on.
        if (!transfer->responseReported_) {
            transfer->reportResponse();
        }
        if (transfer->callbackError_) {
            return 0;  // any count but `length` ends the transfer
        }
        const std::optional<std::size_t>& limit = transfer->options_.maxBodyBytes;
        // Written as a subtraction so that the sum cannot overflow; `received_` never exceeds the
        // limit, so the difference cannot wrap. With a limit of 100 and 90 received, 10 more bytes
        // pass and 11 fail, none of the 11 reaching the handler.
        if (limit && length > *limit - transfer->received_) {
            transfer->callbackError_ = std::make_exception_ptr(tooLargeError(*limit));
            return 0;
        }
        transfer->received_ += length;
        if (transfer->handler_.onData && length > 0) {
            try {
                transfer->handler_.onData(std::string_view(data, length));
            } catch (...) {
                transfer->callbackError_ = std::current_exception();
                return 0;
            }
        }
        return length;
    }

    // Downloads show their activity in `onHeader` and `onBody`; bytes sent are seen only here.
    // Without this a long upload would run into the idle time-out. libcurl also calls this when
    // nothing has moved, hence the comparison. A non-zero return aborts the transfer.
    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
        auto* transfer = static_cast<Transfer*>(self);
        if (uploaded != transfer->uploaded_) {
            transfer->uploaded_ = uploaded;
            transfer->lastActivity_ = Clock::now();
        }
        return transfer->callbackError_ ? 1 : 0;
    }

    // Installed only when `extraCa_` is set, so the dereference holds. A failure ends the
    // handshake and reaches the caller as a TLS failure.
    static CURLcode onSslContext(CURL*, void* context, void* self) {
        auto* transfer = static_cast<Transfer*>(self);
        if (!addTrustedCertificates(static_cast<ssl_ctx_st*>(context), *transfer->extraCa_)) {
            return CURLE_SSL_CACERT_BADFILE;
        }
        return CURLE_OK;
    }

    const HttpRequest& request_;
    const HttpClientOptions& options_;
    const HttpBodyHandler& handler_;
    const std::optional<Clock::time_point> totalDeadline_;
    CURL* easy_ = nullptr;
    // libcurl reads this list during the transfer without copying it, so it is a member that
    // outlives the easy handle.
    std::unique_ptr<curl_slist, SlistDeleter> headerList_;
    std::string noProxy_;
    std::string proxy_;
    std::optional<std::filesystem::path> extraCa_;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    HttpResponseHead head_;
    bool responseReported_ = false;
    bool inHead_ = false;
    std::optional<std::string> redirectLocation_;
    std::size_t received_ = 0;
    bool timedOut_ = false;
    // The error that ends the transfer, raised by the handler or by the size limit.
    std::exception_ptr callbackError_;
    Clock::time_point lastActivity_;
    curl_off_t uploaded_ = 0;
};

// The request that follows a redirect from `hop`. `leftOrigin` says whether the chain has left
// the first request's origin; from then on no secret header goes out again, even back there.
HttpRequest redirected(HttpRequest hop, int status, std::string_view location,
                       const std::optional<ParsedURL>& origin, bool& leftOrigin) {
    // A relative location is resolved against the hop that sent it, not against the first request.
    const std::optional<ParsedURL> from = ParsedURL::parse(hop.url);
    const std::optional<ParsedURL> to = from ? from->resolve(location) : std::nullopt;
    if (!to) {
        throw NetError(NetErrorKind::badServerResponse, "A redirect pointed to no URL.");
    }
    hop.url = to->withPath(to->path);  // without the fragment
    // 303 turns every method but HEAD into GET, while 301 and 302 do so only for POST. A PUT thus
    // stays a PUT with its body after 302 but becomes a GET after 303; 307 and 308 change nothing.
    // The headers that describe the dropped body go with it.
    if ((status == 303 && hop.method != "HEAD") ||
        ((status == 301 || status == 302) && hop.method == "POST")) {
        hop.method = "GET";
        hop.body.clear();
        hop.headers.remove("Content-Type");
        hop.headers.remove("Content-Length");
    }
    // Once true it stays true. A first URL that did not parse counts as left, since nothing can be
    // compared with it.
    leftOrigin = leftOrigin || !origin || !to->sameOrigin(*origin);
    if (leftOrigin) {
        // The names are gathered first so that the loop does not remove fields from the headers it
        // is walking.
        std::vector<std::string> secret;
        for (const auto& field : hop.headers) {
            if (isSecretHeader(field.first)) secret.push_back(field.first);
        }
        for (const std::string& name : secret) hop.headers.remove(name);
    }
    return hop;
}

}  // namespace

HttpClient::HttpClient(HttpClientOptions options) : options_(std::move(options)) {}

HttpResponse HttpClient::send(const HttpRequest& request, std::stop_token stop) const {
    HttpResponse response;
    HttpBodyHandler handler;
    // Bodies of followed redirects never arrive here, so only the final reply is collected. If
    // `stream` throws, the partial body is discarded with `response`.
    handler.onData = [&response](std::string_view bytes) { response.body.append(bytes); };
    HttpResponseHead head = stream(request, handler, std::move(stop));
    response.status = head.status;
    response.headers = std::move(head.headers);
    return response;
}

HttpResponseHead HttpClient::stream(const HttpRequest& request, const HttpBodyHandler& handler,
                                    std::stop_token stop) const {
    // Fixed once, before the first hop: with a total of 60 s and a first hop of 50 s, the second
    // has 10 s left.
    std::optional<Clock::time_point> totalDeadline;
    if (options_.totalTimeout) {
        totalDeadline =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(*options_.totalTimeout);
    }
    const std::optional<ParsedURL> origin = ParsedURL::parse(request.url);
    bool leftOrigin = false;
    HttpRequest hop = request;
    for (int redirects = 0;; ++redirects) {
        Transfer transfer(hop, options_, handler, totalDeadline);
        const HttpResponseHead head = transfer.run(stop);
        if (!transfer.redirectLocation()) return head;
        // Tested after the hop, so exactly kMaxRedirects redirects are followed: with a limit of
        // 2, three requests go out, and an error follows if the third is redirected as well.
        if (redirects == kMaxRedirects) {
            throw NetError(NetErrorKind::badServerResponse, "Too many redirects.");
        }
        // Moving `hop` is possible although `transfer` still refers to it, because `run` has
        // finished and only the stored location is read from it now.
        hop = redirected(std::move(hop), head.status, *transfer.redirectLocation(), origin,
                         leftOrigin);
    }
}

}  // namespace platform
