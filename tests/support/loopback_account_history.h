#pragma once

#include <memory>
#include <string>

#include "tests/support/loopback_account_service.h"

namespace testsupport {

// The history procedure of a loopback account service, registered on it by the constructor:
//
// - "clear_my_history" (no parameters): deletes every "dictation_history" row of the caller,
//   tombstones included, and no other user's; answers null, as a procedure returning void does.
//
// The service must outlive this object's handlers' calls (it owns them).
class LoopbackAccountHistory {
public:
    explicit LoopbackAccountHistory(LoopbackAccountService& service);

    // How many times the user cleared the history.
    int clearCount(const std::string& userID) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace testsupport
