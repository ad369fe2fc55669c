import QtQuick
import QtQuick.Shapes
import Velmar.Overlay.Native

// The notch outline over the item's own frame. Hover and clicks follow the outline; an animated
// radius morphs the bottom corners (the path is rebuilt from it), the ear jumps.
Shape {
    id: root
    objectName: "notchShape"
    property real radius: 0
    property real ear: 0
    property color fillColor: OverlayColors.notchBlack
    property color strokeColor: "transparent"
    property real strokeWidth: 0

    containsMode: Shape.FillContains

    // The filled outline is what the panel shows of itself.
    PanelShape.enabled: root.fillColor.a > 0
    PanelShape.radius: root.radius
    PanelShape.ear: root.ear
    PanelShape.continuous: true

    ShapePath {
        fillColor: root.fillColor
        strokeColor: root.strokeWidth > 0 ? root.strokeColor : "transparent"
        strokeWidth: root.strokeWidth > 0 ? root.strokeWidth : -1
        capStyle: ShapePath.FlatCap
        joinStyle: ShapePath.MiterJoin
        miterLimit: 10
        PathSvg {
            path: OverlayDrawing.notchPath(root.width, root.height, root.radius, root.ear)
        }
    }
}
