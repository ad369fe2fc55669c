#include "app/workspace/design/shared_images.h"

#include <mutex>

#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QUrl>

namespace velmar {

QString imageFilePath(const QString& source) {
    if (source.startsWith(QLatin1String("qrc:"))) return QLatin1Char(':') + QUrl(source).path();
    if (source.startsWith(QLatin1String("file:"))) return QUrl(source).toLocalFile();
    return source;
}

bool isVectorImage(const QString& source) {
    const QString suffix = QFileInfo(imageFilePath(source)).suffix().toLower();
    return suffix == QLatin1String("svg") || suffix == QLatin1String("svgz");
}

QImage sharedImage(const QString& source) {
    static std::mutex mutex;
    static QHash<QString, QImage> images;
    const QString path = imageFilePath(source);
    if (path.isEmpty()) return {};
    std::lock_guard lock(mutex);
    auto found = images.constFind(path);
    if (found != images.constEnd()) return *found;
    QImageReader reader(path);
    QImage image = reader.read();
    if (!image.isNull()) image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    images.insert(path, image);
    return image;
}

QSize naturalImageSize(const QString& source) {
    if (!isVectorImage(source)) return sharedImage(source).size();
    QImageReader reader(imageFilePath(source));
    return reader.canRead() ? reader.size() : QSize();
}

QImage imageAt(const QString& source, QSize pixels) {
    if (!isVectorImage(source)) return sharedImage(source);
    if (pixels.isEmpty()) return {};
    QImageReader reader(imageFilePath(source));
    // Rendered at the size it is shown at, so strokes stay crisp at any scale.
    reader.setScaledSize(pixels);
    return reader.read();
}

}  // namespace velmar
