/*
 * Sends one request through a client built for that call, under a limit for the request and a
 * slightly longer one for the whole exchange.
 */
#include "speech/polish/polish_transport.h"

#include "platform/concurrency/clock.h"
#include "platform/net/http_client.h"

namespace velmar {

PolishReply URLSessionPolishTransport::send(const platform::HttpRequest& request, double timeout,
                                            std::stop_token stop) const {
    platform::HttpClientOptions options;
    options.totalTimeout = platform::durationFromSeconds(timeout + 1.0);
    options.followRedirects = false;
    options.maxBodyBytes = kMaxReplyBytes;
    const platform::HttpClient client(options);
    // The caller's request is const, so the limit goes on a copy, where it replaces the timeout
    // the request came with.
    platform::HttpRequest limited = request;
    limited.timeout = platform::durationFromSeconds(timeout);
    platform::HttpResponse response = client.send(limited, stop);
    return {std::move(response.body), response.status};
}

}  // namespace velmar
