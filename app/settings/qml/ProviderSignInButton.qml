import QtQuick
import Velmar.Design as Design
import Velmar.Design.Native
import Velmar.Settings.Native

// The provider's light branded button: mark (or a spinner while the browser sign-in runs) and
// title at the leading edge of a white rounded rectangle, at most 360 wide.
Item {
    id: root
    property string provider: "google"
    // The browser sign-in state: "idle", "opening" or "exchanging".
    property string oauthState: "idle"
    property bool disabled: false
    signal action()

    readonly property string title: SignInRules.providerButtonTitle(oauthState)
    readonly property bool hovered: mouse.containsMouse
    readonly property bool working: oauthState === "opening" || oauthState === "exchanging"

    width: parent ? Math.min(360, parent.width) : 360
    implicitWidth: 360
    implicitHeight: Math.max(42, content.implicitHeight)
    enabled: !disabled
    opacity: disabled ? 0.6 : 1

    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.onPressAction: if (!root.disabled) root.action()
    // The keyboard presses it as the mouse does: Tab reaches it, Space or Return presses it.
    activeFocusOnTab: true
    Keys.onPressed: (event) => {
        if (event.isAutoRepeat || (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return
                                   && event.key !== Qt.Key_Enter))
            return
        event.accepted = true
        if (!root.disabled) root.action()
    }
    Design.FocusRing {}

    Rectangle {
        objectName: "providerButtonFill"
        anchors.fill: parent
        radius: 9
        color: root.hovered && !root.disabled ? Qt.rgba(0.97, 0.97, 0.97, 1) : "white"
        // Qt Quick draws the border inside the edge.
        border.width: 1
        border.color: Qt.rgba(0.455, 0.463, 0.459, 1)
    }

    Row {
        id: content
        x: 14
        width: parent.width - 28
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
        Item {
            objectName: "providerIconSlot"
            width: 20
            height: 20
            anchors.verticalCenter: parent.verticalCenter
            Design.SmallSpinner {
                objectName: "providerSpinner"
                anchors.centerIn: parent
                visible: root.working
                running: visible
                width: 16
                height: 16
            }
            ProviderMark {
                objectName: "providerMark"
                anchors.fill: parent
                visible: !root.working
                provider: root.provider
            }
        }
        Text {
            objectName: "providerTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: root.title
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.weight: Font.Medium
            color: Qt.rgba(0.12, 0.12, 0.12, 1)
            Accessible.ignored: true
        }
    }

    MouseArea {
        id: mouse
        objectName: "providerButtonMouse"
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.action()
    }

    HandCursor { hovering: mouse.containsMouse }
}
