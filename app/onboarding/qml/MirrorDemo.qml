import QtQuick
import Velmar.Design as Design
import Velmar.Design.Native
import Velmar.Onboarding.Native
import "." as Onboarding

// The camera mirror's demo card: a drawn picture of a person and a microphone row whose level
// swings with the frame time. No camera and no microphone are used.
// Interface: `frameTime` (seconds since 1 January 2001, advanced every display frame while `live`).
ShowcaseCard {
    id: root
    objectName: "mirrorDemo"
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
        width: 260
        padding: 6
        spacing: 8

        Item {
            id: picture
            objectName: "mirrorDemoPicture"
            width: 248
            height: 160
            // The rounded corners lie clear of the silhouette, so rounding the backdrop is the clip.
            Rectangle {
                anchors.fill: parent
                radius: 15
                gradient: Gradient {
                    GradientStop { position: 0; color: Qt.rgba(0.42, 0.5, 0.455, 1) }
                    GradientStop { position: 1; color: Qt.rgba(0.17, 0.23, 0.2, 1) }
                }
            }
            Item {
                objectName: "mirrorDemoSilhouette"
                width: 130
                height: 64 + 62 - 6
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                // Shoulders first, so the head overlaps nothing; only their top corners are round.
                Item {
                    y: 64 - 6
                    width: 130
                    height: 62
                    clip: true
                    Rectangle {
                        width: 130
                        height: 62 + 60
                        radius: 60
                        color: Qt.rgba(0.24, 0.35, 0.3, 1)
                    }
                }
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 54
                    height: 64
                    radius: 27
                    color: Qt.rgba(0.79, 0.72, 0.64, 1)
                }
            }
        }

        Item {
            width: 248
            height: micRow.height + 4
            Row {
                id: micRow
                x: 6
                spacing: 8
                TintedImage {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 11
                    height: 11
                    source: DesignRules.symbolSource("mic.fill")
                    tint: Qt.rgba(1, 1, 1, 0.8)
                }
                Rectangle {
                    id: track
                    objectName: "mirrorDemoLevelTrack"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 248 - 12 - 11 - chip.width - 16
                    height: 6
                    radius: 3
                    color: Qt.rgba(1, 1, 1, 0.12)
                    Rectangle {
                        objectName: "mirrorDemoLevelFill"
                        height: parent.height
                        width: parent.width * HelperRules.level(root.frameTime)
                        radius: 3
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: Design.Palette.accent }
                            GradientStop { position: 1; color: Design.Palette.mint }
                        }
                    }
                }
                Rectangle {
                    id: chip
                    anchors.verticalCenter: parent.verticalCenter
                    width: name.implicitWidth + 18
                    height: name.implicitHeight + 6
                    radius: height / 2
                    color: Qt.rgba(1, 1, 1, 0.12)
                    Text {
                        id: name
                        anchors.centerIn: parent
                        text: "Mikrofon"
                        color: "white"
                        font.pixelSize: 11
                    }
                }
            }
        }
    }
}
