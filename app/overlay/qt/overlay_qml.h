#pragma once

#include <QUrl>

namespace velmar::overlay {

// The overlay's QML module, compiled into the application's resources. Asking for a view's address
// also registers the overlay's C++ view types (once per process), so every engine that loads one
// finds them.
QUrl overlayViewUrl();
QUrl quickTooltipUrl();
// The address of another file of the module, such as "ResultCard.qml", for loading it on its own.
QUrl overlayComponentUrl(const char* fileName);

}  // namespace velmar::overlay
