#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <utility>

#include "core/account/account_transport.h"
#include "platform/net/http_client.h"
#include "platform/net/http_request.h"

namespace velmar {

// At most `limit` loads at a time per origin (scheme, host and port); later ones wait their turn.
class HostConnectionLimit {
public:
    explicit HostConnectionLimit(int limit) : limit_(limit) {}

    // Holds one of the origin's places until destroyed.
    class Slot {
    public:
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        ~Slot();

    private:
        friend class HostConnectionLimit;
        Slot(const HostConnectionLimit* owner, std::string origin) : owner_(owner), origin_(std::move(origin)) {}
        const HostConnectionLimit* owner_;
        std::string origin_;
    };

    // Waits for a free place; throws platform::CancellationError once a stop is requested.
    std::unique_ptr<Slot> acquire(const std::string& origin, std::stop_token stop) const;
    int inUse(const std::string& origin) const;

private:
    void release(const std::string& origin) const;

    int limit_;
    mutable std::mutex mutex_;
    mutable std::condition_variable_any freed_;
    mutable std::map<std::string, int> inUse_;
};

// One of the transport's two sessions: nothing kept between loads (no cookies, cache or
// credentials), a limit on silence per load and on the whole load, 4 connections per host, and
// a limit on the reply body.
class AccountHttpSession {
public:
    using Seconds = std::chrono::duration<double>;

    // The largest reply body, 32 MiB: a history page of 300 rows of the longest dictations (20 000
    // characters of four bytes each, about 24 MB) fits, a runaway reply stops here.
    static constexpr std::size_t defaultMaxReplyBytes = std::size_t{32} << 20;

    AccountHttpSession(Seconds requestTimeout, Seconds resourceTimeout, int maxConnectionsPerHost = 4,
                       std::size_t maxReplyBytes = defaultMaxReplyBytes);

    Seconds requestTimeout() const { return requestTimeout_; }
    Seconds resourceTimeout() const { return resourceTimeout_; }
    std::size_t maxReplyBytes() const { return maxReplyBytes_; }

    // The request is sent with the shorter of its own time-out and the session's. A reply body
    // past the limit is refused as soon as its head declares it or its bytes pass the limit
    // (platform::NetError of kind tooLarge); nothing beyond the limit is read.
    platform::HttpResponse load(const platform::HttpRequest& request, std::stop_token stop) const;

private:
    Seconds requestTimeout_;
    Seconds resourceTimeout_;
    std::size_t maxReplyBytes_;
    platform::HttpClient client_;
    HostConnectionLimit connections_;
};

// The production transport. Requests whose time-out is 30 s or less go through the short
// session (15 s of silence, 20 s in all), longer ones through the long session (180 s, 240 s),
// so a slow call neither holds up nor shares time-outs with the quick ones. A reply past the
// session's body limit is TavrinError::transport(accountReplyTooLargeText); every other failure of
// a load, a stop included, is TavrinError::transport(accountServiceUnreachableText).
class URLSessionAccountTransport : public AccountTransport {
public:
    static constexpr std::chrono::duration<double> shortSessionLimit{30.0};

    // Over the two sessions shared by the whole process, made on first use.
    URLSessionAccountTransport();
    // Over sessions of the caller's own.
    URLSessionAccountTransport(std::shared_ptr<const AccountHttpSession> shortSession,
                               std::shared_ptr<const AccountHttpSession> longSession);

    static const std::shared_ptr<const AccountHttpSession>& sharedShortSession();
    static const std::shared_ptr<const AccountHttpSession>& sharedLongSession();

    // The session that carries a request with this time-out.
    const AccountHttpSession& sessionFor(std::chrono::duration<double> requestTimeout) const;

    std::pair<std::string, int> send(const platform::HttpRequest& request, std::stop_token stop = {}) const override;
    AccountReply exchange(const platform::HttpRequest& request, std::stop_token stop = {}) const override;

private:
    std::shared_ptr<const AccountHttpSession> short_;
    std::shared_ptr<const AccountHttpSession> long_;
};

}  // namespace velmar
