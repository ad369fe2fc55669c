/*
 * Works out the logo's measures and finds its image, testing each candidate by decoding it, so a
 * core image that does not decode gives way to the application's own.
 */
#include "app/workspace/design/brand_logo.h"

#include <mutex>

#include "app/workspace/design/shared_images.h"

namespace velmar {

BrandLogoLayout brandLogoLayout(double size, bool compact) {
    BrandLogoLayout layout;
    // Size 20 gives a frame of 104x32, or 37x20 with a 17.2 font when compact.
    layout.frame = compact ? QSizeF(size * 1.85, size) : QSizeF(size * 5.2, size * 1.6);
    layout.fontSize = compact ? size * 0.86 : size;
    layout.letterSpacing = -0.05 * size;
    return layout;
}

QString brandLogoImagePath(const ResourceBundle& core, const QString& appResource) {
    if (const auto url = core.url("velmar-logo", "png")) {
        const QString path = QString::fromStdString(url->string());
        if (!sharedImage(path).isNull()) return path;
    }
    if (!appResource.isEmpty() && !sharedImage(appResource).isNull()) return appResource;
    return {};
}

QString sharedBrandLogoImagePath() {
    static std::once_flag once;
    static QString path;
    // The first answer stays for the whole process, even an empty one.
    std::call_once(once, [] {
        path = brandLogoImagePath(CoreResources::bundle(), QString::fromUtf8(kAppLogoResource));
    });
    return path;
}

}  // namespace velmar
