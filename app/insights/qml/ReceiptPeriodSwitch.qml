import QtQuick
import Velmar.Design as Design
import Velmar.Design.Native

// The receipt's three-way period switch: one capsule per period in the given order; choosing
// the period already shown does nothing. The capsules are white on dark, so they lie on a track
// in the printer's green: on the white pane alone the chosen one and the others' labels vanish.
Item {
    id: root
    objectName: "receiptPeriodSwitch"
    // [{id, label}]
    property var periods: []
    property string period
    property bool reduceMotion: DesignSettings.reduceMotion
    signal chosen(string id)

    readonly property real inset: 3
    implicitWidth: choices.implicitWidth + 2 * inset
    implicitHeight: choices.implicitHeight + 2 * inset

    Rectangle {
        objectName: "receiptPeriodTrack"
        anchors.fill: parent
        radius: height / 2
        color: Design.Palette.ink
    }

    Row {
        id: choices
        x: root.inset
        y: root.inset
        spacing: 6

        Repeater {
            model: root.periods
            Item {
                id: choice
                required property var modelData
                readonly property bool selected: root.period === modelData.id
                objectName: "receiptPeriod_" + modelData.id
                width: label.implicitWidth + 20
                height: 20
                Accessible.role: Accessible.Button
                Accessible.name: modelData.label
                Accessible.selected: selected
                Accessible.onPressAction: choice.press()
                // The keyboard presses it as the mouse does: Tab reaches it, Space or Return presses it.
                activeFocusOnTab: true
                Keys.onPressed: (event) => {
                    if (event.isAutoRepeat || (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return
                                               && event.key !== Qt.Key_Enter))
                        return
                    event.accepted = true
                    choice.press()
                }
                Design.FocusRing {}

                function press() {
                    if (!choice.selected) root.chosen(choice.modelData.id)
                }

                Rectangle {
                    objectName: "receiptPeriodCapsule"
                    anchors.fill: parent
                    radius: height / 2
                    color: choice.selected ? "white" : Qt.rgba(1, 1, 1, 0.06)
                    border.width: 0.5
                    border.color: Qt.rgba(1, 1, 1, choice.selected ? 0 : 0.12)
                    Behavior on color { enabled: !root.reduceMotion; ColorAnimation { duration: 180; easing.type: Easing.OutQuad } }
                }
                Text {
                    id: label
                    objectName: "receiptPeriodLabel"
                    anchors.centerIn: parent
                    text: choice.modelData.label
                    textFormat: Text.PlainText
                    // 10.5 points, in whole pixels.
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: choice.selected ? Design.Palette.ink : Qt.rgba(1, 1, 1, 0.75)
                    Behavior on color { enabled: !root.reduceMotion; ColorAnimation { duration: 180; easing.type: Easing.OutQuad } }
                }
                MouseArea {
                    id: mouse
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: choice.press()
                }
                HandCursor { hovering: mouse.containsMouse }
            }
        }
    }
}
