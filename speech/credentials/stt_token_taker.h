#pragma once

#include <stop_token>
#include <string>
#include <string_view>

namespace velmar {

// What the account credential source needs of the account's speech-token cache: every take hands
// out one short-lived token of the provider (a cached one, one of a refill already running, or a
// fresh one), removing it from the cache. The cache serialises concurrent takes; its errors reach
// the caller unchanged.
class STTTokenTaker {
public:
    virtual ~STTTokenTaker() = default;
    // The token's access_token, for the provider's raw value.
    virtual std::string take(std::string_view provider, std::stop_token stop) = 0;
};

}  // namespace velmar
