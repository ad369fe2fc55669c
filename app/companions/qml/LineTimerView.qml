import QtQuick
import Velmar.Design.Native
import Velmar.Overlay
import Velmar.Overlay.Native as OverlayNative
import Velmar.Companions.Native

// The line timer panel's content: a dark card of 416 × 126 with the title "Časovač", the
// Start/Stop button, the minute ruler and the clock, centred in whatever the panel gives it. It
// grows out of the timer's `growsFrom` edge as the panel reveals it and its rows follow one
// after another. Return starts an idle timer and stops a running one.
// Interface: `timer` (reads shown, growsFrom, isRunning, remaining, minutes; calls start, stop),
// `accent` (the clock's and the idle button's colour).
Item {
    id: root
    objectName: "lineTimerView"

    property QtObject timer
    property color accent: "white"
    property bool reduceMotion: DesignSettings.reduceMotion

    readonly property bool shown: timer ? timer.shown : false
    readonly property bool running: timer ? timer.isRunning : false
    readonly property int minutes: timer ? timer.minutes : 0
    readonly property real remaining: timer ? timer.remaining : 0
    // A unit point, y downwards; bottom centre until the panel chooses.
    readonly property point growsFrom: timer && timer.growsFrom !== undefined ? timer.growsFrom : Qt.point(0.5, 1)
    readonly property var button: TimerViewRules.button(running)

    function toggle() {
        if (!timer) return
        if (timer.isRunning) timer.stop()
        else timer.start()
    }

    focus: true
    Keys.onReturnPressed: toggle()
    Keys.onEnterPressed: toggle()

    // The card's scale and opacity move with the panel's reveal spring. No blur: Qt 6.4 has no
    // blur effect, and layered items do not draw in the software renderer.
    property real cardScale: 1
    property real cardOpacity: 0
    function reveal(animated) {
        const a = TimerViewRules.appearance(shown, reduceMotion)
        const timing = animated ? TimerViewRules.reveal(shown) : undefined
        scaling.run(a.scale, timing)
        fading.run(a.opacity, timing)
        const title = TimerViewRules.titleMotion(shown, reduceMotion)
        titleFade.run(shown ? 1 : 0, animated ? title : undefined)
        titleDrop.run(shown ? 0 : 6, animated ? title : undefined)
        const clock = TimerViewRules.clockMotion(shown, reduceMotion)
        clockFade.run(shown ? 1 : 0, animated ? clock : undefined)
    }
    onShownChanged: reveal(true)
    onReduceMotionChanged: reveal(false)
    Component.onCompleted: reveal(false)
    TimedChange { id: scaling; target: root; propertyName: "cardScale" }
    TimedChange { id: fading; target: root; propertyName: "cardOpacity" }
    TimedChange { id: titleFade; target: titleRow; propertyName: "opacity" }
    TimedChange { id: titleDrop; target: titleRow; propertyName: "drop" }
    TimedChange { id: clockFade; target: clock; propertyName: "opacity" }

    TimerGlass {
        id: card
        objectName: "lineTimerCard"
        anchors.centerIn: parent
        width: 416
        height: 126
        radius: 22
        // Without a compositing manager the panel shows this card alone.
        OverlayNative.PanelShape.radius: radius
        opacity: root.cardOpacity
        transform: Scale {
            objectName: "lineTimerCardScale"
            origin.x: card.width * root.growsFrom.x
            origin.y: card.height * root.growsFrom.y
            xScale: root.cardScale
            yScale: root.cardScale
        }
        // The stack of the two rows, centred in the card within its margins.
        Column {
            x: 20
            y: 14 + (126 - 14 - 10 - implicitHeight) / 2
            width: 376
            spacing: 10

            Item {
                id: titleRow
                objectName: "lineTimerTitleRow"
                property real drop: 0
                width: parent.width
                height: Math.max(title.implicitHeight, startStop.height)
                opacity: 0
                transform: Translate { y: titleRow.drop }

                Text {
                    id: title
                    objectName: "lineTimerTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Časovač")
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: 15
                    font.bold: true
                }

                Rectangle {
                    id: startStop
                    objectName: "lineTimerButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: buttonLabel.implicitWidth + 32
                    height: 28
                    radius: height / 2
                    color: Qt.rgba(1, 1, 1, root.button.fillOpacity)
                    Accessible.role: Accessible.Button
                    Accessible.name: buttonLabel.text
                    Accessible.onPressAction: root.toggle()

                    Text {
                        id: buttonLabel
                        objectName: "lineTimerButtonLabel"
                        anchors.centerIn: parent
                        text: qsTr(root.button.title)
                        textFormat: Text.PlainText
                        color: root.button.accentLabel ? root.accent : "white"
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                    }
                    MouseArea {
                        id: buttonArea
                        objectName: "lineTimerButtonArea"
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: root.toggle()
                    }
                    HandCursor {
                        objectName: "lineTimerButtonCursor"
                        hovering: buttonArea.containsMouse
                    }
                }
            }

            Row {
                spacing: 16

                MinuteRuler {
                    id: ruler
                    objectName: "minuteRuler"
                    width: 376 - 16 - 64
                    timer: root.timer
                    step: TimerViewRules.rulerStep
                    reduceMotion: root.reduceMotion
                }

                Item {
                    id: clock
                    objectName: "lineTimerClock"
                    // The digits roll in from above as the count goes down.
                    property real roll: 0
                    readonly property real key: TimerViewRules.clockKey(root.running, root.remaining, root.minutes)
                    onKeyChanged: {
                        if (root.reduceMotion) return
                        roll = 1
                        rolling.run(0, TimerViewRules.clockSpring)
                    }
                    TimedChange { id: rolling; target: clock; propertyName: "roll" }
                    width: 64
                    height: ruler.height
                    opacity: 0

                    Text {
                        id: clockText
                        objectName: "lineTimerClockText"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.verticalCenterOffset: -clock.roll * height * 0.35
                        opacity: 1 - clock.roll * 0.6
                        // Shown verbatim: the digits of the bundled sans font are all of one width.
                        text: TimerViewRules.clockText(root.running, root.remaining, root.minutes)
                        textFormat: Text.PlainText
                        color: root.accent
                        font.pixelSize: 22
                        font.weight: Font.Light
                    }
                }
            }
        }
    }
}
