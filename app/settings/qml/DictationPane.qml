import QtQuick
import QtQuick.Controls.Basic
import Velmar.Design as Design
import Velmar.Settings.Native

// How a dictation is started and heard: the permission card, the hotkey, hands-free, login,
// sounds, the microphone and the overlay's position. Every showing asks for a fresh device list.
Column {
    id: root
    objectName: "dictationPane"
    required property var controller

    width: parent ? parent.width : implicitWidth
    spacing: 24

    readonly property color labelColor: Qt.rgba(0, 0, 0, 0.85)

    DictationPaneModel {
        id: pane
        objectName: "dictationPaneModel"
        controller: root.controller
    }

    Component.onCompleted: if (visible) pane.appear()
    onVisibleChanged: visible ? pane.appear() : pane.disappear()

    PermissionStatusBar {
        objectName: "permissionStatusBar"
        width: root.width
        controller: root.controller
        hotkeyTitle: pane.hotkeyTitle
    }

    SettingsGroup {
        objectName: "controlsGroup"
        title: "Ovládání"

        Item {
            objectName: "hotkeyBlock"
            width: parent.width
            implicitHeight: hotkeyColumn.implicitHeight + 36

            Column {
                id: hotkeyColumn
                x: 18
                y: 18
                width: parent.width - 36
                spacing: 12

                Text {
                    text: "Klávesa pro diktování"
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    color: root.labelColor
                }

                HotkeyTiles {
                    objectName: "hotkeyTiles"
                    width: parent.width
                    choice: pane.hotkey
                    onChosen: (choice) => pane.hotkey = choice
                }
            }
        }

        Rectangle {
            x: 18
            width: parent.width - 18
            height: 1
            color: Design.Palette.border
        }

        SettingsRow {
            objectName: "handsFreeRow"
            symbol: "hand.tap"
            title: "Dvojité klepnutí pro diktování bez držení"
            subtitle: "Klepněte dvakrát, mluvte volně; další klepnutí nebo Esc diktování ukončí."
            divider: true

            RowToggle {
                objectName: "handsFreeToggle"
                label: "Dvojité klepnutí pro diktování bez držení"
                checked: pane.settings ? pane.settings.handsFreeEnabled : false
                onToggled: (on) => pane.settings.handsFreeEnabled = on
            }
        }

        SettingsRow {
            objectName: "loginRow"
            symbol: "power"
            title: "Spouštět Velmar po přihlášení"
            subtitle: pane.loginItemError
            divider: false

            RowToggle {
                objectName: "loginToggle"
                label: "Spouštět Velmar po přihlášení"
                checked: pane.settings ? pane.settings.launchAtLogin : false
                onToggled: (on) => pane.settings.launchAtLogin = on
            }
        }
    }

    SettingsGroup {
        objectName: "soundGroup"
        title: "Zvuk a indikátor"

        Repeater {
            model: [
                { key: "soundFeedback", symbol: "speaker.wave.2", title: "Zvuková odezva",
                  subtitle: "Krátký tón při zahájení a po ukončení diktování." },
                { key: "duckingEnabled", symbol: "speaker.slash", title: "Pozastavit hudbu při diktování",
                  subtitle: "Spotify, Rhythmbox a další přehrávače se při stisku klávesy pozastaví a po puštění pokračují. Vypnuto, dokud si to nezapnete." },
                { key: "typingNudgeEnabled", symbol: "keyboard", title: "Připomínat diktování po psaní",
                  subtitle: pane.typingNudgeSubtitle },
                { key: "mirrorMeetingReminder", symbol: "video", title: "Nabídnout zrcátko před hovorem",
                  subtitle: pane.mirrorReminderSubtitle }
            ]
            delegate: SettingsRow {
                id: switchRow
                required property var modelData
                objectName: modelData.key + "Row"
                symbol: modelData.symbol
                title: modelData.title
                subtitle: modelData.subtitle
                divider: true

                RowToggle {
                    objectName: switchRow.modelData.key + "Toggle"
                    label: switchRow.modelData.title
                    checked: pane.settings ? pane.settings[switchRow.modelData.key] : false
                    onToggled: (on) => pane.settings[switchRow.modelData.key] = on
                }
            }
        }

        SettingsRow {
            objectName: "microphoneRow"
            symbol: "mic"
            title: "Mikrofon"
            subtitle: pane.microphoneWarning
            divider: true

            Row {
                spacing: 8

                ComboBox {
                    Design.FocusRing {}
                    id: picker
                    objectName: "microphonePicker"
                    anchors.verticalCenter: parent.verticalCenter
                    // As wide as the widest name, at most 260; the text carries the paddings
                    // around itself and the arrow.
                    width: Math.min(widestTitle + pickerText.leftPadding + pickerText.rightPadding, 260)
                    leftPadding: 0
                    rightPadding: 0
                    model: pane.microphoneEntries
                    textRole: "title"
                    valueRole: "uid"
                    currentIndex: pane.microphoneIndex
                    font.pixelSize: 13
                    readonly property real widestTitle: {
                        let widest = 0
                        for (const entry of pane.microphoneEntries)
                            widest = Math.max(widest, Math.ceil(titleMetrics.advanceWidth(entry.title)))
                        return widest
                    }
                    FontMetrics {
                        id: titleMetrics
                        font: picker.font
                    }
                    // The shown choice draws in the palette's ink, as every text of the window.
                    palette.text: Design.Palette.ink
                    palette.buttonText: Design.Palette.ink
                    Accessible.name: "Mikrofon"
                    // Device names are data: never read as rich text.
                    delegate: ItemDelegate {
                        id: entry
                        required property var modelData
                        required property int index
                        objectName: "microphoneEntry"
                        width: ListView.view ? ListView.view.width : implicitWidth
                        highlighted: picker.highlightedIndex === index
                        font: picker.font
                        contentItem: Text {
                            objectName: "microphoneEntryText"
                            text: entry.modelData.title
                            textFormat: Text.PlainText
                            font: entry.font
                            color: Design.Palette.ink
                            elide: Text.ElideRight
                            verticalAlignment: Text.AlignVCenter
                        }
                    }
                    // A long device name ends in "…" before the arrow instead of running under it.
                    contentItem: Text {
                        id: pickerText
                        objectName: "microphonePickerText"
                        leftPadding: 10
                        rightPadding: picker.indicator.width + 9 + 6
                        text: picker.displayText
                        textFormat: Text.PlainText
                        font: picker.font
                        color: Design.Palette.ink
                        elide: Text.ElideRight
                        verticalAlignment: Text.AlignVCenter
                    }
                    // A drawn mark of our own: the style's image indicator leaves its texture behind
                    // in the pixmap cache when the view goes.
                    indicator: Text {
                        objectName: "microphonePickerIndicator"
                        x: picker.width - width - 9
                        anchors.verticalCenter: parent.verticalCenter
                        text: "⌄"
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: Design.Palette.muted
                    }
                    background: Rectangle {
                        implicitHeight: 28
                        radius: 6
                        color: picker.down ? Design.Palette.mist : "white"
                        border.width: 1
                        border.color: Design.Palette.border
                    }
                    onActivated: (index) => {
                        pane.inputDeviceUID = pane.microphoneEntries[index].uid
                        // The pick must not end the binding to the stored choice.
                        currentIndex = Qt.binding(() => pane.microphoneIndex)
                    }
                }

                Design.TavrinButton {
                    objectName: "refreshButton"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: pane.showsRefresh
                    primary: false
                    text: "Obnovit"
                    onClicked: pane.refreshInputDevices()
                }
            }
        }

        Column {
            objectName: "deviceNotice"
            width: parent.width
            visible: pane.hasInputNotice

            Item {
                width: parent.width
                implicitHeight: Math.max(noticeText.implicitHeight, suggestion.visible ? suggestion.implicitHeight : 0) + 24

                Item {
                    x: 18
                    width: 24
                    height: parent.height

                    Design.DesignSymbol {
                        objectName: "deviceNoticeSymbol"
                        anchors.centerIn: parent
                        name: "exclamationmark.triangle"
                        pointSize: 15
                        color: "#ff9500"
                    }
                }

                Text {
                    id: noticeText
                    objectName: "deviceNoticeText"
                    x: 18 + 24 + 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - x - 18 - (suggestion.visible ? suggestion.width + 12 : 0)
                    text: pane.inputNotice
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: Design.Palette.muted
                }

                Design.TavrinButton {
                    id: suggestion
                    objectName: "suggestionButton"
                    anchors.right: parent.right
                    anchors.rightMargin: 18
                    anchors.verticalCenter: parent.verticalCenter
                    visible: pane.suggestionTitle !== ""
                    primary: true
                    text: pane.suggestionTitle
                    onClicked: pane.acceptSuggestedInput()
                }
            }

            Rectangle {
                x: 56
                width: parent.width - 56
                height: 1
                color: Design.Palette.border
            }
        }

        Item {
            objectName: "placementBlock"
            width: parent.width
            implicitHeight: placementColumn.implicitHeight + 36

            Column {
                id: placementColumn
                x: 18
                y: 18
                width: parent.width - 36
                spacing: 12

                Row {
                    spacing: 14

                    Item {
                        width: 24
                        height: placementTitle.height

                        Design.DesignSymbol {
                            anchors.centerIn: parent
                            name: "rectangle.bottomthird.inset.filled"
                            pointSize: 15
                            color: root.labelColor
                        }
                    }

                    Text {
                        id: placementTitle
                        text: "Umístění indikátoru"
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        color: root.labelColor
                    }
                }

                PlacementPicker {
                    objectName: "placementPicker"
                    x: 38
                    placement: pane.overlayPlacement
                    onChosen: (placement) => pane.overlayPlacement = placement
                }
            }
        }
    }
}
