import QtQuick

// Placeholder until its area lands: the interface other views build against.
Item {
    objectName: "notchShape"
    property real radius: 0
    property real ear: 0
    property color fillColor: "black"
    property color strokeColor: "transparent"
    property real strokeWidth: 0
}
