import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Velmar.Design as Design
import Velmar.Design.Native

// A confirmation over the window: a title, a message, the destructive button that acts and
// "Zrušit" that does nothing. Either button or Escape (as "Zrušit") dismisses it.
Popup {
    id: root
    property string title
    property string message
    property string destructiveText
    signal confirmed()
    signal dismissed()

    // The platform's destructive red.
    readonly property color destructive: "#ff3b30"

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    // Escape reaches a popup that has the focus.
    focus: true
    dim: true
    padding: 20
    width: 300
    closePolicy: Popup.CloseOnEscape
    onClosed: root.dismissed()

    background: Rectangle {
        radius: 12
        color: "white"
        border.width: 1
        border.color: Design.Palette.border
    }

    contentItem: Column {
        spacing: 14
        Text {
            objectName: "confirmationTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.title
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Design.Palette.ink
        }
        Text {
            objectName: "confirmationMessage"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.message
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Qt.rgba(0, 0, 0, 0.7)
        }
        Column {
            width: parent.width
            spacing: 8
            Repeater {
                model: [
                    { name: "confirmationDestructive", label: root.destructiveText, destructive: true },
                    { name: "confirmationCancel", label: "Zrušit", destructive: false }
                ]
                delegate: Rectangle {
                    required property var modelData
                    objectName: modelData.name
                    width: parent.width
                    height: 28
                    radius: 6
                    color: area.pressed ? Design.Palette.border : Design.Palette.mist
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.label
                    Accessible.onPressAction: act()
                    // The keyboard presses it as the mouse does: Tab reaches it, Space or Return presses it.
                    activeFocusOnTab: true
                    Keys.onPressed: (event) => {
                        if (event.isAutoRepeat || (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return
                                                   && event.key !== Qt.Key_Enter))
                            return
                        event.accepted = true
                        act()
                    }
                    Design.FocusRing {}
                    function act() {
                        if (modelData.destructive) root.confirmed();
                        root.close();
                    }
                    Text {
                        anchors.centerIn: parent
                        text: parent.modelData.label
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: parent.modelData.destructive ? root.destructive : Design.Palette.ink
                    }
                    MouseArea {
                        id: area
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: parent.act()
                    }
                    HandCursor { hovering: area.containsMouse }
                }
            }
        }
    }
}
