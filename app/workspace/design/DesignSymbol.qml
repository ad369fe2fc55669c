import QtQuick
import Velmar.Design.Native

// A symbol of our own drawing by name, in `color`, framed pointSize × pointSize; a heavier
// weight draws wider strokes.
Item {
    id: root
    property string name
    property real pointSize: 12
    property int weight: Font.Normal
    property color color: "black"

    implicitWidth: pointSize
    implicitHeight: pointSize
    Accessible.ignored: true

    TintedImage {
        objectName: "designSymbolImage"
        anchors.fill: parent
        source: root.name === "" ? "" : DesignRules.symbolSource(root.name)
        tint: root.color
        strokeScale: root.weight >= Font.DemiBold ? 1.35 : (root.weight <= Font.Light ? 0.8 : 1)
    }
}
