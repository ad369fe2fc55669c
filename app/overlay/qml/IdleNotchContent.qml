import QtQuick
import Velmar.Overlay.Native

// The notch between dictations: exactly one row, the first that applies of a pending approval,
// the camera mirror, the nook under the pointer, the countdown, the music playing, keep-awake
// and the bare notch. When the choice changes, the row that goes stays to play its removal over
// the one that comes, then leaves; only the row that comes counts for the size. A measuring
// instance swaps at once.
Item {
    id: root
    objectName: "idleNotchContent"

    property QtObject model
    property bool measuring: false

    readonly property real notchWidth: model ? model.notchScreen.notchWidth : 0
    readonly property real topHeight: model ? model.notchScreen.topHeight : 0
    readonly property var geometry: OverlayViewRules.geometry(notchWidth, topHeight)
    readonly property string row: model ? IdleNotchRules.row(model.approvalOpen, model.mirrorOpen, model.nookOpen,
                                                             model.timerRunning, model.timerRinging,
                                                             model.musicPlaying, model.awakeActive)
                                        : "plain"

    // The notch layout's change key as it stood before the change being handled: a row change
    // that comes with a new key moves with the notch layout's spring.
    readonly property string notchKey: changeKey()
    property string settledKey: ""
    onNotchKeyChanged: Qt.callLater(() => { root.settledKey = root.notchKey })

    // The row shown (a RowSlot); the leaving ones are other children until they are gone.
    property Item current: null

    implicitWidth: current ? current.implicitWidth : 0
    implicitHeight: current ? current.implicitHeight : 0

    // The row the content is built with shows at once; only later changes play transitions.
    property bool ready: false
    onRowChanged: if (ready) show(true)
    Component.onCompleted: {
        settledKey = notchKey
        show(false)
        ready = true
    }

    function changeKey() {
        if (!model) return ""
        return OverlayViewRules.changeKey(model.mode, model.nookOpen, model.musicPlaying,
                                          model.timerRunning || model.timerRinging, model.silentWarning,
                                          model.handsFree, model.nudgeVisible, model.state)
    }
    // The timing of the animation that accompanies the change now being made.
    function accompanying() {
        if (!model) return null
        return IdleNotchRules.accompanying(changeKey() !== settledKey, model.animation,
                                           OverlayViewRules.springResponse(model.mode, model.nookOpen),
                                           OverlayViewRules.springDamping(model.mode, model.nookOpen))
    }
    function show(animated) {
        if (current && current.row === row) return
        const play = animated && !measuring
        const timing = play ? accompanying() : null
        if (current) current.leave(play, timing)
        current = slot.createObject(root, { row: row })
        current.enter(play, timing)
    }

    // One row with its transitions. Insertion drives `shown` from 0 to 1, removal `fade` from 1
    // to 0, after which the slot destroys itself.
    Component {
        id: slot
        Item {
            id: rowSlot
            objectName: "idleRow-" + row

            property string row
            readonly property var transition: IdleNotchRules.transition(row)
            readonly property string effect: transition.effect
            readonly property real fromScale: transition.fromScale
            property bool leaving: false
            property real shown: 1
            property real fade: 1

            implicitWidth: content.implicitWidth
            implicitHeight: content.implicitHeight
            width: implicitWidth
            height: implicitHeight
            x: (root.width - width) / 2
            // The nook's reveal does its own fading.
            opacity: Math.min(1, Math.max(0, (effect === "reveal" ? 1 : shown) * fade))
            transform: Scale {
                origin.x: rowSlot.width / 2
                origin.y: 0
                xScale: rowSlot.effect === "fadeScale" ? rowSlot.fromScale + (1 - rowSlot.fromScale) * rowSlot.shown : 1
                yScale: xScale
            }

            function enter(play, accompanying) {
                if (!play || effect === "none") {
                    shown = 1
                    return
                }
                shown = 0
                entering.run(1, transition.accompanying ? accompanying : transition.insertion)
            }
            function leave(play, accompanying) {
                leaving = true
                entering.stop()
                if (!play || effect === "none") {
                    rowSlot.destroy()
                    return
                }
                leavingChange.run(0, transition.accompanying ? accompanying : transition.removal)
            }

            TimedChange {
                id: entering
                target: rowSlot
                propertyName: "shown"
            }
            TimedChange {
                id: leavingChange
                target: rowSlot
                propertyName: "fade"
                onDone: rowSlot.destroy()
            }

            Loader {
                id: content
                sourceComponent: rowSlot.row === "approval" ? approval
                               : rowSlot.row === "mirror" ? mirror
                               : rowSlot.row === "nook" ? nook
                               : rowSlot.row === "timer" ? timerRow
                               : rowSlot.row === "nowPlaying" ? nowPlayingRow
                               : rowSlot.row === "keepAwake" ? keepAwakeRow : plain
            }

            Component {
                id: approval
                NotchApproval {
                    monitor: NotchCompanions.agentMonitor
                    ear: root.geometry.shapeEar
                    panelWidth: IdleNotchRules.approvalPanelWidth(root.notchWidth, root.topHeight)
                }
            }
            Component {
                id: mirror
                NotchMirrorPanel { model: root.model }
            }
            Component {
                id: nook
                NookReveal {
                    k: rowSlot.shown
                    NotchNook {
                        model: root.model
                        now: NotchCompanions.nowPlaying
                        timer: NotchCompanions.lineTimer
                        mirror: NotchCompanions.cameraMirror
                    }
                }
            }
            Component {
                id: timerRow
                TimerNotchRow { model: root.model }
            }
            Component {
                id: nowPlayingRow
                NowPlayingNotchRow { model: root.model }
            }
            Component {
                id: keepAwakeRow
                KeepAwakeNotchRow { model: root.model }
            }
            Component {
                id: plain
                // The bare notch: a transparent frame the black body is drawn around.
                Item {
                    objectName: "plainNotch"
                    readonly property size naturalSize: OverlayViewRules.plainNotchSize(root.notchWidth, root.topHeight)
                    implicitWidth: naturalSize.width
                    implicitHeight: naturalSize.height
                }
            }
        }
    }
}
