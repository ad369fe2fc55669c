import QtQuick
import Velmar.Design as Design
import Velmar.Design.Native
import Velmar.Settings.Native

// The account pane: the unavailable notice, the e-mail sign-in card, or the profile and the
// account's devices with the controller's messages. Everything comes from the account controller;
// the page owns only the device waiting for the disconnect confirmation.
Column {
    id: root
    objectName: "workspaceAccount"
    required property var controller
    // Only the texts of the unavailable notice and of the signed-out caption depend on these.
    property bool developer: paneModel.developer
    property bool accountRequired: paneModel.required
    // {id, name, …} of the device whose disconnection awaits confirmation; null: none.
    property var deviceToRemove: null

    width: parent ? parent.width : implicitWidth
    spacing: 20

    AccountPaneModel {
        id: paneModel
        objectName: "accountPaneModel"
        controller: root.controller
    }

    // Unconfigured: sign-in cannot be used at all.
    Design.TavrinCard {
        objectName: "unavailableCard"
        visible: paneModel.phase === "unconfigured"
        width: root.width
        tint: "white"
        Design.TavrinEmptyState {
            objectName: "unavailableState"
            width: parent.width
            symbol: "person.crop.circle.badge.exclamationmark"
            title: "Přihlášení teď není dostupné"
            detail: root.developer ? paneModel.unavailableMessage
                                   : "Přihlášení je v produkční verzi povinné. Zkuste to prosím za chvíli, nebo napište podpoře."
        }
    }

    // Signed out or waiting for the code: the form on a white card centred in the pane.
    Item {
        id: signInArea
        objectName: "signInArea"
        visible: paneModel.phase === "signedOut" || paneModel.phase === "codeSent"
        width: root.width
        height: signInCard.height

        Rectangle {
            id: signInCard
            objectName: "signInCard"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(440, root.width)
            height: signInColumn.implicitHeight + 2 * 26
            radius: 18
            color: "white"
            border.width: 1
            border.color: Design.Palette.border

            Column {
                id: signInColumn
                x: 26
                y: 26
                width: signInCard.width - 52
                spacing: 16

                Rectangle {
                    objectName: "signInBadge"
                    visible: paneModel.phase === "signedOut"
                    width: 46
                    height: 46
                    radius: 23
                    color: Qt.rgba(Design.Palette.mint.r, Design.Palette.mint.g, Design.Palette.mint.b, 0.45)
                    Design.DesignSymbol {
                        anchors.centerIn: parent
                        name: "person.crop.circle"
                        pointSize: 20
                        color: Design.Palette.ink
                    }
                }
                Text {
                    objectName: "signInCaption"
                    visible: paneModel.phase === "signedOut"
                    width: parent.width
                    text: (root.accountRequired ? "První krok po instalaci" : "Jeden účet, všechna zařízení").toUpperCase()
                    textFormat: Text.PlainText
                    // 10.5 in whole pixels.
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    font.letterSpacing: 1.6
                    color: Design.Palette.muted
                    wrapMode: Text.Wrap
                }
                Loader {
                    id: signInForm
                    objectName: "signInForm"
                    width: parent.width
                    active: signInArea.visible
                    onActiveChanged: load()
                    Component.onCompleted: load()
                    function load() {
                        if (active && paneModel.signInFormSource.toString() !== "" && !item)
                            setSource(paneModel.signInFormSource, {account: paneModel.account, showTitle: true});
                    }
                }
            }
        }
    }

    // Signed in: the profile, the devices and the room under them.
    Column {
        id: signedIn
        objectName: "signedInColumn"
        visible: paneModel.phase === "signedIn"
        width: root.width
        spacing: 20

        Design.TavrinCard {
            objectName: "profileCard"
            width: signedIn.width
            tint: "white"
            Row {
                spacing: 18
                Loader {
                    anchors.verticalCenter: parent.verticalCenter
                    active: paneModel.avatar !== null
                    sourceComponent: Design.AccountAvatar {
                        size: 52
                        account: paneModel.avatar
                    }
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 5
                    // Not loaded yet: two bars stand in for the lines.
                    Rectangle {
                        objectName: "profilePlaceholderTitle"
                        visible: !paneModel.hasSnapshot
                        width: 180
                        height: 16
                        radius: 6
                        color: Design.Palette.mist
                    }
                    Rectangle {
                        objectName: "profilePlaceholderSubtitle"
                        visible: !paneModel.hasSnapshot
                        width: 120
                        height: 12
                        radius: 6
                        color: Design.Palette.mist
                    }
                    Text {
                        objectName: "profileTitle"
                        visible: paneModel.hasSnapshot
                        text: paneModel.profileTitle
                        textFormat: Text.PlainText
                        font.pixelSize: 17
                        font.weight: Font.Medium
                        color: Design.Palette.ink
                    }
                    Text {
                        objectName: "profileSubtitle"
                        visible: paneModel.hasSnapshot
                        text: paneModel.profileSubtitle
                        textFormat: Text.PlainText
                        font.pixelSize: paneModel.profileSubtitleIsEmail ? 13 : 12
                        color: Design.Palette.muted
                    }
                }
            }
        }

        SettingsGroup {
            objectName: "devicesGroup"
            title: "Zařízení"
            Repeater {
                model: paneModel.devices
                SettingsRow {
                    id: deviceRow
                    required property var modelData
                    objectName: "deviceRow_" + modelData.id
                    symbol: modelData.symbol
                    title: modelData.title
                    subtitle: modelData.subtitle
                    divider: modelData.divider
                    Repeater {
                        model: deviceRow.modelData.removable ? 1 : 0
                        Design.TavrinButton {
                            objectName: "removeDeviceButton"
                            primary: false
                            text: "Odpojit"
                            enabled: !paneModel.busy
                            onClicked: root.deviceToRemove = deviceRow.modelData
                        }
                    }
                }
            }
        }

        Item {
            width: 1
            height: 12
        }
    }

    // The controller's last messages, only while signed in; the form shows them otherwise.
    Row {
        objectName: "accountNotice"
        visible: paneModel.phase === "signedIn" && paneModel.notice !== undefined
        width: root.width
        spacing: 6
        Design.DesignSymbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "checkmark.circle"
            pointSize: 12
            color: Design.Palette.muted
        }
        Text {
            objectName: "noticeText"
            width: root.width - 18
            text: paneModel.notice !== undefined ? paneModel.notice : ""
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Design.Palette.muted
            wrapMode: Text.Wrap
        }
    }
    Row {
        objectName: "accountError"
        visible: paneModel.phase === "signedIn" && paneModel.error !== undefined
        width: root.width
        spacing: 6
        Design.DesignSymbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "exclamationmark.triangle"
            pointSize: 12
            color: "#ff9500"
        }
        Text {
            objectName: "errorText"
            width: root.width - 18
            text: paneModel.error !== undefined ? paneModel.error : ""
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: "#ff9500"
            wrapMode: Text.Wrap
        }
    }

    PrivacyConfirmation {
        objectName: "removeDeviceConfirmation"
        title: paneModel.removalTitle(root.deviceToRemove ? root.deviceToRemove.name : undefined)
        message: "Odpojený počítač přestane diktovat a pro další použití se na něm budete muset znovu přihlásit."
        destructiveText: "Odpojit"
        visible: root.deviceToRemove !== null && paneModel.phase === "signedIn"
        onConfirmed: {
            const device = root.deviceToRemove;
            root.deviceToRemove = null;
            if (device) paneModel.removeDevice(device.id);
        }
        // Closing follows from clearing the device, so clear it only when it is still set: else
        // the close would change the binding that closed it.
        onDismissed: if (root.deviceToRemove !== null) root.deviceToRemove = null
    }
}
