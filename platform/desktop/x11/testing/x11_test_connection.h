#pragma once

#include <string>

struct _XDisplay;

namespace platform {

// A connection of its own to the X server that offers XTest, for the devices tests drive as a
// user would.
class X11TestConnection {
public:
    // An empty `displayName` means $DISPLAY.
    explicit X11TestConnection(const std::string& displayName = {});
    ~X11TestConnection();
    X11TestConnection(const X11TestConnection&) = delete;
    X11TestConnection& operator=(const X11TestConnection&) = delete;

    // Whether the display opened and offers XTest; the reason otherwise.
    bool ready() const { return problem_.empty(); }
    const std::string& problem() const { return problem_; }

protected:
    struct _XDisplay* display_ = nullptr;

private:
    std::string problem_;
};

}  // namespace platform
