import QtQuick

// Placeholder until its area lands: the interface other views build against.
Item {
    objectName: "musicBars"
    property QtObject levels
    implicitWidth: 30
    implicitHeight: 12
}
