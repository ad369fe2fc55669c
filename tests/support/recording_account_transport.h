#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/account/account_transport.h"
#include "core/wire/tavrin_error.h"
#include "platform/net/http_request.h"

namespace testsupport {

// Answers every request with one reply (or one failure) and keeps what it was sent. For the
// core's tests only (it needs the core); one thread at a time.
class RecordingAccountTransport final : public velmar::AccountTransport {
public:
    std::pair<std::string, int> send(const platform::HttpRequest& request, std::stop_token) const override {
        sent.push_back(request);
        if (failure) throw *failure;
        return reply;
    }

    std::pair<std::string, int> reply{"", 200};
    std::optional<velmar::TavrinError> failure;
    mutable std::vector<platform::HttpRequest> sent;
};

}  // namespace testsupport
