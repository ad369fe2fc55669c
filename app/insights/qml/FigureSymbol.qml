import QtQuick
import Velmar.Design.Native

// One of the insights' own symbol drawings by name, in `color`, framed pointSize × pointSize; a
// heavier weight draws wider strokes, a light one thinner.
Item {
    id: root
    property string name
    property real pointSize: 14
    property int weight: Font.Normal
    property color color: "black"

    implicitWidth: pointSize
    implicitHeight: pointSize
    Accessible.ignored: true

    TintedImage {
        anchors.fill: parent
        source: root.name === "" ? "" : "qrc:/qt/qml/Velmar/Insights/symbols/" + root.name + ".svg"
        tint: root.color
        strokeScale: root.weight >= Font.DemiBold ? 1.35 : (root.weight <= Font.Light ? 0.8 : 1)
    }
}
