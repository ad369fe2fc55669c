import QtQuick

// Placeholder until its area lands: the interface other views build against.
Item {
    objectName: "symbol"
    property string name
    property real pointSize: 11
    property int weight: Font.Normal
    property color color: "white"
    implicitWidth: pointSize
    implicitHeight: pointSize
}
