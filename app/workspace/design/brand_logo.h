#pragma once

#include <QSizeF>
#include <QString>

#include "core/wire/core_resources.h"

namespace velmar {

// The product word: the word mark, the brand marks' accessibility label.
inline constexpr const char* kProductWord = "Velmar";

// The product logo: the logo image, or the word mark in heavy type framed exactly like it.
struct BrandLogoLayout {
    QSizeF frame;
    double fontSize = 0;       // of the word mark
    double letterSpacing = 0;  // of the word mark
};
BrandLogoLayout brandLogoLayout(double size, bool compact);

// The application's own copy of the logo, looked at when the core resources have none.
inline constexpr const char* kAppLogoResource = ":/velmar/velmar-logo.png";

// The logo image: "velmar-logo.png" of `core`, else `appResource`, whichever decodes first;
// empty when neither does.
QString brandLogoImagePath(const ResourceBundle& core, const QString& appResource);
// The same over the core resources and the application's, looked up once per process.
QString sharedBrandLogoImagePath();

}  // namespace velmar
