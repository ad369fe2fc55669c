#pragma once

#include "engine/hub/download/model_hub.h"

namespace coravox::hubtest {

// Turns the hub's process-wide offline switch on and puts it back as it was found.
class OfflineModeScope {
public:
    OfflineModeScope() : before_(ModelHub::offlineMode()) { ModelHub::setOfflineMode(true); }
    ~OfflineModeScope() { ModelHub::setOfflineMode(before_); }
    OfflineModeScope(const OfflineModeScope&) = delete;
    OfflineModeScope& operator=(const OfflineModeScope&) = delete;

private:
    bool before_;
};

}  // namespace coravox::hubtest
