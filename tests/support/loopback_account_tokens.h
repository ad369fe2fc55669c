#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/loopback_account_service.h"

namespace testsupport {

// One speech token that the "stt-token" function issued.
struct IssuedSTTToken {
    std::string userID;
    std::string provider;
    std::string deviceID;
    std::string accessToken;
    // The grant, a lower-case UUID; none while grants are switched off.
    std::optional<std::string> sessionID;
};

// The speech-token edge function "stt-token" of a loopback account service, registered on it by
// the constructor. A signed-in user's {provider, device_id, device_name, app_version} (all texts,
// else 400) answers {"access_token", "expires_in", "provider", "session_id"}: a new token and a new
// grant each time. A device the test displaced answers 403 {"error":"device_displaced"}.
// The service must outlive this object's handler's calls (it owns it).
class LoopbackAccountTokens {
public:
    explicit LoopbackAccountTokens(LoopbackAccountService& service);

    // The "expires_in" of the tokens issued from now on; 600 s at first.
    void setLifetime(double seconds);
    // Whether the tokens issued from now on carry a "session_id"; they do at first.
    void setGrants(bool carried);
    // From now on the device's requests answer that it was disconnected from the account.
    void displace(const std::string& deviceID);

    // Every token issued, in order.
    std::vector<IssuedSTTToken> issued() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace testsupport
