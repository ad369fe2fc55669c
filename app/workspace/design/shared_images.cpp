/*
 * Resolves image addresses to paths and loads the pictures behind them. Raster images are decoded
 * once and kept for the life of the process, while vector images are rendered anew on each call,
 * at the size and stroke width asked for.
 */
#include "app/workspace/design/shared_images.h"

#include <mutex>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QRegularExpression>
#include <QUrl>

namespace velmar {

QString imageFilePath(const QString& source) {
    // "qrc:/a/b.png" becomes ":/a/b.png", the form that Qt's file classes open.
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
    // Held while decoding too, so two threads that ask for the same picture do not both read it.
    std::lock_guard lock(mutex);
    auto found = images.constFind(path);
    if (found != images.constEnd()) return *found;
    QImageReader reader(path);
    QImage image = reader.read();
    if (!image.isNull()) image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A failed read is stored as a null image, so the path is not tried again.
    images.insert(path, image);
    return image;
}

QSize naturalImageSize(const QString& source) {
    if (!isVectorImage(source)) return sharedImage(source).size();
    QImageReader reader(imageFilePath(source));
    return reader.canRead() ? reader.size() : QSize();
}

QImage imageAt(const QString& source, QSize pixels, double strokeScale) {
    // A raster image comes back at its natural size; `pixels` and `strokeScale` apply to vector
    // images only.
    if (!isVectorImage(source)) return sharedImage(source);
    if (pixels.isEmpty()) return {};
    QFile file(imageFilePath(source));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QByteArray document = file.readAll();
    if (strokeScale != 1) {
        static const QRegularExpression width(QStringLiteral("stroke-width=\"([0-9.]+)\""));
        QString text = QString::fromUtf8(document);
        QString widened;
        qsizetype last = 0;
        for (auto it = width.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            widened += text.mid(last, match.capturedStart() - last);
            // With a scale of 1.3, a width of 2 becomes 2.6; the text between matches is copied
            // unchanged.
            widened += QStringLiteral("stroke-width=\"%1\"").arg(match.captured(1).toDouble() * strokeScale);
            last = match.capturedEnd();
        }
        widened += text.mid(last);
        document = widened.toUtf8();
    }
    // The buffer reads from `document` without owning it, so the array has to outlive the reader.
    QBuffer buffer(&document);
    QImageReader reader(&buffer, "svg");
    // Rendered at the size it is shown at, so strokes stay crisp at any scale.
    reader.setScaledSize(pixels);
    return reader.read();
}

}  // namespace velmar
