import QtQuick
import Velmar.Design.Native
import QtQuick.Controls.Basic
import Velmar.Design as Design

// Who is signed in, the nickname field and the account actions; always light.
Column {
    id: root
    objectName: "profilePopover"
    required property var shell
    property bool reduceMotion: DesignSettings.reduceMotion
    // The secondary text style of the light appearance.
    readonly property color secondary: Qt.rgba(0, 0, 0, 0.5)

    width: 320
    padding: 20
    spacing: 14

    Row {
        objectName: "identityRow"
        spacing: 12
        Design.AccountAvatar {
            anchors.verticalCenter: parent.verticalCenter
            size: 40
            account: root.shell.avatar
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3
            Text {
                objectName: "identityName"
                textFormat: Text.PlainText
                text: root.shell.identityName
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Design.Palette.ink
            }
            Text {
                objectName: "identityDetail"
                textFormat: Text.PlainText
                visible: root.shell.hasIdentityDetail
                text: root.shell.identityDetail
                font.pixelSize: 10
                color: root.secondary
            }
        }
    }
    Rectangle { width: 280; height: 1; color: Design.Palette.border }
    TextField {
        id: nameField
        objectName: "nameField"
        width: 280
        placeholderText: "Jak vás máme oslovovat?"
        text: root.shell.profileName
        font.pixelSize: 13
        color: Design.Palette.ink
        // The rounded-border style.
        background: Rectangle {
            radius: 6
            color: Design.Palette.surface
            border.width: 1
            border.color: nameField.activeFocus ? Design.Palette.accent : Design.Palette.border
        }
        onTextEdited: root.shell.sanitizeProfileName(text)
        onAccepted: root.shell.submitNickname()
        onActiveFocusChanged: if (!activeFocus) root.shell.commitProfileName()
    }
    Text {
        text: "Jméno uvidí ostatní v žebříčku."
        font.pixelSize: 10
        color: root.secondary
    }
    Rectangle { width: 280; height: 1; color: Design.Palette.border }
    Item {
        width: 280
        height: actions.implicitHeight
        Row {
            id: actions
            spacing: 10
            Design.TavrinButton {
                objectName: "accountButton"
                visible: root.shell.signedIn
                text: "Účet"
                onClicked: root.shell.openAccountPane()
            }
            Design.TavrinButton {
                objectName: "signOutButton"
                visible: root.shell.signedIn
                text: "Odhlásit se"
                onClicked: root.shell.signOutFromProfile()
            }
            Design.TavrinButton {
                objectName: "signInButton"
                visible: !root.shell.signedIn
                primary: true
                text: "Přihlásit se"
                onClicked: root.shell.openAccountPane()
            }
        }
        Design.TavrinButton {
            objectName: "doneButton"
            anchors.right: parent.right
            primary: root.shell.signedIn
            text: "Hotovo"
            onClicked: root.shell.finishProfile()
        }
    }
}
