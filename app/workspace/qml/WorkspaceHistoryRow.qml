import QtQuick
import Velmar.Design.Native
import QtQuick.Controls.Basic
import Velmar.Design as Design

// One dictation of the history: time, text or editor, detail line, learned chips and actions.
// All state and actions live in `row` (a history row model).
Item {
    id: root
    objectName: "historyRow"
    required property var row
    property bool reduceMotion: DesignSettings.reduceMotion

    implicitHeight: layout.implicitHeight + 42
    implicitWidth: 640

    Behavior on implicitHeight {
        enabled: !root.reduceMotion
        NumberAnimation { duration: root.row.editing ? 180 : 200; easing.type: Easing.InOutQuad }
    }

    Component.onDestruction: root.row.leftScreen()

    Row {
        id: layout
        x: 21
        y: 21
        width: root.width - 42
        spacing: 18

        Text {
            objectName: "time"
            width: 42
            topPadding: 3
            text: root.row.time
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Design.Palette.muted
        }

        Column {
            id: content
            width: layout.width - 42 - 18 * (root.row.editing ? 3 : 4) - 25 * (root.row.editing ? 1 : 2) - 20
            spacing: 9

            TextEdit {
                objectName: "entryText"
                visible: !root.row.editing
                width: parent.width
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                text: root.row.text
                font.pixelSize: 14
                color: Design.Palette.ink
                // At most three lines while collapsed.
                height: root.row.expanded ? implicitHeight : Math.min(implicitHeight, 3 * 19 + 1)
                clip: true
            }

            Column {
                objectName: "editorBlock"
                visible: root.row.editing
                width: parent.width
                spacing: 10

                Rectangle {
                    width: parent.width
                    height: Math.max(72, Math.min(260, editor.implicitHeight + 16))
                    radius: 10
                    color: Design.Palette.surface
                    border.width: 1
                    border.color: root.row.editorFocused ? Design.Palette.accent : Design.Palette.border

                    TextEdit {
                        id: editor
                        objectName: "editor"
                        anchors.fill: parent
                        anchors.margins: 8
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        font.pixelSize: 14
                        color: Design.Palette.ink
                        text: root.row.draft
                        onTextChanged: if (text !== root.row.draft) root.row.draft = text
                        focus: root.row.editorFocused
                        onActiveFocusChanged: root.row.editorFocused = activeFocus
                        Keys.onPressed: (event) => {
                            if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                                    && (event.modifiers & Qt.ControlModifier) && root.row.canSave) {
                                root.row.saveEdit()
                                event.accepted = true
                            } else if (event.key === Qt.Key_Escape) {
                                root.row.cancelEdit()
                                event.accepted = true
                            }
                        }
                    }
                }

                Row {
                    id: editorButtons
                    width: parent.width
                    spacing: 10
                    Repeater {
                        model: [
                            { name: "saveButton", label: "Uložit a naučit", primary: true },
                            { name: "cancelButton", label: "Zrušit", primary: false }
                        ]
                        delegate: Rectangle {
                            required property var modelData
                            objectName: modelData.name
                            readonly property bool active: !modelData.primary || root.row.canSave
                            enabled: active
                            opacity: active ? 1 : 0.45
                            width: buttonLabel.implicitWidth + 28
                            height: 32
                            radius: 9
                            color: modelData.primary ? Design.Palette.forest : (buttonArea.containsMouse ? Design.Palette.mist : Design.Palette.surface)
                            border.width: modelData.primary ? 0 : 1
                            border.color: Design.Palette.border
                            Text {
                                id: buttonLabel
                                anchors.centerIn: parent
                                text: modelData.label
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                                color: modelData.primary ? "white" : Design.Palette.ink
                            }
                            MouseArea {
                                id: buttonArea
                                anchors.fill: parent
                                hoverEnabled: true
                                cursorShape: Qt.PointingHandCursor
                                onClicked: modelData.primary ? root.row.saveEdit() : root.row.cancelEdit()
                            }
                        }
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        // What the two buttons leave of the line.
                        width: Math.max(0, editorButtons.width - x)
                        wrapMode: Text.Wrap
                        text: "Velmar se z opravy naučí názvy, výplňová slova a formát čísel – stejně jako v kartě po diktátu."
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: Design.Palette.muted
                    }
                }
            }

            Row {
                objectName: "detailLine"
                spacing: 12

                Text {
                    objectName: "expandButton"
                    visible: root.row.showsExpandButton
                    text: root.row.expanded ? "Zobrazit méně" : "Zobrazit více"
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: Design.Palette.forest
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: root.row.toggleExpanded()
                    }
                }
                Row {
                    objectName: "applicationLabel"
                    visible: root.row.hasApplication
                    spacing: 5
                    Accessible.name: "Aplikace: " + root.row.applicationName
                    HistorySymbol { name: "app"; pointSize: 12; color: Design.Palette.muted; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        text: root.row.applicationName
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: Design.Palette.muted
                    }
                }
                Row {
                    objectName: "failureMark"
                    visible: root.row.showsFailureMark
                    spacing: 4
                    HistorySymbol { name: "exclamationmark.circle"; pointSize: 11; color: "#ff9500"; anchors.verticalCenter: parent.verticalCenter }
                    Text { text: "Text nebyl vložen"; textFormat: Text.PlainText; font.pixelSize: 11; color: "#ff9500" }
                }
                Row {
                    objectName: "savedMark"
                    visible: root.row.showsSavedMark
                    spacing: 4
                    HistorySymbol { name: "checkmark"; pointSize: 11; color: Design.Palette.accent; anchors.verticalCenter: parent.verticalCenter }
                    Text { text: "Uloženo"; textFormat: Text.PlainText; font.pixelSize: 11; color: Design.Palette.accent }
                }
            }

            Row {
                objectName: "learnedLine"
                visible: root.row.learnedTitles.length > 0
                spacing: 8
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "NAUČENO"
                    textFormat: Text.PlainText
                    font.pixelSize: 10  // pixel sizes are whole: 9.5 rounded
                    font.weight: Font.DemiBold
                    font.letterSpacing: 1.4
                    color: Design.Palette.muted
                }
                Repeater {
                    objectName: "learnedChips"
                    model: root.row.learnedTitles
                    delegate: Rectangle {
                        required property string modelData
                        required property int index
                        objectName: "learnedChip" + index
                        width: chipRow.implicitWidth + 18
                        height: chipRow.implicitHeight + 10
                        radius: height / 2
                        color: Design.Palette.mist
                        border.width: 1
                        border.color: Design.Palette.border
                        Row {
                            id: chipRow
                            anchors.centerIn: parent
                            spacing: 6
                            Text { text: modelData; textFormat: Text.PlainText; font.pixelSize: 11; color: Design.Palette.ink }
                            HistorySymbol {
                                objectName: "forgetButton" + index
                                name: "xmark"
                                pointSize: 8
                                color: Design.Palette.ink
                                anchors.verticalCenter: parent.verticalCenter
                                Accessible.name: "Zapomenout"
                                MouseArea {
                                    anchors.fill: parent
                                    anchors.margins: -4
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: root.row.forget(index)
                                }
                            }
                        }
                    }
                }
            }
        }

        Item {
            objectName: "editButton"
            visible: !root.row.editing
            width: 25
            height: 25
            Accessible.name: "Opravit text"
            HistorySymbol { anchors.centerIn: parent; name: "pencil"; pointSize: 14; color: Design.Palette.muted }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: root.row.startEditing()
                ToolTip.visible: containsMouse
                ToolTip.text: "Opravit text – Velmar se z opravy naučí"
                hoverEnabled: true
            }
        }

        Item {
            objectName: "copyButton"
            width: 25
            height: 25
            Accessible.name: root.row.copied ? "Zkopírováno" : "Kopírovat text"
            HistorySymbol {
                anchors.centerIn: parent
                name: root.row.copied ? "checkmark" : "square.on.square"
                pointSize: 14
                color: root.row.copied ? Design.Palette.forest : Design.Palette.muted
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: root.row.copyText()
            }
        }

        Item {
            objectName: "actionsMenuButton"
            width: 20
            height: 25
            Accessible.name: "Další akce diktátu"
            HistorySymbol { anchors.centerIn: parent; name: "ellipsis"; pointSize: 14; color: Design.Palette.muted }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: actionsMenu.popup()
            }
            Menu {
                id: actionsMenu
                MenuItem {
                    text: "Opravit text"
                    enabled: !root.row.editing
                    onTriggered: root.row.startEditing()
                }
                MenuItem {
                    text: "Smazat diktát"
                    onTriggered: root.row.remove()
                }
            }
        }
    }
}
