import QtQuick
import Velmar.Design as Design
import Velmar.Design.Native
import "." as Onboarding
import Velmar.Onboarding.Native

// The how-it-works lesson: the mock desktop playing a dictation in a loop, above a key cap the
// user can hold down to take over. It reads neither the microphone nor the real hotkey.
// Interface:
//   hotkey:     the chosen HotkeyChoice raw value, for the key cap's glyph and name
//   controller: the AppController whose scheduler and clock time the demonstration (optional)
//   demo:       the HowItWorksDemoModel (read-only; for tests)
Item {
    id: root
    objectName: "howItWorksDemo"
    property string hotkey: "rightOption"
    property var controller: null
    readonly property alias demo: model

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    HowItWorksDemoModel {
        id: model
        controller: root.controller ? root.controller : null
        hotkey: root.hotkey
        live: activity.live
    }

    // Hidden, minimised or with reduced motion, the timelines retire and the scene rests; on
    // screen again, the loop starts over.
    Onboarding.DemoActivity {
        id: activity
        item: root
        window: root.Window.window
        onLiveChanged: live ? model.autoplay() : model.leave()
    }
    Component.onCompleted: if (activity.live) model.autoplay()
    Component.onDestruction: model.leave()

    Column {
        id: column
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 18

        Item {
            objectName: "howItWorksScene"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 420
            height: 315
            Accessible.ignored: true

            SoftShadowItem {
                anchors.fill: parent
                anchors.margins: -50
                cornerRadius: 18
                color: Qt.rgba(0.1, 0.13, 0.09, 0.28)
                radius: 26
                offsetY: 18
            }
            Item {
                anchors.fill: parent
                clip: true
                HowItWorksDesktop {
                    demo: model
                    live: activity.live
                }
            }
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 14

            Item {
                id: keyCap
                objectName: "howItWorksKeyCap"
                width: 84
                height: 56
                anchors.verticalCenter: parent.verticalCenter
                Accessible.role: Accessible.Button
                Accessible.name: "Podržte a mluvte: vyzkoušejte si diktování"

                SoftShadowItem {
                    anchors.fill: cap
                    anchors.margins: -30
                    cornerRadius: 10
                    color: model.keyDown ? Qt.rgba(Design.Palette.accent.r, Design.Palette.accent.g, Design.Palette.accent.b, 0.45)
                                         : Qt.rgba(0, 0, 0, 0.25)
                    radius: model.keyDown ? 12 : 0
                    offsetY: model.keyDown ? 0 : 4
                }
                Rectangle {
                    id: cap
                    objectName: "howItWorksKeyCapFace"
                    width: parent.width
                    height: parent.height
                    y: model.keyDown ? 3 : 0
                    Behavior on y { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
                    radius: 10
                    gradient: Gradient {
                        GradientStop { position: 0; color: Qt.rgba(0.17, 0.2, 0.17, 1) }
                        GradientStop { position: 1; color: Qt.rgba(0.11, 0.13, 0.11, 1) }
                    }
                    border.width: 1
                    border.color: model.keyDown ? Design.Palette.accent : Qt.rgba(1, 1, 1, 0.18)
                    Behavior on border.color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }

                    Text {
                        objectName: "howItWorksKeyGlyph"
                        x: 10
                        y: 7
                        text: model.keyGlyph
                        font.pixelSize: 18
                        color: Qt.rgba(0.91, 0.91, 0.91, 1)
                    }
                    Text {
                        objectName: "howItWorksKeyName"
                        x: 10
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: 7
                        text: model.keyName
                        font.pixelSize: 11
                        color: Qt.rgba(0.91, 0.91, 0.91, 1)
                    }
                }
                MouseArea {
                    id: mouse
                    objectName: "howItWorksKeyCapArea"
                    anchors.fill: parent
                    hoverEnabled: true
                    preventStealing: true
                    onPressed: model.pressGestureChanged()
                    onPositionChanged: if (pressed) model.pressGestureChanged()
                    onReleased: model.release()
                    onCanceled: model.release()
                }
                HandCursor { hovering: mouse.containsMouse }
            }

            Text {
                objectName: "howItWorksHint"
                anchors.verticalCenter: parent.verticalCenter
                width: 190
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                text: model.hint
                font.pixelSize: 13
                color: Design.Palette.muted
            }
        }
    }
}
