#include "app/support/interface_font.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace velmar {

bool applyInterfaceFont() {
    if (!QFontDatabase::families().contains(kInterfaceFontFamily)) return false;
    QFont font = QGuiApplication::font();
    font.setFamilies({kInterfaceFontFamily});
    QGuiApplication::setFont(font);
    return true;
}

}  // namespace velmar
