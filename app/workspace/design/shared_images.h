#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace velmar {

// Where an image source points on disk or in the resources: a plain path or ":/…" as given,
// "qrc:/…" and "file:" addresses turned into paths.
QString imageFilePath(const QString& source);

// Whether the source holds a vector image, drawn afresh at the size it is shown at.
bool isVectorImage(const QString& source);

// The raster image of a source, decoded once per process and shared; a null image when it
// cannot be read (the failure is remembered too).
QImage sharedImage(const QString& source);

// The image's own size: of the shared raster image, or of the vector image's view box.
QSize naturalImageSize(const QString& source);

// A vector image rendered at `pixels`, its strokes `strokeScale` times as wide, or the shared
// raster image; null when unreadable.
QImage imageAt(const QString& source, QSize pixels, double strokeScale = 1);

}  // namespace velmar
