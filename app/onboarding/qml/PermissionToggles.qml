import QtQuick
import Velmar.Design as Design
import Velmar.Design.Native
import "." as Onboarding
import Velmar.Onboarding.Native

// A mock of the system's privacy panel: one row per permission with an on/off switch; a switch
// whose permission is missing keeps flipping to show what to do in the real panel.
//   accessibility: whether the accessibility permission is granted
//   input: whether input monitoring is granted
//   controller: the AppController whose scheduler times the flips (optional)
//   demo: the demonstration phase, flipped every 1.6 s while the view is on screen
Item {
    id: root
    objectName: "permissionToggles"
    property bool accessibility: false
    property bool input: false
    property var controller: null
    readonly property bool demo: timeline.demo

    implicitWidth: 310
    implicitHeight: panel.height

    PermissionTogglesDemo {
        id: timeline
        objectName: "permissionTogglesDemo"
        controller: root.controller ? root.controller : null
        Component.onCompleted: if (activity.live) start()
    }
    // The flips go on only while the panel is on screen and motion is welcome.
    Onboarding.DemoActivity {
        id: activity
        item: root
        window: root.Window.window
        onLiveChanged: live ? timeline.start() : timeline.stop()
    }

    SoftShadowItem {
        anchors.fill: panel
        anchors.margins: -40
        cornerRadius: 14
        color: Qt.rgba(Design.Palette.ink.r, Design.Palette.ink.g, Design.Palette.ink.b, 0.18)
        radius: 20
        offsetY: 12
    }

    Rectangle {
        id: panel
        objectName: "permissionTogglesPanel"
        width: 310
        height: column.height
        radius: 14
        color: "white"
        clip: true

        Column {
            id: column
            width: parent.width
            spacing: 0

            Rectangle {
                objectName: "permissionTogglesHeader"
                width: parent.width
                height: headerText.implicitHeight + 24
                color: "transparent"
                // The header's fill keeps to the panel's rounded top corners.
                Rectangle {
                    anchors.fill: parent
                    radius: 14
                    color: Qt.rgba(0.965, 0.965, 0.965, 1)
                }
                Rectangle {
                    width: parent.width
                    height: parent.height / 2
                    y: parent.height / 2
                    color: Qt.rgba(0.965, 0.965, 0.965, 1)
                }
                Text {
                    id: headerText
                    objectName: "permissionTogglesHeaderText"
                    x: 12
                    y: 12
                    width: parent.width - 24
                    horizontalAlignment: Text.AlignLeft
                    text: qsTr("Nastavení prostředí")
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: Design.Palette.muted
                }
            }
            ToggleRow {
                objectName: "toggleRow_accessibility"
                title: qsTr("Přístupnost")
                detail: qsTr("Vloží text do aktivního pole")
                on: root.accessibility || root.demo
            }
            Rectangle {
                objectName: "permissionTogglesDivider"
                width: parent.width
                height: 1
                color: Qt.rgba(0, 0, 0, 0.1)
            }
            ToggleRow {
                objectName: "toggleRow_input"
                title: qsTr("Čtení klávesnice")
                detail: qsTr("Pozná stisk vaší klávesy")
                on: root.input || root.demo
            }
        }
    }

    component ToggleRow: Item {
        id: row
        property string title
        property string detail
        property bool on: false
        // 0 off, 1 on; the spring moves it (and may carry it a little past either end).
        property real onness: on ? 1 : 0
        Behavior on onness {
            // A spring of response 0.35 s and damping fraction 0.75: a short overshoot, settled in about 0.35 s.
            NumberAnimation { duration: 350; easing.type: Easing.OutBack; easing.overshoot: 0.6 }
        }

        width: parent ? parent.width : 310
        implicitHeight: Math.max(28, texts.implicitHeight) + 24
        height: implicitHeight

        Rectangle {
            objectName: "toggleTile"
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            width: 28
            height: 28
            radius: 8
            color: Design.Palette.ink
            Design.BrandLogo {
                anchors.centerIn: parent
                size: 9
                compact: true
                tint: Design.Palette.mint
            }
        }
        TitleDetailStack {
            id: texts
            x: 14 + 28 + 12
            anchors.verticalCenter: parent.verticalCenter
            title: row.title
            detail: row.detail
            titleSize: 13
            detailSize: 11.5
            spacing: 1
        }
        Rectangle {
            id: track
            objectName: "toggleSwitch"
            readonly property color offColor: Qt.rgba(0.85, 0.85, 0.85, 1)
            readonly property real mix: Math.max(0, Math.min(1, row.onness))
            x: row.width - 14 - width
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 22
            radius: 11
            color: Qt.rgba(offColor.r + (Design.Palette.accent.r - offColor.r) * mix,
                           offColor.g + (Design.Palette.accent.g - offColor.g) * mix,
                           offColor.b + (Design.Palette.accent.b - offColor.b) * mix, 1)
            SoftShadowItem {
                anchors.fill: knob
                anchors.margins: -40
                cornerRadius: 8
                color: Qt.rgba(0, 0, 0, 0.33)
                radius: 1
                offsetY: 0
            }
            Rectangle {
                id: knob
                objectName: "toggleKnob"
                x: 3 + row.onness * (track.width - 22)
                y: 3
                width: 16
                height: 16
                radius: 8
                color: "white"
            }
        }
    }
}
