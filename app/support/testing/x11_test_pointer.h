#pragma once

#include <functional>
#include <string>

struct _XDisplay;

namespace velmar::testing {

// Moves and clicks the X server's pointer through XTest, on a connection of its own, as a real
// mouse would. Positions are the X screen's (y down).
class X11TestPointer {
public:
    explicit X11TestPointer(const std::string& displayName = {});
    ~X11TestPointer();
    X11TestPointer(const X11TestPointer&) = delete;
    X11TestPointer& operator=(const X11TestPointer&) = delete;

    // Whether the display opened and offers XTest; the reason otherwise.
    bool ready() const { return problem_.empty(); }
    const std::string& problem() const { return problem_; }

    void moveTo(int x, int y);
    void button(unsigned button, bool press);
    void click(int x, int y, unsigned button = 1);

private:
    struct _XDisplay* display_ = nullptr;
    std::string problem_;
};

// Runs the Qt event loop until `done` holds or a generous limit passed; whether it holds.
bool spinQtUntil(const std::function<bool()>& done, int limitMs = 5000);
// Runs the Qt event loop for a while (to see that nothing comes).
void spinQtFor(int ms);

}  // namespace velmar::testing
