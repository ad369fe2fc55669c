/*
 * Sends account requests over HTTP and reduces failures to two transport errors. The transport
 * picks a short or a long session by the request's timeout; the session waits for a free place at
 * the target origin, shortens the timeout to its own limit and passes the request to the HTTP
 * client. The place is held by an object whose destructor gives it back, so it is freed on success
 * and on a throw alike.
 */
#include "core/account/url_session_account_transport.h"

#include <algorithm>

#include "core/wire/tavrin_error.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/net/net_error.h"
#include "platform/net/parsed_url.h"

namespace velmar {
namespace {

platform::HttpClientOptions boundedBy(std::chrono::duration<double> resourceTimeout, std::size_t maxReplyBytes) {
    platform::HttpClientOptions options;
    options.totalTimeout = resourceTimeout;
    options.maxBodyBytes = maxReplyBytes;
    return options;
}

}  // namespace

HostConnectionLimit::Slot::~Slot() { owner_->release(origin_); }

std::unique_ptr<HostConnectionLimit::Slot> HostConnectionLimit::acquire(const std::string& origin,
                                                                        std::stop_token stop) const {
    std::unique_lock lock(mutex_);
    // A stop request ends the wait, and if there is still no place the call throws. If a place is
    // free, it is taken even when a stop was requested.
    if (!freed_.wait(lock, stop, [&] { return inUse_[origin] < limit_; })) throw platform::CancellationError();
    // Counted under the same lock as the check, so two callers cannot both take the last place.
    ++inUse_[origin];
    return std::unique_ptr<Slot>(new Slot(this, origin));
}

int HostConnectionLimit::inUse(const std::string& origin) const {
    std::lock_guard lock(mutex_);
    // Uses `find` and not `[]`, because merely asking must not add an entry to the map.
    const auto found = inUse_.find(origin);
    return found == inUse_.end() ? 0 : found->second;
}

void HostConnectionLimit::release(const std::string& origin) const {
    {
        std::lock_guard lock(mutex_);
        // Dropping the entry at zero keeps the map from growing with each origin ever used.
        if (--inUse_[origin] == 0) inUse_.erase(origin);
    }
    // Waiters for all origins share one condition variable. Waking a single one could pick a
    // waiter for another origin, which would go back to sleep while the right one was never told.
    freed_.notify_all();
}

AccountHttpSession::AccountHttpSession(Seconds requestTimeout, Seconds resourceTimeout, int maxConnectionsPerHost,
                                       std::size_t maxReplyBytes)
    : requestTimeout_(requestTimeout),
      resourceTimeout_(resourceTimeout),
      maxReplyBytes_(maxReplyBytes),
      client_(boundedBy(resourceTimeout, maxReplyBytes)),
      connections_(maxConnectionsPerHost) {}

platform::HttpResponse AccountHttpSession::load(const platform::HttpRequest& request, std::stop_token stop) const {
    const auto url = platform::ParsedURL::parse(request.url);
    // An unparsable URL gets a place of its own; the client then refuses it.
    const std::string origin =
        url ? url->scheme.value_or("") + "://" + url->hostName() + ":" + std::to_string(url->portNumber().value_or(0))
            : std::string();
    // Must stay a named local: it holds the place until the send below has returned. Time spent
    // waiting here does not use up the request's timeout, which is applied only in that send.
    const auto slot = connections_.acquire(origin, stop);
    platform::HttpRequest bounded = request;
    // Can only shorten: with a session limit of 15 seconds a request asking for 5 keeps 5, and one
    // asking for 60 gets 15.
    bounded.timeout = std::min(request.timeout, requestTimeout_);
    return client_.send(bounded, std::move(stop));
}

// Transports made this way use the same two sessions, so the limit on places per origin holds
// across them and not for each transport.
URLSessionAccountTransport::URLSessionAccountTransport()
    : URLSessionAccountTransport(sharedShortSession(), sharedLongSession()) {}

URLSessionAccountTransport::URLSessionAccountTransport(std::shared_ptr<const AccountHttpSession> shortSession,
                                                       std::shared_ptr<const AccountHttpSession> longSession)
    : short_(std::move(shortSession)), long_(std::move(longSession)) {}

const std::shared_ptr<const AccountHttpSession>& URLSessionAccountTransport::sharedShortSession() {
    // Built on first use, which the language makes safe between threads, and kept until the
    // program ends.
    static const auto session = std::make_shared<const AccountHttpSession>(std::chrono::seconds(15), std::chrono::seconds(20));
    return session;
}

const std::shared_ptr<const AccountHttpSession>& URLSessionAccountTransport::sharedLongSession() {
    static const auto session = std::make_shared<const AccountHttpSession>(std::chrono::seconds(180), std::chrono::seconds(240));
    return session;
}

const AccountHttpSession& URLSessionAccountTransport::sessionFor(std::chrono::duration<double> requestTimeout) const {
    // A timeout exactly at the limit still goes to the short session.
    return requestTimeout <= shortSessionLimit ? *short_ : *long_;
}

std::pair<std::string, int> URLSessionAccountTransport::send(const platform::HttpRequest& request,
                                                             std::stop_token stop) const {
    AccountReply reply = exchange(request, std::move(stop));
    // The simpler form of `exchange`: the Date header is dropped and errors pass through
    // unchanged.
    return {std::move(reply.body), reply.status};
}

AccountReply URLSessionAccountTransport::exchange(const platform::HttpRequest& request, std::stop_token stop) const {
    try {
        platform::HttpResponse response = sessionFor(request.timeout).load(request, std::move(stop));
        // The status is not judged here; an error status goes back to the caller in the reply like
        // any other.
        return AccountReply{std::move(response.body), response.status, response.headers.get("Date")};
    } catch (const platform::NetError& error) {
        // An oversized reply is the one failure with its own text, since the service was reached
        // in that case.
        if (error.kind() == platform::NetErrorKind::tooLarge) throw TavrinError::transport(accountReplyTooLargeText);
        // Callers learn only that the service is out of reach; the cause is not kept.
        throw TavrinError::transport(accountServiceUnreachableText);
    } catch (...) {
        // Covers whatever is not a network error, including the cancellation thrown while waiting
        // for a place, so callers see a cancelled call as an unreachable service.
        throw TavrinError::transport(accountServiceUnreachableText);
    }
}

}  // namespace velmar
