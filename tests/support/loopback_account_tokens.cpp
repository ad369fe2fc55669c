/*
 * Registers one handler that checks a token request, issues a numbered token and records it. The
 * handler and the object share one mutex-guarded state, so setters affect the next request and
 * issued() shows what was handed out. The handler holds its own reference to that state, which
 * therefore outlives the object.
 */
#include "tests/support/loopback_account_tokens.h"

#include <mutex>
#include <set>

#include "platform/json/uuid.h"
#include "platform/text/text.h"

namespace testsupport {

struct LoopbackAccountTokens::State {
    mutable std::mutex mutex;
    double lifetime = 600;
    bool grants = true;
    std::set<std::string> displaced;
    std::vector<IssuedSTTToken> issued;
};

LoopbackAccountTokens::LoopbackAccountTokens(LoopbackAccountService& service) : state_(std::make_shared<State>()) {
    service.onFunction("stt-token", [state = state_](const AccountServiceCall& call) {
        const nlohmann::json& params = call.params;
        // The object and presence tests must run before params[key], because indexing a const JSON
        // value with a missing key is undefined.
        for (const char* key : {"provider", "device_id", "device_name", "app_version"}) {
            if (!params.is_object() || !params.contains(key) || !params[key].is_string()) {
                return AccountServiceReply{400, nlohmann::json{{"error", "bad_request"}}, std::nullopt};
            }
        }
        const std::string provider = params["provider"];
        const std::string device = params["device_id"];
        std::lock_guard lock(state->mutex);
        // Checked before anything is issued, so a refused request leaves no record and uses up no
        // number.
        if (state->displaced.contains(device)) {
            return AccountServiceReply{403, nlohmann::json{{"error", "device_displaced"}}, std::nullopt};
        }
        // The number counts tokens across all users and providers: a first request for "a" gives
        // "stt-a-1", a following one for "b" gives "stt-b-2".
        IssuedSTTToken token{call.userID, provider, device,
                             "stt-" + provider + "-" + std::to_string(state->issued.size() + 1), std::nullopt};
        nlohmann::json body = {{"access_token", token.accessToken}, {"expires_in", state->lifetime}, {"provider", provider}};
        if (state->grants) {
            token.sessionID = platform::text::lowercased(platform::Uuid::random().uuidString());
            body["session_id"] = *token.sessionID;
        }
        // Moves the token away, so the body has to be filled from it before this point.
        state->issued.push_back(std::move(token));
        return AccountServiceReply::ok(std::move(body));
    });
}

void LoopbackAccountTokens::setLifetime(double seconds) {
    std::lock_guard lock(state_->mutex);
    state_->lifetime = seconds;
}

void LoopbackAccountTokens::setGrants(bool carried) {
    std::lock_guard lock(state_->mutex);
    state_->grants = carried;
}

void LoopbackAccountTokens::displace(const std::string& deviceID) {
    std::lock_guard lock(state_->mutex);
    state_->displaced.insert(deviceID);
}

std::vector<IssuedSTTToken> LoopbackAccountTokens::issued() const {
    std::lock_guard lock(state_->mutex);
    return state_->issued;
}

}  // namespace testsupport
