#pragma once

#include <optional>

#include "platform/desktop/microphone_access.h"

namespace platform {

// A microphone permission the test sets; a request grants `requestAnswer` and, when granted,
// makes the status authorized (denied otherwise), as a prompt would.
class FakeMicrophoneAccess final : public MicrophoneAccess {
public:
    MicrophoneAuthorization authorization = MicrophoneAuthorization::authorized;
    bool requestAnswer = true;
    int requests = 0;

    MicrophoneAuthorization status() override { return authorization; }
    void requestAccess(std::function<void(bool granted)> completion) override {
        ++requests;
        authorization = requestAnswer ? MicrophoneAuthorization::authorized : MicrophoneAuthorization::denied;
        if (completion) {
            completion(requestAnswer);
        }
    }
};

}  // namespace platform
