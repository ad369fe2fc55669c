import QtQuick
import Velmar.Overlay.Native

// The camera mirror inside the notch: a 494 × 278 tile under the camera housing (directly at the
// top without a notch), with the rows' side padding.
Item {
    id: root
    objectName: "notchMirrorPanel"

    property QtObject model

    readonly property real notchWidth: model ? model.notchScreen.notchWidth : 0
    readonly property real topHeight: model ? model.notchScreen.topHeight : 0
    readonly property var geometry: OverlayViewRules.geometry(notchWidth, topHeight)
    readonly property size naturalSize: IdleNotchRules.rowSize("mirror", notchWidth, topHeight)

    implicitWidth: naturalSize.width
    implicitHeight: naturalSize.height

    Item {
        id: spacer
        objectName: "mirrorSpacer"
        visible: height > 0
        anchors.horizontalCenter: parent.horizontalCenter
        width: 1
        height: IdleNotchRules.mirrorSpacerHeight(root.notchWidth, root.topHeight)
    }
    Item {
        objectName: "mirrorTileFrame"
        x: root.geometry.sidePadding
        y: spacer.height
        width: IdleNotchRules.mirrorTileSize.width
        height: IdleNotchRules.mirrorTileSize.height
        NotchMirrorTile {
            anchors.fill: parent
            mirror: NotchCompanions.cameraMirror
            radius: IdleNotchRules.mirrorTileRadius
        }
    }
}
