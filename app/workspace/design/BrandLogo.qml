import QtQuick

// Placeholder until its area lands: the interface other views build against.
Item {
    objectName: "brandLogo"
    property real size: 9.2
    property bool compact: false
    property var tint
    implicitWidth: compact ? size * 1.85 : size * 5.2
    implicitHeight: compact ? size : size * 1.6
}
