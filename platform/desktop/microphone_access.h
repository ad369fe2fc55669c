#pragma once

#include <functional>

namespace platform {

// Whether the application may record sound, in the terms of a system with a privacy prompt.
enum class MicrophoneAuthorization { notDetermined, restricted, denied, authorized };

// The system's microphone permission. On Linux there is no prompt: recording is possible when the
// sound server answers and offers at least one input, and the status never reads notDetermined.
class MicrophoneAccess {
public:
    virtual ~MicrophoneAccess() = default;

    virtual MicrophoneAuthorization status() = 0;

    // Asks for access; `completion` gets whether it is granted, possibly on another thread.
    virtual void requestAccess(std::function<void(bool granted)> completion) = 0;
};

}  // namespace platform
