import QtQuick
import Velmar.Overlay.Native

// The silent-microphone warning's label: one line; at the sides turned to read along the edge
// in a tall, narrow frame.
Item {
    id: root
    objectName: "silentPill"

    property QtObject model

    readonly property var layout: CapsuleRules.silentLabel(model ? model.vertical : false,
                                                           model ? model.flipVertical : false)

    implicitWidth: layout.framed ? layout.frame.width : label.width
    implicitHeight: layout.framed ? layout.frame.height : label.height

    Text {
        id: label
        objectName: "silentLabel"
        anchors.centerIn: parent
        text: "Neslyším vás – zkontrolujte mikrofon."
        textFormat: Text.PlainText
        wrapMode: Text.NoWrap
        maximumLineCount: 1
        elide: Text.ElideRight
        width: Math.min(implicitWidth, root.layout.maximumLength)
        font.pointSize: OverlayDrawing.pointsForPixels(11.5)
        font.weight: Font.Medium
        color: OverlayColors.content
        rotation: root.layout.angle
    }
}
