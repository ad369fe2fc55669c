#pragma once

#include <QObject>
#include <QSizeF>
#include <QString>

namespace velmar {

// The brand logo's rules for QML (BrandLogoRules).
class BrandLogoRules : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The logo image, or empty when the word mark shows instead.
    Q_INVOKABLE QString logoSource() const;
    Q_INVOKABLE QSizeF frame(double size, bool compact) const;
    Q_INVOKABLE double fontSize(double size, bool compact) const;
    Q_INVOKABLE double letterSpacing(double size) const;
    Q_INVOKABLE QString word() const;
};

}  // namespace velmar
