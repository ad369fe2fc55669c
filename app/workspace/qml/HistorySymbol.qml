import QtQuick
import Velmar.Design.Native

// One of the workspace's symbols by name, in `color`, framed pointSize × pointSize.
Item {
    id: root
    property string name
    property real pointSize: 12
    property color color: "black"
    implicitWidth: pointSize
    implicitHeight: pointSize

    TintedImage {
        anchors.fill: parent
        source: "qrc:/qt/qml/Velmar/Workspace/symbols/" + root.name + ".svg"
        tint: root.color
    }
}
