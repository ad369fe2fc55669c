#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/concurrency/main_queue.h"
#include "platform/desktop/workspace_events.h"

namespace platform {

// The workspace notifications of a Linux desktop, each source on a thread of its own:
// - an application launch is a window of a process not seen before appearing in the window
//   manager's `_NET_CLIENT_LIST` (the processes owning windows at start count as seen, and so
//   does this process); the application is named as X11Workspace names it;
// - the machine going to sleep is logind's PrepareForSleep(true);
// - the session resigning is this session's "Active" property of logind turning false; the
//   session is that of $XDG_SESSION_ID, else the one logind finds for this process.
// Reports reach the callbacks through `queue`, never after destruction.
class LinuxWorkspaceEvents final : public WorkspaceEvents {
public:
    // An empty `displayName` means $DISPLAY, an empty `systemBusAddress` the system bus.
    explicit LinuxWorkspaceEvents(MainQueue& queue, std::string displayName = {}, std::string systemBusAddress = {});
    // Stops the sources and waits for their threads.
    ~LinuxWorkspaceEvents() override;
    LinuxWorkspaceEvents(const LinuxWorkspaceEvents&) = delete;
    LinuxWorkspaceEvents& operator=(const LinuxWorkspaceEvents&) = delete;

    // Once; later calls are ignored. Returns at once: the sources connect on their threads.
    void start() override;

    // Waits until every source listens or has been left out; false when `limit` passed first or
    // `start` was not called.
    bool waitUntilListening(std::chrono::milliseconds limit);

private:
    struct Sources;

    MainQueue& queue_;
    std::string displayName_;
    std::string systemBusAddress_;
    // Posted reports hold it weakly: gone, they do nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<Sources> sources_;
};

}  // namespace platform
