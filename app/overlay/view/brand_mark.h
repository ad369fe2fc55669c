#pragma once

#include <QSizeF>
#include <QString>

#include "app/workspace/design/brand_logo.h"
#include "core/wire/core_resources.h"

namespace velmar {

// The product's small mark: a template image shown in a tint, or the product word's initial.

// The frame of a mark `size` high.
QSizeF brandMarkFrame(double size);
// The fallback letter: the product word's initial, capital.
QString brandMarkInitial();

// The mark image's file in `bundle`, or empty when the bundle has none or it cannot be decoded.
QString brandMarkImagePath(const ResourceBundle& bundle);
// The same over the core resources, looked up once per process on first use.
QString sharedBrandMarkImagePath();

}  // namespace velmar
