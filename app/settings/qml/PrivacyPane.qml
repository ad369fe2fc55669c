import QtQuick
import QtQuick.Controls.Basic
import Velmar.Design as Design
import Velmar.Design.Native
import Velmar.Settings.Native

// What the application keeps and where, and the controls over the user's data. Everything it
// shows lives in the settings, the stores and the account; it owns only its three flags.
Column {
    id: root
    objectName: "privacyPane"
    required property var controller

    // The clear-history alert, the account-deletion confirmation and the data-details popover.
    property bool clearHistory: false
    property bool confirmDelete: false
    property bool info: false

    width: parent ? parent.width : implicitWidth
    spacing: 24

    PrivacyPaneModel {
        id: paneModel
        controller: root.controller
    }

    // 1. The intro line.
    Item {
        width: root.width
        height: Math.max(intro.implicitHeight, infoButton.height)

        Design.DesignSymbol {
            id: lock
            objectName: "introSymbol"
            name: "lock.shield"
            pointSize: 16
            color: Design.Palette.accent
        }
        Text {
            id: intro
            objectName: "introText"
            x: lock.width + 10
            width: infoButton.x - 10 - x
            text: paneModel.introText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Design.Palette.muted
        }
        Item {
            id: infoButton
            objectName: "infoButton"
            x: parent.width - width
            width: 16
            height: 16
            Accessible.role: Accessible.Button
            Accessible.name: "Podrobnosti o datech"
            Accessible.onPressAction: root.info = !root.info
            // The keyboard presses it as the mouse does: Tab reaches it, Space or Return presses it.
            activeFocusOnTab: true
            Keys.onPressed: (event) => {
                if (event.isAutoRepeat || (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return
                                           && event.key !== Qt.Key_Enter))
                    return
                event.accepted = true
                root.info = !root.info
            }
            Design.FocusRing {}
            // A plain button: only dimmed while pressed.
            opacity: infoArea.pressed ? 0.7 : 1

            Design.DesignSymbol {
                anchors.fill: parent
                name: "info.circle"
                pointSize: 16
                color: Design.Palette.muted
            }
            MouseArea {
                id: infoArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: root.info = !root.info
            }
            HandCursor { hovering: infoArea.containsMouse }

            // Below the button, its arrow at the button's bottom edge, kept inside the window.
            Popup {
                id: popover
                objectName: "infoPopover"
                readonly property real arrow: 8
                readonly property real inset: 8
                property real arrowX: width / 2
                y: infoButton.height
                width: 320 + leftPadding + rightPadding
                topPadding: arrow + 16
                leftPadding: 16
                rightPadding: 16
                bottomPadding: 16
                visible: root.info
                // Escape reaches a popup that has the focus.
                focus: true
                // A press on the button itself is its own toggle, not a dismissal.
                closePolicy: Popup.CloseOnPressOutsideParent | Popup.CloseOnEscape
                onAboutToShow: {
                    const centre = infoButton.mapToItem(null, infoButton.width / 2, 0).x;
                    const windowWidth = infoButton.Window.width;
                    const left = Math.max(inset, Math.min(centre - width / 2, windowWidth - inset - width));
                    x = left - (centre - infoButton.width / 2);
                    arrowX = centre - left;
                }
                onClosed: root.info = false

                // Light whatever the system's appearance.
                background: Item {
                    Rectangle {
                        x: popover.arrowX - width / 2
                        y: popover.arrow - height / 2
                        width: popover.arrow * Math.SQRT2
                        height: width
                        rotation: 45
                        color: "white"
                        border.width: 1
                        border.color: Design.Palette.border
                    }
                    Rectangle {
                        y: popover.arrow
                        width: parent.width
                        height: parent.height - popover.arrow
                        color: "white"
                        radius: 10
                        border.width: 1
                        border.color: Design.Palette.border
                    }
                    // The body's edge does not cross the arrow's foot.
                    Rectangle {
                        x: popover.arrowX - popover.arrow + 1
                        y: popover.arrow
                        width: 2 * popover.arrow - 2
                        height: 2
                        color: "white"
                    }
                }
                contentItem: Text {
                    objectName: "infoText"
                    width: 320
                    text: "Audio jde přímo službě pro přepis a nikde se neukládá. Poslední diktát zůstává jen v paměti do dalšího diktátu nebo ukončení aplikace. Historie se ukládá na počítači a po přihlášení synchronizuje s účtem. Okolí kurzoru se při zapnutí posílá jen s daným diktátem. Statistiky jsou denní součty bez textu."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: Design.Palette.ink
                }
            }
        }
    }

    // 2. What stays on this computer.
    SettingsGroup {
        title: "Na tomto počítači"
        SettingsRow {
            objectName: "historyRow"
            symbol: "clock.arrow.circlepath"
            title: "Historie diktování"
            subtitle: paneModel.historySubtitle
            divider: true
            Row {
                objectName: "historyOn"
                spacing: 4
                Design.DesignSymbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "checkmark.circle.fill"
                    pointSize: 13
                    color: Design.Palette.accent
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Zapnuto"
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: Design.Palette.accent
                }
            }
        }
        SettingsRow {
            objectName: "learnedRow"
            symbol: "graduationcap"
            title: "Naučené opravy"
            subtitle: paneModel.learnedSubtitle
            divider: false
            Row {
                spacing: 10
                Design.TavrinButton {
                    objectName: "forgetLearned"
                    text: "Zapomenout naučené"
                    enabled: paneModel.canForgetLearned
                    onClicked: paneModel.forgetLearned()
                }
            }
        }
    }

    // 3. The text around the cursor.
    SettingsGroup {
        title: "Pomoc při rozpoznávání"
        SettingsRow {
            objectName: "contextRow"
            symbol: "text.cursor"
            title: "Použít okolí kurzoru pro přesnější přepis"
            subtitle: "Až 400 znaků kolem kurzoru, jen během diktátu."
            divider: true
            RowToggle {
                objectName: "contextToggle"
                label: "Použít okolí kurzoru pro přesnější přepis"
                checked: paneModel.contextEnabled
                onToggled: (on) => paneModel.contextEnabled = on
            }
        }
    }

    // 4. The weekly AI summary of a signed-in account.
    SettingsGroup {
        objectName: "summaryGroup"
        title: "Souhrn týdne"
        visible: paneModel.signedIn
        // Each appearance asks for the scope until it is loaded; once per appearance, however the
        // creation orders the first visibility change and the completion.
        property bool onScreen: false
        function follow() {
            if (visible === onScreen) return;
            onScreen = visible;
            if (visible) paneModel.summaryAppeared();
        }
        onVisibleChanged: follow()
        Component.onCompleted: follow()
        SettingsRow {
            objectName: "summaryRow"
            symbol: "sparkles"
            title: "Souhrn týdne od AI"
            subtitle: "Texty týdne se pošlou AI, která na účtenku napíše tři body. Vypnutím se uložené souhrny smažou."
            divider: false
            RowToggle {
                objectName: "summaryToggle"
                label: "Souhrn týdne od AI"
                checked: paneModel.summaryOn
                enabled: paneModel.summaryEnabled
                onToggled: (on) => paneModel.setSummary(on)
            }
        }
    }

    // 5. Removing the data.
    SettingsGroup {
        title: "Smazání místních dat"
        SettingsRow {
            objectName: "clearHistoryRow"
            symbol: "trash"
            title: "Vymazat historii"
            subtitle: paneModel.clearHistorySubtitle
            divider: true
            Design.TavrinButton {
                objectName: "clearHistoryButton"
                text: "Vymazat…"
                onClicked: root.clearHistory = true
            }
        }
        SettingsRow {
            objectName: "deleteAccountRow"
            symbol: "person.crop.circle.badge.xmark"
            title: "Smazat účet"
            subtitle: paneModel.deleteSubtitle
            divider: false
            Design.TavrinButton {
                objectName: "deleteAccountButton"
                text: "Smazat…"
                enabled: paneModel.deleteEnabled
                onClicked: root.confirmDelete = true
            }
        }
    }

    PrivacyConfirmation {
        objectName: "clearHistoryAlert"
        title: "Vymazat historii diktátů?"
        message: "Uložené přepisy budou z tohoto počítače odstraněny."
        destructiveText: "Vymazat"
        visible: root.clearHistory
        onConfirmed: paneModel.clearHistory()
        onDismissed: root.clearHistory = false
    }
    PrivacyConfirmation {
        objectName: "deleteAccountConfirmation"
        title: paneModel.deleteTitle
        message: "Nelze vzít zpět."
        destructiveText: "Smazat účet a data v cloudu"
        visible: root.confirmDelete
        onConfirmed: paneModel.deleteAccount()
        onDismissed: root.confirmDelete = false
    }
}
