/*
 * Adds one QML import path, searched before those already registered.
 */
#include "app/support/qml_imports.h"

#include <QQmlEngine>

namespace velmar {

void addResourceImportPath(QQmlEngine& engine) { engine.addImportPath(QStringLiteral("qrc:/qt/qml")); }

}  // namespace velmar
