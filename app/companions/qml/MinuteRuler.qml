import QtQuick
import QtQuick.Shapes
import Velmar.Design.Native
import Velmar.Overlay
import Velmar.Companions.Native

// The line timer's minute scale: the minutes 1 to 60 on a strip that slides under the fixed
// pointer in the middle. Idle, the minute under the pointer is the timer's length and a drag
// picks another; running, the strip shows the time left and slides as it runs out. It writes the
// timer's `minutes` and nothing else.
// Interface: `timer` (reads minutes, shown, isRunning, remaining), `step` (points per minute).
Item {
    id: root
    objectName: "minuteRuler"

    property QtObject timer
    property real step: TimerViewRules.rulerStep
    property bool reduceMotion: DesignSettings.reduceMotion

    readonly property int minutes: timer ? timer.minutes : 0
    readonly property bool shown: timer ? timer.shown : false
    readonly property bool running: timer ? timer.isRunning : false
    readonly property real remaining: timer ? timer.remaining : 0
    // The minute the pointer should stand on, and where the strip stands now on its way there.
    readonly property real target: TimerViewRules.displayMinutes(drag.dragging, drag.position, running, remaining,
                                                                 minutes)
    property real stripValue: 0
    readonly property bool dragging: drag.dragging
    // For the accessibility value.
    readonly property int value: minutes

    implicitHeight: TimerViewRules.rulerHeight
    height: TimerViewRules.rulerHeight

    Accessible.role: Accessible.Slider
    Accessible.name: qsTr("Minuty")
    Accessible.onIncreaseAction: drag.adjust(true)
    Accessible.onDecreaseAction: drag.adjust(false)

    MinuteRulerDrag {
        id: drag
        timer: root.timer
        step: root.step
    }

    // The strip follows the pointing device exactly while dragged, settles with a spring when
    // let go, slides linearly between the countdown's steps and jumps otherwise.
    property bool settling: false
    function follow() {
        if (drag.dragging || (!root.settling && !root.running)) {
            slide.stop()
            root.stripValue = root.target
        } else {
            slide.run(root.target, root.settling ? TimerViewRules.settleSpring : TimerViewRules.runningSlide)
        }
        root.settling = false
    }
    onTargetChanged: follow()
    Component.onCompleted: stripValue = target
    TimedChange {
        id: slide
        target: root
        propertyName: "stripValue"
    }

    Repeater {
        model: 60
        Item {
            id: mark
            required property int index
            readonly property int minute: index + 1
            readonly property real at: TimerViewRules.markX(minute, root.width, root.stripValue, root.step)
            readonly property real bright: TimerViewRules.markOpacity(minute, root.stripValue)
            // The strip's mask: the marks fade out over the outer part of the width.
            readonly property real masked: bright * TimerViewRules.fade(root.width > 0 ? at / root.width : 0)
            objectName: "minuteMark" + minute
            visible: TimerViewRules.markBuilt(at, root.width, root.step)
            x: at
            width: 0
            height: root.height

            Text {
                objectName: "minuteLabel" + mark.minute
                visible: TimerViewRules.markLabelled(mark.minute)
                x: -implicitWidth / 2
                y: 6 - implicitHeight / 2
                text: String(mark.minute)
                textFormat: Text.PlainText
                color: "white"
                opacity: mark.masked
                font.pixelSize: 11
                font.weight: Font.DemiBold
                Accessible.ignored: true
            }

            Rectangle {
                id: tick
                objectName: "minuteTick" + mark.minute
                x: -1.5
                y: 16
                width: 3
                height: 22
                radius: 1.5
                color: "white"
                opacity: mark.masked
                transform: Scale {
                    id: growth
                    origin.y: tick.height
                }
            }
            Component.onCompleted: growth.yScale = TimerViewRules.tickEntrance(minute, root.minutes, root.shown,
                                                                               root.reduceMotion).scale

            // The ticks grow up from their bottoms in a wave from the chosen minute and drop
            // back at once.
            TimedChange {
                id: entrance
                target: growth
                propertyName: "yScale"
            }
            function enter() {
                const e = TimerViewRules.tickEntrance(minute, root.minutes, root.shown, root.reduceMotion)
                entrance.run(e.scale, e.timing)
            }
            Connections {
                target: root
                function onShownChanged() { mark.enter() }
                function onReduceMotionChanged() { mark.enter() }
            }
        }
    }

    // The pointer, just below the ticks, pointing up at them.
    Shape {
        id: pointer
        objectName: "minuteRulerPointer"
        x: root.width / 2 - 4.5
        y: 42.5
        width: 9
        height: 7
        opacity: 0
        Component.onCompleted: opacity = root.shown ? 1 : 0
        // With the panel's reveal, whose spring depends on the way it goes.
        TimedChange {
            id: pointerFade
            target: pointer
            propertyName: "opacity"
        }
        Connections {
            target: root
            function onShownChanged() { pointerFade.run(root.shown ? 1 : 0, TimerViewRules.reveal(root.shown)) }
        }
        ShapePath {
            fillColor: "white"
            strokeWidth: -1
            startX: 4.5; startY: 0
            PathLine { x: 9; y: 7 }
            PathLine { x: 0; y: 7 }
            PathLine { x: 4.5; y: 0 }
        }
    }

    MouseArea {
        id: area
        objectName: "minuteRulerArea"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.OpenHandCursor
        preventStealing: true
        property real pressX: 0
        onPressed: mouse => {
            pressX = mouse.x
            drag.change(0)
        }
        onPositionChanged: mouse => {
            if (pressed) drag.change(mouse.x - pressX)
        }
        onReleased: root.release()
        onCanceled: root.release()
    }
    function release() {
        settling = drag.dragging
        drag.end()
        settling = false
    }
}
