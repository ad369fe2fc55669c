import QtQuick
import Velmar.Design.Native

// One of our own symbol drawings by name, in `color`, framed pointSize × pointSize.
Item {
    id: root
    property string name
    property real pointSize: 16
    property color color: "black"

    implicitWidth: pointSize
    implicitHeight: pointSize

    TintedImage {
        anchors.fill: parent
        source: "qrc:/qt/qml/Velmar/Workspace/symbols/" + root.name + ".svg"
        tint: root.color
    }
}
