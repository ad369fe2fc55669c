import QtQuick
import Velmar.Design.Native

// One of the onboarding's symbols by name, in `color`, framed pointSize × pointSize; `heavy`
// draws wider strokes.
Item {
    id: root
    property string name
    property real pointSize: 14
    property bool heavy: false
    property color color: "black"
    implicitWidth: pointSize
    implicitHeight: pointSize
    width: implicitWidth
    height: implicitHeight
    Accessible.ignored: true

    TintedImage {
        anchors.fill: parent
        source: root.name ? "qrc:/qt/qml/Velmar/Onboarding/symbols/" + root.name + ".svg" : ""
        tint: root.color
        strokeScale: root.heavy ? 1.35 : 1
    }
}
