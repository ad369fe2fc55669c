import QtQuick
import Velmar.Design as Design

// The page's feature card: its texts beside its graphic, as wide as offered, 232 high, no logo.
Design.BrandFeatureCard {
    objectName: "libraryHero"
    minHeight: 232
    showLogo: false
}
