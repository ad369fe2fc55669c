import QtQuick
import QtQuick.Controls.Basic
import Velmar.Design as Design
import Velmar.Design.Native
import Velmar.Settings.Native

// Password-less sign-in: through the provider in the browser, or with a code mailed to the
// typed address. Shows the face of the account's phase, then its notice and its error.
Column {
    id: root
    required property var account
    property bool showTitle: false
    property bool reduceMotion: DesignSettings.reduceMotion
    // Where the window can open the settings: without an account service in the build, the
    // unavailable face offers the developer key instead.
    property bool offersDeveloperKey: false
    signal developerKeyRequested()

    // The two text inputs; everything else comes from the account.
    property string email: ""
    property string code: ""

    spacing: 16

    SignInFormModel {
        id: form
        account: root.account
    }

    // The code step takes the focus when it comes into view; the e-mail step moves none.
    readonly property string face: form.face
    onFaceChanged: if (face === "code") codeField.forceActiveFocus()

    onEmailChanged: if (emailField.text !== email) emailField.text = email
    onCodeChanged: if (codeField.text !== code) codeField.text = code

    // ---- Unavailable face: the developer key is the only control, where it is offered ----
    Column {
        objectName: "unavailableFace"
        visible: form.face === "unavailable"
        width: root.width
        spacing: 6
        Text {
            objectName: "unavailableTitle"
            width: parent.width
            text: "Přihlášení teď není dostupné."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: Design.Palette.ink
        }
        Text {
            objectName: "unavailableText"
            width: parent.width
            text: form.unavailableText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Design.Palette.muted
        }
        Item { width: 1; height: 8; visible: developerKeyButton.visible }
        Design.TavrinButton {
            id: developerKeyButton
            objectName: "developerKeyButton"
            visible: root.offersDeveloperKey && form.noAccountService
            primary: true
            text: "Zadat vývojový klíč"
            onClicked: root.developerKeyRequested()
        }
    }

    // ---- E-mail step ----
    Column {
        id: emailStep
        objectName: "emailStep"
        visible: form.face === "email"
        width: root.width
        spacing: 14

        Text {
            objectName: "signInHeading"
            visible: root.showTitle
            text: "Přihlásit se do Velmaru"
            textFormat: Text.PlainText
            font.pixelSize: 20
            font.bold: true
            font.letterSpacing: -0.4
            color: Design.Palette.ink
        }

        Repeater {
            model: form.providers
            ProviderSignInButton {
                required property string modelData
                objectName: "providerButton_" + modelData
                provider: modelData
                oauthState: form.oauthState
                disabled: form.oauthState === "exchanging"
                onAction: form.startOAuthSignIn(modelData)
                Behavior on opacity {
                    enabled: !root.reduceMotion
                    NumberAnimation { duration: 180; easing.type: Easing.OutQuad }
                }
            }
        }

        Row {
            objectName: "browserWaitRow"
            visible: form.oauthState === "opening"
            spacing: 10
            opacity: visible ? 1 : 0
            Behavior on opacity {
                enabled: !root.reduceMotion
                NumberAnimation { duration: 180; easing.type: Easing.OutQuad }
            }
            Text {
                objectName: "browserWaitText"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, emailStep.width - cancelButton.width - 10)
                text: "Dokončete přihlášení v prohlížeči – Velmar se pak otevře sám."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Design.Palette.muted
            }
            Text {
                id: cancelButton
                objectName: "cancelBrowserButton"
                anchors.verticalCenter: parent.verticalCenter
                text: "Zrušit"
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.Medium
                color: Design.Palette.ink
                Accessible.role: Accessible.Button
                Accessible.name: text
                Accessible.onPressAction: form.cancelOAuthSignIn()
                // The keyboard presses it as the mouse does: Tab reaches it, Space or Return presses it.
                activeFocusOnTab: true
                Keys.onPressed: (event) => {
                    if (event.isAutoRepeat || (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return
                                               && event.key !== Qt.Key_Enter))
                        return
                    event.accepted = true
                    form.cancelOAuthSignIn()
                }
                Design.FocusRing {}
                MouseArea {
                    id: cancelMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: form.cancelOAuthSignIn()
                }
                HandCursor { hovering: cancelMouse.containsMouse }
            }
        }

        Item {
            objectName: "separator"
            width: parent.width
            height: orText.implicitHeight + 4
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                anchors.left: parent.left
                anchors.right: orText.left
                anchors.rightMargin: 12
                height: 1
                color: Design.Palette.border
            }
            Text {
                id: orText
                anchors.centerIn: parent
                text: "nebo"
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Design.Palette.muted
            }
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                anchors.left: orText.right
                anchors.leftMargin: 12
                anchors.right: parent.right
                height: 1
                color: Design.Palette.border
            }
        }

        Row {
            objectName: "emailRow"
            width: parent.width
            spacing: 10
            TextField {
                id: emailField
                objectName: "emailField"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - sendButton.width - 10
                enabled: !form.busy
                font.pixelSize: 14
                color: Design.Palette.ink
                placeholderText: "jana@example.cz"
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                background: Rectangle {
                    implicitHeight: 28
                    radius: 6
                    color: "white"
                    border.width: 1
                    border.color: emailField.activeFocus ? Design.Palette.accent : Design.Palette.border
                }
                onTextChanged: if (root.email !== text) root.email = text
                // Return asks the controller as typed; it checks the address itself.
                onAccepted: form.sendCode(root.email)
            }
            Design.TavrinButton {
                id: sendButton
                spacing: 8
                objectName: "sendCodeButton"
                anchors.verticalCenter: parent.verticalCenter
                primary: false
                text: "Pokračovat e-mailem"
                busy: form.sendSpinner
                enabled: !form.busy && form.emailValid(root.email)
                onClicked: form.sendCode(root.email)
            }
        }

        Text {
            objectName: "signInExplanation"
            width: parent.width
            text: "Účet vznikne při prvním přihlášení. Bez hesla – Google, nebo kód z e-mailu."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Design.Palette.muted
        }
    }

    // ---- Code step ----
    Column {
        objectName: "codeStep"
        visible: form.face === "code"
        width: root.width
        spacing: 14

        Column {
            width: parent.width
            spacing: 5
            Text {
                objectName: "codeStepTitle"
                text: "Zkontrolujte e-mail."
                textFormat: Text.PlainText
                font.pixelSize: 18
                font.weight: Font.DemiBold
                font.letterSpacing: -0.2
                color: Design.Palette.ink
            }
            Text {
                objectName: "codeStepText"
                width: parent.width
                text: form.codeSentText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: Design.Palette.muted
            }
        }

        Row {
            objectName: "codeRow"
            spacing: 12
            TextField {
                id: codeField
                objectName: "codeField"
                anchors.verticalCenter: parent.verticalCenter
                width: 170
                enabled: !form.busy
                font.pixelSize: 18
                font.weight: Font.Medium
                font.family: "monospace"
                color: Design.Palette.ink
                placeholderText: "Kód z e-mailu"
                inputMethodHints: Qt.ImhDigitsOnly
                background: Rectangle {
                    implicitHeight: 32
                    radius: 6
                    color: "white"
                    border.width: 1
                    border.color: codeField.activeFocus ? Design.Palette.accent : Design.Palette.border
                }
                onTextChanged: {
                    const digits = form.filterCode(text)
                    // Written back only when it differs, so the write causes no further change.
                    if (digits !== text) text = digits
                    if (root.code !== digits) root.code = digits
                }
                onAccepted: form.verifyCode(root.code)
            }
            Design.TavrinButton {
                objectName: "verifyButton"
                spacing: 8
                anchors.verticalCenter: parent.verticalCenter
                primary: true
                text: "Přihlásit"
                busy: form.busy
                enabled: !form.busy && form.codeComplete(root.code)
                onClicked: form.verifyCode(root.code)
            }
        }

        Row {
            spacing: 14
            Design.TavrinButton {
                objectName: "resendButton"
                text: "Poslat znovu"
                enabled: !form.busy
                onClicked: form.resendCode()
            }
            Design.TavrinButton {
                objectName: "otherEmailButton"
                text: "Jiný e-mail"
                enabled: !form.busy
                onClicked: {
                    root.code = ""
                    form.useAnotherEmail()
                    emailField.forceActiveFocus()
                }
            }
        }
    }

    // ---- The account's notice and error ----
    Row {
        objectName: "noticeLabel"
        visible: form.hasNotice
        width: root.width
        spacing: 6
        Design.DesignSymbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "checkmark.circle"
            pointSize: 13
            color: Design.Palette.muted
        }
        Text {
            objectName: "noticeText"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 19
            text: form.notice
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Design.Palette.muted
        }
    }

    Row {
        objectName: "errorLabel"
        visible: form.hasError
        width: root.width
        spacing: 6
        Design.DesignSymbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "exclamationmark.triangle"
            pointSize: 13
            color: "#ff9500"
        }
        Text {
            objectName: "errorText"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 19
            text: form.error
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: "#ff9500"
        }
    }
}
