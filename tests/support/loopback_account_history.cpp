/*
 * Registers a handler that empties one table for the caller and counts the clears per user, in a
 * state shared by the handler and the object that tests ask.
 */
#include "tests/support/loopback_account_history.h"

#include <map>
#include <mutex>

namespace testsupport {

struct LoopbackAccountHistory::State {
    mutable std::mutex mutex;
    std::map<std::string, int> clears;  // user → count
};

LoopbackAccountHistory::LoopbackAccountHistory(LoopbackAccountService& service)
    : state_(std::make_shared<State>()) {
    // The handler owns a share of the state, so it can still count once this object is gone; the
    // service is only referenced.
    service.onProcedure("clear_my_history", [&service, state = state_](const AccountServiceCall& call) {
        if (!call.params.is_object() || !call.params.empty()) {
            return AccountServiceReply::failure(400, "PGRST202", "clear_my_history takes no parameters");
        }
        service.removeRows("dictation_history", call.userID);
        {
            std::lock_guard lock(state->mutex);
            ++state->clears[call.userID];
        }
        return AccountServiceReply::ok(nullptr);
    });
}

int LoopbackAccountHistory::clearCount(const std::string& userID) const {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->clears.find(userID);
    return found == state_->clears.end() ? 0 : found->second;
}

}  // namespace testsupport
