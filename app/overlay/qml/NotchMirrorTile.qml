import QtQuick
import Velmar.Overlay.Native

// The camera mirror inside the notch: a rounded glass tile holding a spinner while the camera
// starts, the live picture once it runs, or a notice when the camera is refused or missing.
// It has no size of its own; the host frames it.
Item {
    id: root
    objectName: "notchMirrorTile"

    property QtObject mirror
    property real radius: 16

    readonly property string phase: mirror ? mirror.phase : "closed"
    readonly property var face: NookRules.mirrorTile(phase)
    // Kept while the notice fades out.
    property string notice: ""
    onFaceChanged: if (face.content === "notice") notice = face.notice
    Component.onCompleted: if (face.content === "notice") notice = face.notice

    GlassBackground {
        objectName: "mirrorGlass"
        anchors.fill: parent
        radius: root.radius
    }
    DiagonalGradient {
        objectName: "mirrorSheen"
        anchors.fill: parent
        radius: root.radius
        startColor: OverlayColors.mirrorSheenTop
        endColor: OverlayColors.mirrorSheenBottom
    }

    // Each layer fades in and out with the phase.
    component Layer: Item {
        property bool shown: false
        anchors.fill: parent
        opacity: shown ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.OutQuad } }
    }

    Layer {
        objectName: "mirrorSpinnerLayer"
        shown: root.face.content === "spinner"

        Item {
            id: spinner
            objectName: "mirrorSpinner"
            anchors.centerIn: parent
            width: 16
            height: 16
            // The leading spoke is brightest; the others fade behind it as it turns.
            property real turn: 0
            NumberAnimation on turn {
                running: spinner.visible
                from: 0
                to: 12
                duration: 1000
                loops: Animation.Infinite
            }
            Repeater {
                model: 12
                Rectangle {
                    required property int index
                    x: spinner.width / 2 - width / 2
                    y: 0
                    width: 1.6
                    height: 4.4
                    radius: width / 2
                    color: OverlayColors.content
                    opacity: 1 - ((Math.floor(spinner.turn) - index + 12) % 12) / 12 * 0.85
                    transform: Rotation {
                        origin.x: 0.8
                        origin.y: spinner.height / 2
                        angle: index * 30
                    }
                }
            }
        }
    }

    Layer {
        objectName: "mirrorPreviewLayer"
        shown: root.face.content === "preview"

        CameraPreview {
            objectName: "mirrorPreview"
            anchors.fill: parent
            mirror: root.mirror
            radius: root.radius
        }
    }

    Layer {
        objectName: "mirrorNoticeLayer"
        shown: root.face.content === "notice"

        Text {
            objectName: "mirrorNotice"
            anchors.fill: parent
            anchors.margins: 10
            text: root.notice
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: OverlayColors.dimText
            font.pointSize: OverlayDrawing.pointsForPixels(10.5)
        }
    }

    ChromeBorder {
        objectName: "mirrorBorder"
        anchors.fill: parent
        radius: root.radius
        lineWidth: 0.7
        topColor: OverlayColors.mirrorBorder
        bottomColor: OverlayColors.mirrorBorder
    }
}
