#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/workspace.h"

struct _XDisplay;

namespace platform {

// The workspace of an X11 session. The frontmost application owns the window manager's active
// window (`_NET_ACTIVE_WINDOW`), or, without a window manager that sets it, the top-level window
// holding the input focus. Applications are named by their desktop-file id when it can be found,
// else by their window class. Holds one display connection; used on the main thread.
class X11Workspace final : public Workspace {
public:
    // An empty `displayName` means $DISPLAY.
    explicit X11Workspace(const std::string& displayName = {});
    ~X11Workspace() override;
    X11Workspace(const X11Workspace&) = delete;
    X11Workspace& operator=(const X11Workspace&) = delete;

    std::optional<RunningApplication> frontmostApplication() override;
    // From /proc: absent when the process is gone, terminated when it is a zombie.
    std::optional<RunningApplication> runningApplication(std::int32_t pid) override;
    // The owners of the window manager's client windows, in its order.
    std::vector<RunningApplication> runningApplications() override;
    std::int32_t currentProcessIdentifier() override;

private:
    unsigned long activeWindow();
    unsigned long windowOfPid(std::int32_t pid);
    void describe(RunningApplication& application, unsigned long window);

    struct _XDisplay* display_ = nullptr;
};

// The identifier an application is known by: the desktop-file id of its process, else the
// window's `_GTK_APPLICATION_ID`, else its window class; `window` may be None (0).
std::optional<std::string> x11ApplicationIdentifier(struct _XDisplay* display, std::int32_t pid, unsigned long window);
// Every name it goes by, in that order and then the window's instance, each once (exactly).
std::vector<std::string> x11ApplicationIdentifiers(struct _XDisplay* display, std::int32_t pid, unsigned long window);

// The desktop-file id ("org.gnome.TextEditor") that a process was launched from, read from the
// launcher's hints in its environment; absent when it has none.
std::optional<std::string> desktopFileIdOfProcess(std::int32_t pid);

}  // namespace platform
