import QtQuick
import Velmar.Design.Native

// A symbol of our own drawing by name, in `color`, framed pointSize × pointSize; a heavier
// weight draws wider strokes. The one symbol of every view: the overlay's, the windows' and the
// companions'.
Item {
    id: root
    objectName: "symbol"
    property string name
    property real pointSize: 12
    property int weight: Font.Normal
    property color color: "black"

    implicitWidth: pointSize
    implicitHeight: pointSize
    Accessible.ignored: true

    TintedImage {
        objectName: "symbolImage"
        anchors.fill: parent
        source: DesignRules.symbolSource(root.name)
        tint: root.color
        strokeScale: DesignRules.symbolStrokeScale(root.weight)
    }
}
