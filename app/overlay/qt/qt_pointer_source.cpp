/*
 * Flips Qt's cursor position to y up: 150 on an 800-high first screen becomes 650.
 */
#include "app/overlay/qt/qt_pointer_source.h"

#include <QCursor>

#include "app/overlay/qt/qt_screen_coordinates.h"

namespace velmar {

QPointF QtPointerSource::mouseLocation() { return overlay::toGlobalUp(QPointF(QCursor::pos())); }

}  // namespace velmar
