import QtQuick
import Velmar.Overlay.Native

// The notch row while dictating: the brand mark in the left ear, the gap under the camera
// housing, the dictation state in the right ear.
Item {
    id: root
    objectName: "recordingNotchRow"

    property QtObject model

    readonly property real notchWidth: model ? model.notchScreen.notchWidth : 0
    readonly property real topHeight: model ? model.notchScreen.topHeight : 0
    readonly property bool handsFree: model ? model.handsFree : false
    readonly property var geometry: OverlayViewRules.geometry(notchWidth, topHeight)
    readonly property real earWidth: OverlayViewRules.earWidth(handsFree, false)
    readonly property size naturalSize: OverlayViewRules.recordingRowSize(notchWidth, topHeight, handsFree)

    implicitWidth: naturalSize.width
    implicitHeight: naturalSize.height

    Item {
        id: leftEar
        objectName: "recordingLeftEar"
        x: root.geometry.sidePadding
        width: root.earWidth
        height: root.height
        BrandMark {
            objectName: "recordingBrandMark"
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            size: 13
            tint: OverlayColors.content
        }
    }
    Item {
        id: gap
        objectName: "recordingGap"
        x: leftEar.x + leftEar.width
        width: root.geometry.gapWidth
        height: root.height
    }
    Item {
        objectName: "recordingRightEar"
        x: gap.x + gap.width
        width: root.earWidth
        height: root.height
        NotchStatus {
            model: root.model
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
