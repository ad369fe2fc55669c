import QtQuick
import Velmar.Design as Design
import Velmar.Design.Native
import "." as Onboarding

// The microphone step's illustration: a dark disc with the microphone (a checkmark once
// granted), two rings pulsing outward from it, and a capsule that promises listening only while
// the key is held. Takes no input.
//   granted: whether the microphone permission is granted
//   pulse: whether the rings have been set going; set once the view is on screen
Column {
    id: root
    objectName: "microphoneRings"
    property bool granted: false
    property bool pulse: false

    spacing: 34

    Component.onCompleted: pulse = true
    Onboarding.DemoActivity {
        id: activity
        item: root
        window: root.Window.window
    }

    Item {
        id: emblem
        objectName: "microphoneEmblem"
        anchors.horizontalCenter: parent.horizontalCenter
        width: 240
        height: 240

        Repeater {
            model: 2
            Rectangle {
                id: ring
                required property int index
                objectName: "microphoneRing" + index
                anchors.centerIn: parent
                width: 140
                height: 140
                radius: 70
                color: "transparent"
                border.width: 2
                border.color: Design.Palette.accent
                scale: 0.8
                opacity: 0.7

                // The first delay only; after it each ring grows and fades every 2.2 s, the second
                // half a period behind the first. Rests with reduced motion and while hidden.
                SequentialAnimation {
                    running: root.pulse && activity.live
                    PauseAnimation { duration: ring.index * 1100 }
                    ParallelAnimation {
                        loops: Animation.Infinite
                        NumberAnimation { target: ring; property: "scale"; from: 0.8; to: 1.7; duration: 2200; easing.type: Easing.OutQuad }
                        NumberAnimation { target: ring; property: "opacity"; from: 0.7; to: 0; duration: 2200; easing.type: Easing.OutQuad }
                    }
                }
            }
        }

        SoftShadowItem {
            anchors.fill: disc
            anchors.margins: -40
            cornerRadius: 56
            color: Qt.rgba(Design.Palette.ink.r, Design.Palette.ink.g, Design.Palette.ink.b, 0.5)
            radius: 20
            offsetY: 12
        }
        Rectangle {
            id: disc
            objectName: "microphoneDisc"
            anchors.centerIn: parent
            width: 112
            height: 112
            radius: 56
            color: Design.Palette.ink

            // The symbol swap: one fades out as the other fades in.
            Repeater {
                model: ["mic.fill", "checkmark"]
                Design.DesignSymbol {
                    required property string modelData
                    required property int index
                    objectName: "microphoneSymbol_" + modelData
                    anchors.centerIn: parent
                    name: modelData
                    pointSize: 40
                    weight: Font.DemiBold
                    color: Design.Palette.mint
                    readonly property bool shown: (index === 1) === root.granted
                    opacity: shown ? 1 : 0
                    scale: shown ? 1 : 0.6
                    Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
                    Behavior on scale { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
                }
            }
        }
    }

    Rectangle {
        objectName: "microphoneCaption"
        anchors.horizontalCenter: parent.horizontalCenter
        width: caption.implicitWidth + 24
        height: 30
        radius: 15
        color: "white"
        Row {
            id: caption
            anchors.centerIn: parent
            spacing: 5
            TintedImage {
                anchors.verticalCenter: parent.verticalCenter
                width: 13
                height: 13
                source: DesignRules.symbolSource("lock")
                tint: Design.Palette.ink
            }
            Text {
                objectName: "microphoneCaptionText"
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Posloucháme jen, když držíte klávesu")
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.Medium
                color: Design.Palette.ink
            }
        }
    }
}
