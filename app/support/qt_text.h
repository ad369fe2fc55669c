#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QString>
#include <QVariant>

namespace velmar {

// UTF-8 texts of the core into Qt's, for properties that views bind to.
inline QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// An absent text becomes an invalid variant, which QML reads as undefined.
inline QVariant toQVariant(const std::optional<std::string>& text) {
    return text ? QVariant(toQString(*text)) : QVariant();
}

}  // namespace velmar
