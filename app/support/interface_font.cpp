/*
 * Loads the bundled .otf files only when the family is not already available, then swaps the
 * family of the current application font and keeps its other properties. Success is judged by
 * looking the family up again, not by each file's result.
 */
#include "app/support/interface_font.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace velmar {

bool applyInterfaceFont() {
    if (!QFontDatabase::families().contains(kInterfaceFontFamily)) {
        const QDir fonts(QStringLiteral(":/fonts"));
        for (const QString& file : fonts.entryList({QStringLiteral("*.otf")}, QDir::Files))
            QFontDatabase::addApplicationFont(fonts.filePath(file));
        if (!QFontDatabase::families().contains(kInterfaceFontFamily)) return false;
    }
    QFont font = QGuiApplication::font();
    font.setFamilies({kInterfaceFontFamily});
    QGuiApplication::setFont(font);
    return true;
}

}  // namespace velmar
