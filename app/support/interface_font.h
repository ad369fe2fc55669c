#pragma once

#include <QString>

namespace velmar {

// The one font the windows, the overlay and the view tests draw in. The views are sized for it;
// the distribution's default sans (DejaVu) is wider and cuts labels.
inline const QString kInterfaceFontFamily = QStringLiteral("Inter");

// Makes the interface font the application font (its size stays the platform's). Call once a
// QGuiApplication exists. False when the font is not installed: the platform's font stays.
bool applyInterfaceFont();

}  // namespace velmar
