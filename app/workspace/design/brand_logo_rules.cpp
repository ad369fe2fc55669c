/*
 * Hands QML the logo's image path, measures and word by calling the shared logo functions, and
 * keeps no state of its own.
 */
#include "app/workspace/design/brand_logo_rules.h"

#include "app/workspace/design/brand_logo.h"

namespace velmar {

QString BrandLogoRules::logoSource() const { return sharedBrandLogoImagePath(); }

QSizeF BrandLogoRules::frame(double size, bool compact) const { return brandLogoLayout(size, compact).frame; }

double BrandLogoRules::fontSize(double size, bool compact) const { return brandLogoLayout(size, compact).fontSize; }

// The spacing does not depend on `compact`, so either value would do here.
double BrandLogoRules::letterSpacing(double size) const { return brandLogoLayout(size, false).letterSpacing; }

QString BrandLogoRules::word() const { return QString::fromUtf8(kProductWord); }

}  // namespace velmar
