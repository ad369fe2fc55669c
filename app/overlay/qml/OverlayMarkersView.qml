import QtQuick
import Velmar.Overlay.Native

// The placement markers while the floating overlay is dragged: over the layout area, a box at
// the middle of each edge with a capsule naming it, the one the overlay would take drawn solid.
// It only draws: the panel lets every click and hover through, and so does the view.
Item {
    id: root
    objectName: "overlayMarkersView"

    property QtObject model

    readonly property size area: model ? model.size : Qt.size(0, 0)
    readonly property var labelRules: MarkersRules.label()

    width: area.width
    height: area.height
    enabled: false

    Repeater {
        model: root.model ? root.model.targets : []

        delegate: Item {
            id: marker

            required property var modelData
            readonly property string placement: modelData.placement
            readonly property var layout: MarkersRules.layout(placement, modelData.frame, root.area)
            readonly property var look: MarkersRules.look(root.model !== null && placement === root.model.highlighted)
            readonly property var stack: MarkersRules.stack(layout.side, layout.spacing, layout.box,
                                                            Qt.size(label.implicitWidth, label.implicitHeight))

            objectName: "marker-" + placement
            // The stack's centre stands at the layout's centre, on whole pixels so that the
            // outlines stay crisp whatever height the label's font gives it.
            x: Math.round(layout.centre.x - stack.size.width / 2)
            y: Math.round(layout.centre.y - stack.size.height / 2)
            width: stack.size.width
            height: stack.size.height

            MarkerBox {
                objectName: "markerBox-" + marker.placement
                x: marker.stack.box.x
                y: marker.stack.box.y
                width: marker.layout.box.width
                height: marker.layout.box.height
                fillColor: marker.look.fill
                outlineColor: marker.look.outline
                lineWidth: marker.look.lineWidth
                dashed: marker.look.dashed
                PanelShape.radius: radius
            }

            Rectangle {
                id: label
                objectName: "markerLabel-" + marker.placement
                x: marker.stack.label.x
                y: marker.stack.label.y
                implicitWidth: labelText.implicitWidth + 2 * root.labelRules.paddingX
                implicitHeight: labelText.implicitHeight + 2 * root.labelRules.paddingY
                radius: height / 2
                PanelShape.radius: radius
                color: marker.look.labelFill

                Text {
                    id: labelText
                    objectName: "markerText-" + marker.placement
                    anchors.centerIn: parent
                    text: marker.layout.label
                    textFormat: Text.PlainText
                    color: marker.look.labelText
                    font.pointSize: OverlayDrawing.pointsForPixels(root.labelRules.fontSize)
                    font.weight: Font.Medium
                }
            }
        }
    }
}
