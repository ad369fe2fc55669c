import QtQuick
import Velmar.Overlay.Native

// The nudge's free-standing surface: the pill's text and close button in a row of fixed width,
// on the overlay's surface. It grows in from a little smaller as it fades in, when created or
// shown again; setting `leaving` plays the same in reverse and then signals `removalFinished`, so its
// owner can remove it after.
Item {
    id: root
    objectName: "nudgeHost"

    property QtObject model
    property bool measuring: false
    property bool leaving: false
    signal removalFinished()

    readonly property var layout: CapsuleRules.nudgeHost(model ? model.nudgeNarrow : false)
    // Undefined when tapping the nudge does nothing.
    readonly property var hint: CapsuleRules.nudgeHint(model ? model.nudgeAction : -1)

    implicitWidth: surface.implicitWidth
    implicitHeight: surface.implicitHeight

    Surface {
        id: surface
        objectName: "nudgeSurface"
        anchors.centerIn: parent
        radius: 12
        model: root.model

        Item {
            objectName: "nudgeContent"
            implicitWidth: root.layout.width
            implicitHeight: pill.height + 2 * root.layout.verticalPadding

            NudgePill {
                id: pill
                anchors.centerIn: parent
                model: root.model
                hint: root.hint
                spacing: root.layout.spacing
                closeSize: root.layout.closeSize
                textMaximumWidth: root.layout.textMaximumWidth
            }
        }
    }

    ParallelAnimation {
        id: entering
        NumberAnimation {
            target: root; property: "scale"; from: root.layout.enterScale; to: 1
            duration: root.layout.transitionMilliseconds; easing.type: Easing.OutCubic
        }
        NumberAnimation {
            target: root; property: "opacity"; from: 0; to: 1
            duration: root.layout.transitionMilliseconds; easing.type: Easing.OutCubic
        }
    }
    ParallelAnimation {
        id: leavingAnimation
        NumberAnimation {
            target: root; property: "scale"; to: root.layout.enterScale
            duration: root.layout.transitionMilliseconds; easing.type: Easing.InCubic
        }
        NumberAnimation {
            target: root; property: "opacity"; to: 0
            duration: root.layout.transitionMilliseconds; easing.type: Easing.InCubic
        }
        onFinished: root.removalFinished()
    }

    // A measuring instance is never seen: it neither grows in nor fades out. A host kept and
    // shown again appears as a new one does.
    Component.onCompleted: if (!measuring && !leaving) entering.start()
    onVisibleChanged: if (visible && !measuring && !leaving) entering.restart()
    onLeavingChanged: {
        entering.stop()
        if (!leaving) {
            leavingAnimation.stop()
            scale = 1
            opacity = 1
        } else if (measuring) {
            removalFinished()
        } else {
            leavingAnimation.start()
        }
    }
}
