#pragma once

#include <functional>

namespace platform {

// Whether the desktop asks applications for less motion (its animations switched off).
class MotionPreference {
public:
    virtual ~MotionPreference() = default;

    // Starts watching, once. `update` gets whether motion is to be reduced now, then every later
    // change, on the preference's own thread; a report may repeat the value it had.
    virtual void start(std::function<void(bool reduceMotion)> update) = 0;
};

}  // namespace platform
