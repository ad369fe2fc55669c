#pragma once

#include <QString>

namespace velmar {

// The one font the windows, the overlay and the view tests draw in: Inter, whose widths and line
// heights the views are sized for, with tabular digits by default (made by
// scripts/make-interface-font). The distribution's default sans (DejaVu) is wider and cuts labels.
inline const QString kInterfaceFontFamily = QStringLiteral("Inter Tabular");

// Makes the interface font the application font (its size stays the platform's). Call once a
// QGuiApplication exists. False when the font could not be loaded: the platform's font stays.
bool applyInterfaceFont();

}  // namespace velmar
