#pragma once

#include "app/overlay/model/overlay_model.h"

namespace velmar {

// The pointing-hand cursor as the application's override cursor; a pop without a push of ours
// does nothing, so the stacks of other users stay intact. Main thread only.
class QtCursorStack final : public CursorStack {
public:
    ~QtCursorStack() override;
    void pushPointingHand() override;
    void pop() override;
    int depth() const { return depth_; }

private:
    int depth_ = 0;
};

}  // namespace velmar
