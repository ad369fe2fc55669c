import QtQuick
import QtQuick.Window
import Velmar.Design as Design

// The pitch step's chart: typing at 40 words a minute against dictation at 140. On coming on
// screen the dictation bar grows from the typing bar's height to its own and the pill fades in.
//   grown (bool, view state): false at first, set once by the appearance animation.
// The reduce-motion setting leaves this animation as it is.
Column {
    id: root
    objectName: "speedBars"

    property bool grown: false
    // Seconds of the appearance delay gone by.
    property real waited: 0
    // A spring of response 0.9 s, damping fraction 0.7, in Qt's terms (its velocity steps every
    // 16 ms by spring × distance − damping × velocity).
    readonly property real springOmega: 2 * Math.PI / 0.9
    readonly property real qtSpring: springOmega * springOmega * 0.016
    readonly property real qtDamping: 2 * 0.7 * springOmega * 0.016

    spacing: 22

    // After 0.25 s on screen; never reset while the view lives.
    SequentialAnimation {
        id: growing
        // The delay as an animation of its own: Qt times a lone pause on a wall-clock timer
        // rather than on the frames.
        NumberAnimation { target: root; property: "waited"; from: 0; to: 0.25; duration: 250 }
        ScriptAction { script: root.grown = true }
    }

    // "On screen": in a window that shows.
    readonly property bool onScreen: Window.window !== null && Window.window.visible
    function appear() {
        if (onScreen && !grown && !growing.running) growing.start()
    }
    onOnScreenChanged: appear()
    Component.onCompleted: appear()

    component BarColumn: Column {
        id: column
        property color barColor
        property string name
        property string speed
        property real fullHeight
        property real verticalScale: 1
        spacing: 8

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 56
            height: column.fullHeight
            Rectangle {
                objectName: column.objectName + "Bar"
                anchors.fill: parent
                radius: 10
                color: column.barColor
                // About the bottom edge, so a shorter bar keeps its base on the common line.
                transform: Scale {
                    origin.y: column.fullHeight
                    yScale: column.verticalScale
                }
            }
        }
        Text {
            objectName: column.objectName + "Name"
            anchors.horizontalCenter: parent.horizontalCenter
            text: column.name
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Design.Palette.muted
        }
        Text {
            objectName: column.objectName + "Speed"
            anchors.horizontalCenter: parent.horizontalCenter
            text: column.speed
            textFormat: Text.PlainText
            font.pixelSize: 15
            font.bold: true
            color: Design.Palette.ink
        }
    }

    Row {
        objectName: "speedBarsRow"
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 28
        height: Math.max(typing.height, dictation.height)

        BarColumn {
            id: typing
            objectName: "typingColumn"
            anchors.bottom: parent.bottom
            barColor: Qt.rgba(0.84, 0.84, 0.84, 1)
            name: qsTr("Psaní")
            speed: qsTr("40 slov/min")
            fullHeight: 70
        }
        BarColumn {
            id: dictation
            objectName: "dictationColumn"
            anchors.bottom: parent.bottom
            barColor: Design.Palette.accent
            name: qsTr("Velmar")
            speed: qsTr("140 slov/min")
            fullHeight: 200
            verticalScale: root.grown ? 1 : 0.35
            Behavior on verticalScale {
                SpringAnimation { spring: root.qtSpring; damping: root.qtDamping; epsilon: 0.0005 }
            }
        }
    }

    Rectangle {
        objectName: "speedPill"
        anchors.horizontalCenter: parent.horizontalCenter
        width: pillText.implicitWidth + 24
        height: 28
        radius: height / 2
        color: "white"
        opacity: root.grown ? 1 : 0
        Behavior on opacity {
            SpringAnimation { spring: root.qtSpring; damping: root.qtDamping; epsilon: 0.0005 }
        }
        Text {
            id: pillText
            objectName: "speedPillText"
            anchors.centerIn: parent
            text: qsTr("≈ 4 hodiny týdně zpátky")
            textFormat: Text.PlainText
            // 12.5 points; Qt sizes fonts in whole pixels.
            font.pixelSize: 13
            font.weight: Font.Medium
            color: Design.Palette.ink
        }
    }
}
