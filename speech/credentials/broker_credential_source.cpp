/*
 * Trades the user's stored broker token for a short-lived speech token with one POST per call.
 * credential() checks the address first, then reads the Keychain, then sends, so a refused address
 * or a missing token ends the call before any request. exchange() runs the request under a timer
 * and the caller's stop, which both feed one stop source, and tells the two apart afterwards. The
 * reply has to pass the status check, the JSON decoder and accepts() before its token is returned.
 */
#include "speech/credentials/broker_credential_source.h"

#include <atomic>
#include <stop_token>

#include <nlohmann/json.hpp>

#include "core/wire/tavrin_error.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/json/json_decoding.h"
#include "platform/net/http_client.h"
#include "platform/net/net_error.h"
#include "speech/providers/speech_timers.h"

namespace velmar {
namespace {

constexpr std::string_view kInsecureURL = "Broker vyžaduje HTTPS; HTTP je povoleno pouze na localhostu.";

// A dotted IPv4 address in 127.0.0.0/8: four decimal parts of at most 255, the first 127.
bool isLoopbackIPv4(std::string_view host) {
    int parts = 0;
    while (true) {
        const std::size_t dot = host.find('.');
        const std::string_view part = host.substr(0, dot);
        // With at most three digits a part can't exceed 999, so value can't overflow; "0127" is
        // refused here for its four digits.
        if (part.empty() || part.size() > 3) return false;
        int value = 0;
        for (const char c : part) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        if (value > 255 || (parts == 0 && value != 127)) return false;
        ++parts;
        // The last part has no dot after it. A trailing dot, as in "127.0.0.1.", leaves an empty
        // part that the next round refuses.
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
    }
    // "127.0.0" ends with 3 parts and "127.0.0.1.5" with 5, so both are refused.
    return parts == 4;
}

// Compares text and resolves no names, so another name that points to this machine is refused. The
// IPv6 form must keep its brackets.
bool isLoopbackHost(std::string_view host) {
    return host == "localhost" || host == "[::1]" || isLoopbackIPv4(host);
}

// Sends the request with the 3 s limit measured on `timers`; the limit surfaces as a transport
// time-out, a stop of the caller as a cancellation.
platform::HttpResponse exchange(const platform::HttpRequest& request, platform::Scheduler& timers,
                                const std::stop_token& callerStop) {
    // The request listens to this source alone; either the caller's stop or the timer can trigger
    // it.
    std::stop_source exchangeStop;
    std::stop_callback forwardCallerStop(callerStop, [&exchangeStop] { exchangeStop.request_stop(); });
    // Shared with the timer's callback, which holds its own copies of the flag and the stop source
    // and so doesn't depend on this stack frame.
    auto timedOut = std::make_shared<std::atomic<bool>>(false);
    platform::TimerHandle timer =
        timers.schedule(BrokerCredentialSource::kTimeout, [timedOut, stop = exchangeStop] () mutable {
            // The flag is set before the stop is requested, so a cancellation caused by the timer
            // finds it already true.
            timedOut->store(true);
            stop.request_stop();
        });
    // Cancels the timer on every way out of the function, by return or by exception.
    struct CancelTimer {
        platform::TimerHandle& timer;
        ~CancelTimer() { timer.cancel(); }
    } cancelTimer{timer};

    // A client per call: no connection, cookie or cache survives it; redirects are refused.
    platform::HttpClientOptions options;
    options.followRedirects = false;
    options.maxBodyBytes = BrokerCredentialSource::kMaxReplyBytes;
    const platform::HttpClient client(options);
    try {
        return client.send(request, exchangeStop.get_token());
    } catch (const platform::CancellationError&) {
        // If the limit and the caller's stop both struck, the caller's stop wins and the
        // cancellation goes on unchanged.
        if (timedOut->load() && !callerStop.stop_requested()) {
            throw platform::NetError(platform::NetErrorKind::timedOut,
                                     "The token broker did not answer in time.");
        }
        throw;
    }
}

}  // namespace

BrokerCredentialSource::Token BrokerCredentialSource::Token::decode(std::string_view body) {
    const nlohmann::json json = nlohmann::json::parse(body);
    Token token;
    token.access_token = platform::requiredValue<std::string>(json, "access_token");
    token.expires_in = platform::requiredValue<double>(json, "expires_in");
    token.provider = platform::strictOptionalValue<std::string>(json, "provider");
    return token;
}

BrokerCredentialSource::BrokerCredentialSource(std::string endpoint, STTProviderID provider,
                                               std::string model, KeychainStore keychain,
                                               std::shared_ptr<platform::Scheduler> timers)
    : endpoint_(std::move(endpoint)),
      provider_(provider),
      model_(std::move(model)),
      keychain_(std::move(keychain)),
      timers_(timers ? std::move(timers) : speechTimers()) {}

platform::ParsedURL BrokerCredentialSource::validatedURL(std::string_view text) {
    std::optional<platform::ParsedURL> url = platform::ParsedURL::parse(text);
    if (!url || url->user || url->password || !url->scheme) {
        throw TavrinError::message(std::string(kInsecureURL));
    }
    // The comparison is case-sensitive, so a scheme spelled "HTTPS" doesn't match.
    if (*url->scheme == "https") return *url;
    if (*url->scheme == "http" && isLoopbackHost(url->host.value_or(""))) return *url;
    throw TavrinError::message(std::string(kInsecureURL));
}

bool BrokerCredentialSource::accepts(const Token& token, STTProviderID provider) {
    if (token.access_token.empty()) return false;
    // Negating >= also refuses a NaN lifetime, which a plain < test would let through; 4.9 fails
    // and 5 passes.
    if (!(token.expires_in >= kMinimumLifetime)) return false;
    // A broker that names no provider hands out Deepgram tokens.
    return token.provider.value_or("deepgram") == provider.rawValue();
}

STTCredential BrokerCredentialSource::credential(std::stop_token stop) const {
    const platform::ParsedURL url = validatedURL(endpoint_);
    const std::optional<std::string> brokerToken = keychain_.read(KeychainAccount::broker, stop);
    if (!brokerToken || brokerToken->empty()) {
        throw TavrinError::message("Chybí přístupový token brokeru v úložišti klíčů.");
    }

    platform::HttpRequest request;
    request.method = "POST";
    request.url = url.text;
    request.timeout = kTimeout;
    request.headers.set("Authorization", "Bearer " + *brokerToken);
    request.headers.set("Content-Type", "application/json");
    request.body = nlohmann::json{{"provider", provider_.rawValue()}, {"model", model_}}.dump();

    const platform::HttpResponse response = exchange(request, *timers_, stop);
    // Redirects aren't followed, so a 302 arrives here as an ordinary status and is refused.
    if (response.status != 200) {
        throw TavrinError::message("Token broker není dostupný nebo odmítl přihlášení / providera.");
    }
    const Token token = Token::decode(response.body);
    if (!accepts(token, provider_)) {
        throw TavrinError::message("Broker vrátil neplatný token nebo token jiného providera.");
    }
    return {token.access_token, "Bearer"};
}

}  // namespace velmar
