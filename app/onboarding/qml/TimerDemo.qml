import QtQuick
import Velmar.Design as Design
import Velmar.Design.Native
import Velmar.Onboarding.Native
import "." as Onboarding

// The timer helper's demo card: "Časovač" with a Start chip, and a strip of minutes swinging to
// and fro under a fixed marker beside "15:00". Nothing counts down; the strip follows the frame time.
// Interface: `frameTime` (seconds since 1 January 2001, advanced every display frame while `live`).
ShowcaseCard {
    id: root
    objectName: "timerDemo"
    property bool live: true
    property real frameTime: HelperRules.frameTime(Date.now())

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
        width: 320
        leftPadding: 16
        rightPadding: 16
        topPadding: 12
        bottomPadding: 12
        spacing: 8

        Item {
            width: 288
            height: Math.max(title.implicitHeight, 24)
            Text {
                id: title
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Časovač")
                color: "white"
                font.pixelSize: 13
                font.bold: true
            }
            Rectangle {
                objectName: "timerDemoStart"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: start.implicitWidth + 26
                height: 24
                radius: 12
                color: Qt.rgba(Design.Palette.accent.r, Design.Palette.accent.g, Design.Palette.accent.b, 0.24)
                Text {
                    id: start
                    anchors.centerIn: parent
                    text: qsTr("Start")
                    color: Design.Palette.mint
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                }
            }
        }

        Row {
            spacing: 12
            bottomPadding: 8

            Item {
                objectName: "timerDemoStrip"
                width: 210
                height: 40

                Item {
                    id: window
                    anchors.fill: parent
                    clip: true
                    // Both ends fade out: each tick takes the fade where its centre is.
                    Row {
                        id: ticks
                        objectName: "timerDemoTicks"
                        x: HelperRules.stripShift(root.frameTime)
                        anchors.bottom: parent.bottom
                        spacing: 9
                        Repeater {
                            model: 30
                            Column {
                                required property int index
                                readonly property int minute: index + 1
                                objectName: "timerDemoTick" + minute
                                spacing: 5
                                opacity: HelperRules.tickOpacity(minute)
                                         * HelperRules.fade((ticks.x + x + width / 2) / 210)
                                Text {
                                    objectName: "timerDemoTickLabel"
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    height: 11
                                    text: HelperRules.label(parent.minute)
                                    color: Design.Palette.mint
                                    font.pixelSize: 10
                                    font.weight: Font.DemiBold
                                    verticalAlignment: Text.AlignVCenter
                                }
                                Rectangle {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    width: 3
                                    height: 20
                                    radius: 1.5
                                    color: Design.Palette.mint
                                }
                            }
                        }
                    }
                }
                TintedImage {
                    objectName: "timerDemoMarker"
                    width: 7
                    height: 7
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: -9
                    source: DesignRules.symbolSource("triangle.fill")
                    tint: Design.Palette.mint
                }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "15:00"
                color: Design.Palette.mint
                font.pixelSize: 19
                font.weight: Font.Light
            }
        }
    }
}
