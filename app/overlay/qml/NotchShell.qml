import QtQuick
import Velmar.Overlay.Native

// The notch body: black, in the notch's shape, hanging from the top of the screen (below the
// menu bar with a 5-pt gap on a screen without a notch), around one content item. Pointer
// hover follows the shape's outline, not its bounding box.
Item {
    id: root
    objectName: "notchShell"

    property QtObject model
    property bool measuring: false
    property real radius: 14
    default property Item content

    readonly property real notchWidth: model ? model.notchScreen.notchWidth : 0
    readonly property real topHeight: model ? model.notchScreen.topHeight : 0
    readonly property var geometry: OverlayViewRules.geometry(notchWidth, topHeight)
    readonly property size shapeSize: model ? model.shapeSize : Qt.size(0, 0)
    // Framed to the size the controller measured; a measuring instance keeps the natural size.
    readonly property bool sized: !measuring && shapeSize.width > 0
    readonly property bool outlined: model ? OverlayViewRules.outlineShown(geometry.hasNotch, model.mode,
                                                                            model.mirrorOpen)
                                           : false
    readonly property real naturalWidth: content ? content.implicitWidth : 0
    readonly property real naturalHeight: content ? content.implicitHeight : 0

    // The body's spring, and whether its size jumps instead (the notch snap-in, reduce motion).
    property real springResponse: 0.38
    property real springDamping: 0.88
    readonly property bool animated: ready && !measuring && !(model && (model.shapeSnap || model.reduceMotion))
    // The first layout takes its size at once; only later changes animate.
    property bool ready: false
    Component.onCompleted: if (!measuring) Qt.callLater(() => { root.ready = true })

    implicitWidth: Math.max(spacer.width, body.width)
    implicitHeight: spacer.height + body.height

    // The content sits centred across the body at its top.
    onContentChanged: {
        if (!content) return
        content.parent = clipper
        content.x = Qt.binding(() => (clipper.width - root.content.width) / 2)
    }

    Item {
        id: spacer
        objectName: "notchSpacer"
        visible: height > 0
        anchors.horizontalCenter: parent.horizontalCenter
        width: 1
        height: root.geometry.spacerHeight
    }

    Item {
        id: body
        objectName: "notchBody"
        anchors.horizontalCenter: parent.horizontalCenter
        y: spacer.height
        width: root.sized ? root.shapeSize.width : root.naturalWidth
        height: root.sized ? root.shapeSize.height : root.naturalHeight
        // Hover and clicks inside the body's outline only.
        containmentMask: fill
        clip: true

        Behavior on width {
            enabled: root.animated
            SpringAnimation { spring: 2 * Math.PI / root.springResponse; damping: root.springDamping }
        }
        Behavior on height {
            enabled: root.animated
            SpringAnimation { spring: 2 * Math.PI / root.springResponse; damping: root.springDamping }
        }

        HoverHandler {
            objectName: "notchHover"
            onHoveredChanged: if (root.model) root.model.notchPointer()
        }

        NotchShape {
            id: fill
            objectName: "notchFill"
            anchors.fill: parent
            radius: root.radius
            ear: root.geometry.shapeEar
            fillColor: OverlayColors.notchBlack
            Behavior on radius {
                enabled: root.animated
                SpringAnimation { spring: 2 * Math.PI / root.springResponse; damping: root.springDamping }
            }
        }
        Item {
            id: clipper
            objectName: "notchClip"
            anchors.fill: parent
            clip: true
        }
        NotchShape {
            objectName: "notchOutline"
            visible: root.outlined
            anchors.fill: parent
            radius: fill.radius
            ear: fill.ear
            fillColor: "transparent"
            strokeColor: OverlayColors.notchOutline
            strokeWidth: 0.7
        }
    }
}
