import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmar.Design as Design
import Velmar.Design.Native
import Velmar.Settings.Native

// The hidden developer pane: the connections, every hotkey choice with the hotkey's state, and
// the local diagnostics. Every control writes the settings model through the pane's model.
Item {
    id: root
    objectName: "developerPane"
    required property var controller

    readonly property color warning: "#ff9500"

    implicitWidth: 680
    implicitHeight: stack.implicitHeight

    DeveloperPaneModel {
        id: paneModel
        controller: root.controller
    }

    Column {
        id: stack
        width: root.width
        spacing: 22

        Text {
            objectName: "developerCaption"
            width: parent.width
            text: paneModel.caption
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 12
            color: Design.Palette.muted
        }

        SettingsView {
            objectName: "transcriptionConnection"
            width: parent.width
            section: "advanced"
            controller: root.controller
        }

        Design.TavrinCard {
            objectName: "aiConnectionCard"
            width: parent.width
            tint: "white"

            SettingsView {
                width: parent.width
                section: "aiConnection"
                controller: root.controller
            }
        }

        Design.TavrinCard {
            objectName: "hotkeyCard"
            width: parent.width
            tint: "white"

            Column {
                width: parent.width
                spacing: 11

                Text {
                    objectName: "hotkeyHeading"
                    text: "Klávesa a oprávnění"
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: Design.Palette.ink
                }

                Row {
                    objectName: "hotkeyPicker"
                    spacing: 10

                    Text {
                        objectName: "hotkeyPickerTitle"
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Klávesa (všechny volby)"
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: Design.Palette.ink
                    }

                    ComboBox {
                        Design.FocusRing {}
                        id: picker
                        objectName: "hotkeyChoice"
                        anchors.verticalCenter: parent.verticalCenter
                        implicitWidth: 200
                        implicitHeight: 26
                        model: paneModel.hotkeyOptions
                        textRole: "title"
                        valueRole: "choice"
                        currentIndex: paneModel.hotkeyIndex
                        font.pixelSize: 13
                        Accessible.name: "Klávesa (všechny volby)"
                        onActivated: (index) => paneModel.hotkey = paneModel.hotkeyOptions[index].choice

                        background: Rectangle {
                            radius: 6
                            color: picker.pressed ? Design.Palette.mist : "white"
                            border.width: 1
                            border.color: Design.Palette.border
                        }
                        contentItem: Text {
                            objectName: "hotkeyChoiceValue"
                            leftPadding: 10
                            rightPadding: picker.indicator.width + 6
                            verticalAlignment: Text.AlignVCenter
                            text: picker.displayText
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font: picker.font
                            color: Design.Palette.ink
                        }
                        indicator: Text {
                            x: picker.width - width - 9
                            anchors.verticalCenter: parent.verticalCenter
                            text: "⌄"
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            color: Design.Palette.muted
                        }
                        popup: Popup {
                            objectName: "hotkeyChoicePopup"
                            y: picker.height + 2
                            width: picker.width
                            implicitHeight: contentItem.implicitHeight + 2 * padding
                            padding: 4
                            contentItem: ListView {
                                clip: true
                                implicitHeight: contentHeight
                                model: picker.popup.visible ? picker.delegateModel : null
                                currentIndex: picker.highlightedIndex
                                boundsBehavior: Flickable.StopAtBounds
                            }
                            background: Rectangle {
                                radius: 6
                                color: "white"
                                border.width: 1
                                border.color: Design.Palette.border
                            }
                        }
                        delegate: ItemDelegate {
                            objectName: "hotkeyOption_" + modelData.choice
                            width: picker.width - 8
                            height: 26
                            highlighted: picker.highlightedIndex === index
                            Accessible.name: modelData.title
                            Accessible.role: Accessible.MenuItem
                            Accessible.selected: picker.currentIndex === index
                            contentItem: Text {
                                leftPadding: 4
                                verticalAlignment: Text.AlignVCenter
                                text: modelData.title
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                font.weight: picker.currentIndex === index ? Font.DemiBold : Font.Normal
                                color: Design.Palette.ink
                            }
                            background: Rectangle {
                                color: parent.highlighted ? Design.Palette.mint : "transparent"
                                radius: 4
                            }
                        }

                        HandCursor { hovering: picker.hovered }
                    }
                }

                RowLayout {
                    objectName: "hotkeyStatusRow"
                    width: parent.width
                    spacing: 8

                    Rectangle {
                        objectName: "hotkeyStatusDot"
                        Layout.preferredWidth: 7
                        Layout.preferredHeight: 7
                        radius: 3.5
                        color: paneModel.hotkeyActive ? Design.Palette.accent : root.warning
                    }
                    Text {
                        objectName: "hotkeyStatusText"
                        text: paneModel.statusText
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        color: Design.Palette.ink
                    }
                    Item { Layout.fillWidth: true }
                    Design.TavrinButton {
                        objectName: "refreshPermissionsButton"
                        text: "Obnovit oprávnění"
                        onClicked: paneModel.refreshPermissions()
                    }
                    Design.TavrinButton {
                        objectName: "relaunchButton"
                        text: "Restartovat Velmar"
                        onClicked: paneModel.relaunch()
                    }
                }

                Column {
                    objectName: "identifierLine"
                    width: parent.width
                    spacing: 2
                    Text {
                        objectName: "identifierLead"
                        width: parent.width
                        text: paneModel.identifierLead
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 10
                        color: Design.Palette.muted
                    }
                    // The command on one line of its own, to be selected and copied whole.
                    TextEdit {
                        objectName: "identifierCommand"
                        readOnly: true
                        selectByMouse: true
                        textFormat: TextEdit.PlainText
                        text: paneModel.identifierCommand
                        wrapMode: TextEdit.NoWrap
                        font.pixelSize: 10
                        font.family: "monospace"
                        color: Design.Palette.ink
                        selectionColor: Design.Palette.mint
                        selectedTextColor: Design.Palette.ink
                    }
                }
            }
        }

        Design.TavrinCard {
            objectName: "diagnosticsCard"
            width: parent.width
            tint: "white"

            Column {
                width: parent.width
                spacing: 11

                Text {
                    objectName: "diagnosticsHeading"
                    text: "Diagnostika"
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: Design.Palette.ink
                }

                DiagnosticsToggle {
                    objectName: "metricsToggle"
                    width: parent.width
                    text: "Místní měření latence bez textu"
                    checked: paneModel.metricsEnabled
                    onToggled: paneModel.metricsEnabled = checked
                }
                DiagnosticsToggle {
                    objectName: "transcriptDiagnosticsToggle"
                    width: parent.width
                    text: "Dočasně porovnat surový přepis, lokální úpravy a finální text (jen v paměti)"
                    checked: paneModel.transcriptDiagnosticsEnabled
                    onToggled: paneModel.transcriptDiagnosticsEnabled = checked
                }
                DiagnosticsToggle {
                    objectName: "frequencyToggle"
                    width: parent.width
                    text: "Zvyšovat prioritu často použitých termínů"
                    checked: paneModel.frequencyEnabled
                    onToggled: paneModel.frequencyEnabled = checked
                }

                Row {
                    spacing: 10
                    Design.TavrinButton {
                        objectName: "latencyDiagnosticsButton"
                        text: "Otevřít diagnostiku latence"
                        onClicked: paneModel.openLatencyDiagnostics()
                    }
                    Design.TavrinButton {
                        objectName: "historyButton"
                        text: "Otevřít historii diktátů"
                        onClicked: paneModel.openHistory()
                    }
                }
            }
        }
    }

    // A labelled check box, the desktop's plain toggle.
    component DiagnosticsToggle: CheckBox {
        id: toggle
        padding: 0
        spacing: 8
        font.pixelSize: 13
        Accessible.name: text

        indicator: Rectangle {
            objectName: "toggleBox"
            x: toggle.leftPadding
            y: toggle.topPadding + (label.lineHeightOf1 - height) / 2
            width: 14
            height: 14
            radius: 3.5
            color: toggle.checked ? Design.Palette.accent : "white"
            border.width: 1
            border.color: toggle.checked ? Design.Palette.accent : Design.Palette.border

            Design.DesignSymbol {
                anchors.centerIn: parent
                visible: toggle.checked
                name: "checkmark"
                pointSize: 10
                weight: Font.DemiBold
                color: "white"
            }
        }
        contentItem: Text {
            id: label
            readonly property real lineHeightOf1: fontMetrics.height
            leftPadding: toggle.indicator.width + toggle.spacing
            text: toggle.text
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font: toggle.font
            color: Design.Palette.ink
            FontMetrics { id: fontMetrics; font: label.font }
        }

        HandCursor { hovering: toggle.hovered }
    }
}
