#pragma once

#include "app/overlay/overlay_platform.h"

namespace velmar {

// The pointer's place from QCursor, in global coordinates (y up). Main thread only.
class QtPointerSource final : public PointerSource {
public:
    QPointF mouseLocation() override;
};

}  // namespace velmar
