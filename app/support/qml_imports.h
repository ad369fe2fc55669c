#pragma once

class QQmlEngine;

namespace velmar {

// Makes the QML modules compiled into the program's resources (under qrc:/qt/qml, where
// qt_add_qml_module puts them) importable by name, such as "import Velmar.Design". Qt before 6.5
// does not look there by itself. Call it on every engine before it loads a view.
void addResourceImportPath(QQmlEngine& engine);

}  // namespace velmar
