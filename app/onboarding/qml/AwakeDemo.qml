import QtQuick
import Velmar.Design as Design
import Velmar.Design.Native
import Velmar.Onboarding.Native
import "." as Onboarding

// The keep-awake helper's demo: a laptop whose lid closes and opens on a 5-second cycle while
// "Claude pracuje…" stays on its screen, and under it a status pill on the card surface. It
// changes no power setting; the remaining time is fixed text.
// Interface: `frameTime` (seconds since 1 January 2001, advanced every display frame while `live`).
Column {
    id: root
    objectName: "awakeDemo"
    property bool live: true
    property real frameTime: HelperRules.frameTime(Date.now())
    readonly property real closure: HelperRules.closure(frameTime)

    spacing: 14

    Onboarding.DemoActivity {
        id: activity
        item: root
        window: root.Window.window
    }
    FrameAnimation {
        running: root.live && activity.live
        onTriggered: root.frameTime = HelperRules.frameTime(Date.now())
    }

    Column {
        objectName: "awakeDemoLaptop"
        anchors.horizontalCenter: parent.horizontalCenter
        height: 120
        spacing: 0
        topPadding: 120 - 108 - 9

        Rectangle {
            objectName: "awakeDemoLid"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 170
            height: 108
            radius: 9
            color: Qt.rgba(0.17, 0.23, 0.2, 1)
            border.width: 5
            border.color: Qt.rgba(0.1, 0.145, 0.125, 1)
            antialiasing: true
            transform: Matrix4x4 { matrix: HelperRules.lid(root.closure, 170, 108) }
            Text {
                anchors.centerIn: parent
                text: qsTr("Claude pracuje…")
                color: Design.Palette.mint
                font.pixelSize: 11
            }
        }
        Item {
            width: 200
            height: 9
            clip: true
            Rectangle {
                y: -10
                width: 200
                height: 19
                radius: 10
                color: Qt.rgba(0.79, 0.79, 0.79, 1)
            }
        }
    }

    ShowcaseCard {
        objectName: "awakeDemoPill"
        anchors.horizontalCenter: parent.horizontalCenter
        Row {
            leftPadding: 14
            rightPadding: 14
            topPadding: 8
            bottomPadding: 8
            spacing: 10
            Item {
                anchors.verticalCenter: parent.verticalCenter
                width: 7
                height: 7
                SoftShadowItem {
                    anchors.fill: parent
                    anchors.margins: -40
                    cornerRadius: 3.5
                    color: Design.Palette.accent
                    radius: 4
                    offsetY: 0
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 3.5
                    color: Design.Palette.accent
                }
            }
            Text {
                objectName: "awakeDemoStatus"
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Počítač nespí · ještě 1 h 58 min")
                color: "white"
                font.pixelSize: 13
            }
        }
    }
}
