#include "app/overlay/view/brand_mark.h"

#include <mutex>

#include "app/workspace/design/shared_images.h"

namespace velmar {

QSizeF brandMarkFrame(double size) { return {size * 1.12, size}; }

QString brandMarkInitial() { return QString::fromUtf8(kProductWord).left(1).toUpper(); }

QString brandMarkImagePath(const ResourceBundle& bundle) {
    const auto url = bundle.url("velmar-d", "png");
    if (!url) return {};
    const QString path = QString::fromStdString(url->string());
    // Decoded here so every mark after shares the image; an unreadable file counts as absent.
    return sharedImage(path).isNull() ? QString() : path;
}

QString sharedBrandMarkImagePath() {
    static std::once_flag once;
    static QString path;
    std::call_once(once, [] { path = brandMarkImagePath(CoreResources::bundle()); });
    return path;
}

}  // namespace velmar
