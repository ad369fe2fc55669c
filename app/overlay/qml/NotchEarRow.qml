import QtQuick
import Velmar.Overlay.Native

// An idle row that keeps the notch's height and puts an indicator into each ear: the left ear
// holds the keep-awake badge and `leading` beside it, 10 from its outer edge; the right ear
// holds `trailing`, 10 from its outer edge. Between them lies the gap under the camera housing.
Item {
    id: root

    property QtObject model
    // "timer", "nowPlaying" or "keepAwake".
    property string row
    property Item leading
    property Item trailing

    readonly property real notchWidth: model ? model.notchScreen.notchWidth : 0
    readonly property real topHeight: model ? model.notchScreen.topHeight : 0
    readonly property var geometry: OverlayViewRules.geometry(notchWidth, topHeight)
    readonly property real earWidth: IdleNotchRules.earWidth(row)
    readonly property size naturalSize: IdleNotchRules.rowSize(row, notchWidth, topHeight)

    implicitWidth: naturalSize.width
    implicitHeight: naturalSize.height

    onLeadingChanged: place(leading, leftEar, true)
    onTrailingChanged: place(trailing, rightEar, false)
    Component.onCompleted: {
        place(leading, leftEar, true)
        place(trailing, rightEar, false)
    }

    // Centred on the row's height; leading content follows the badge, trailing content keeps to
    // the right ear's outer edge.
    function place(item, ear, afterBadge) {
        if (!item) return
        item.parent = ear
        item.y = Qt.binding(() => (ear.height - item.height) / 2)
        item.x = afterBadge ? Qt.binding(() => IdleNotchRules.earPadding + badge.slotWidth)
                            : Qt.binding(() => ear.width - IdleNotchRules.earPadding - item.width)
    }

    Item {
        id: leftEar
        objectName: root.row + "LeftEar"
        x: root.geometry.sidePadding
        width: root.earWidth
        height: root.height
        AwakeBadge {
            id: badge
            model: root.model
            x: IdleNotchRules.earPadding
            anchors.verticalCenter: parent.verticalCenter
            // Centred exactly, as the indicator beside it is.
            anchors.alignWhenCentered: false
        }
    }
    Item {
        id: gap
        objectName: root.row + "Gap"
        x: leftEar.x + leftEar.width
        width: root.geometry.gapWidth
        height: root.height
    }
    Item {
        id: rightEar
        objectName: root.row + "RightEar"
        x: gap.x + gap.width
        width: root.earWidth
        height: root.height
    }
}
