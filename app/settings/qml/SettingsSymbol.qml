import QtQuick
import Velmar.Design.Native

// One of the settings' symbols by name, in `color`, framed pointSize × pointSize.
Item {
    id: root
    property string name
    property real pointSize: 14
    property color color: "black"
    implicitWidth: pointSize
    implicitHeight: pointSize

    TintedImage {
        anchors.fill: parent
        source: root.name ? "qrc:/qt/qml/Velmar/Settings/symbols/" + root.name + ".svg" : ""
        tint: root.color
    }
}
