import QtQuick

// Placeholder until its area lands: the interface other views build against.
Item {
    objectName: "brandMark"
    property real size: 13
    property color tint: "white"
    implicitWidth: size * 1.12
    implicitHeight: size
}
