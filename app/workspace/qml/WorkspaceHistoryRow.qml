import QtQuick
import QtQuick.Controls.Basic
import Velmar.Design.Native
import Velmar.Design as Design
import Velmar.Workspace.Native

// One dictation of the history: time, text or editor, detail line, learned chips and actions.
// All state and actions live in `row` (a history row model). No background of its own: the day
// section draws the card and the dividers.
Item {
    id: root
    objectName: "historyRow"
    required property var row
    property bool reduceMotion: DesignSettings.reduceMotion
    // Each flag's change animates for its own time; typing and outside changes do not, nor does
    // a view made anew (the list rebuilds) show the row's last change again.
    property int createdSerial: -1
    Component.onCompleted: createdSerial = row.transitionSerial
    readonly property bool animates: !reduceMotion && row.transitionMs > 0 && createdSerial >= 0
                                     && row.transitionSerial !== createdSerial

    // The height the row's content asks for; the row follows it, animated or at once.
    readonly property real contentHeight: layout.implicitHeight + 42
    readonly property bool heightAnimating: heightAnimation.running
    readonly property int heightAnimationMs: heightAnimation.duration
    implicitHeight: contentHeight
    implicitWidth: 640
    clip: true

    Behavior on implicitHeight {
        enabled: root.animates
        NumberAnimation { id: heightAnimation; duration: root.row.transitionMs; easing.type: Easing.InOutQuad }
    }

    // The row's model may already be gone with its entry.
    Component.onDestruction: if (root.row && typeof root.row.leftScreen === "function") root.row.leftScreen()

    function isSaveKey(event) {
        return (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && (event.modifiers & Qt.ControlModifier)
    }

    // Ctrl+Return reaches the editing row from anywhere in the window; with the editor focused,
    // the editor's own keys serve its row first. Escape is the editor's alone, so a window-wide
    // Escape (the settings modal's) keeps working over an open editor.
    Shortcut {
        sequences: ["Ctrl+Return", "Ctrl+Enter"]
        context: Qt.WindowShortcut
        enabled: root.row.editing
        onActivated: if (root.row.canSave) root.row.saveEdit()
    }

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
            // What the time and the buttons leave of the line.
            width: layout.width - 42 - 20 - 25 * (root.row.editing ? 1 : 2) - layout.spacing * (root.row.editing ? 3 : 4)
            spacing: 9

            TextEdit {
                id: entryText
                objectName: "entryText"
                visible: !root.row.editing
                width: parent.width
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                // At most three lines while collapsed, the third ending in "…" when more follows.
                text: root.row.expanded ? root.row.text : collapsed.shown
                font.pixelSize: 14
                color: Design.Palette.ink
                LineLimitedText {
                    id: collapsed
                    text: root.row.text
                    font: entryText.font
                    width: entryText.width
                    maximumLines: 3
                }
                // A guard: the lines are all of one height.
                readonly property int shownLines: root.row.expanded ? lineCount : Math.min(lineCount, 3)
                height: lineCount > 0 ? contentHeight * shownLines / lineCount : contentHeight
                clip: true
                TextLineSpacing { document: entryText.textDocument; spacing: 5 }
            }

            Column {
                objectName: "editorBlock"
                visible: root.row.editing
                width: parent.width
                spacing: 10

                Rectangle {
                    id: editorFrame
                    objectName: "editorFrame"
                    width: parent.width
                    height: Math.max(72, Math.min(260, editor.contentHeight + 16))
                    radius: 10
                    color: Design.Palette.surface

                    ScrollView {
                        id: editorScroll
                        anchors.fill: parent
                        anchors.margins: 8
                        clip: true

                        TextArea {
                            id: editor
                            objectName: "editor"
                            padding: 0
                            background: null
                            wrapMode: TextEdit.Wrap
                            textFormat: TextEdit.PlainText
                            font.pixelSize: 14
                            color: Design.Palette.ink
                            selectByMouse: true
                            text: root.row.draft
                            onTextChanged: if (text !== root.row.draft) root.row.draft = text
                            onActiveFocusChanged: root.row.editorFocused = activeFocus
                            TextLineSpacing { document: editor.textDocument; spacing: 5 }
                            Keys.onShortcutOverride: (event) => { event.accepted = root.isSaveKey(event) }
                            Keys.onPressed: (event) => {
                                if (root.isSaveKey(event)) {
                                    if (root.row.canSave) root.row.saveEdit()
                                    event.accepted = true
                                } else if (event.key === Qt.Key_Escape) {
                                    root.row.cancelEdit()
                                    event.accepted = true
                                }
                            }
                        }
                    }

                    // The border over the editor, inside the edge.
                    Rectangle {
                        objectName: "editorBorder"
                        anchors.fill: parent
                        radius: 10
                        color: "transparent"
                        border.width: 1
                        border.color: root.row.editorFocused ? Design.Palette.accent : Design.Palette.border
                    }
                }

                Row {
                    id: editorButtons
                    width: parent.width
                    spacing: 10

                    Design.TavrinButton {
                        id: saveButton
                        objectName: "saveButton"
                        anchors.verticalCenter: parent.verticalCenter
                        primary: true
                        text: "Uložit a naučit"
                        enabled: root.row.canSave
                        onClicked: root.row.saveEdit()
                    }
                    Design.TavrinButton {
                        id: cancelButton
                        objectName: "cancelButton"
                        anchors.verticalCenter: parent.verticalCenter
                        primary: false
                        text: "Zrušit"
                        onClicked: root.row.cancelEdit()
                    }
                    Text {
                        objectName: "editorHint"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.max(0, editorButtons.width - saveButton.width - cancelButton.width - 2 * editorButtons.spacing)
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

                HistoryPlainButton {
                    objectName: "expandButton"
                    visible: root.row.showsExpandButton
                    anchors.verticalCenter: parent.verticalCenter
                    width: expandLabel.implicitWidth
                    height: expandLabel.implicitHeight
                    accessibleName: expandLabel.text
                    onClicked: root.row.toggleExpanded()
                    Text {
                        id: expandLabel
                        objectName: "expandLabel"
                        text: root.row.expanded ? "Zobrazit méně" : "Zobrazit více"
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: Design.Palette.forest
                    }
                }
                AppIdentityLabel {
                    objectName: "applicationLabel"
                    visible: root.row.hasApplication
                    anchors.verticalCenter: parent.verticalCenter
                    name: root.row.applicationName
                    bundleID: root.row.applicationBundleID
                }
                Row {
                    objectName: "failureMark"
                    visible: root.row.showsFailureMark
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    Accessible.role: Accessible.StaticText
                    Accessible.name: "Text nebyl vložen"
                    Design.DesignSymbol { name: "exclamationmark.circle"; pointSize: 11; color: "#ff9500"; anchors.verticalCenter: parent.verticalCenter }
                    Text { text: "Text nebyl vložen"; textFormat: Text.PlainText; font.pixelSize: 11; color: "#ff9500"; Accessible.ignored: true }
                }
                Row {
                    objectName: "savedMark"
                    visible: root.row.showsSavedMark
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    Accessible.role: Accessible.StaticText
                    Accessible.name: "Uloženo"
                    Design.DesignSymbol { name: "checkmark"; pointSize: 11; color: Design.Palette.accent; anchors.verticalCenter: parent.verticalCenter }
                    Text { text: "Uloženo"; textFormat: Text.PlainText; font.pixelSize: 11; color: Design.Palette.accent; Accessible.ignored: true }
                }
            }

            LearnedRow {
                objectName: "learnedLine"
                visible: root.row.learnedTitles.length > 0
                items: root.row.learnedTitles
                onRemove: (index) => root.row.forget(index)
            }
        }

        HistoryPlainButton {
            objectName: "editButton"
            visible: !root.row.editing
            width: 25
            height: 25
            accessibleName: "Opravit text"
            toolTip: "Opravit text – Velmar se z opravy naučí"
            onClicked: root.row.startEditing()
            Design.DesignSymbol { anchors.centerIn: parent; name: "pencil"; pointSize: 14; color: Design.Palette.muted }
        }

        HistoryPlainButton {
            objectName: "copyButton"
            width: 25
            height: 25
            accessibleName: root.row.copied ? "Zkopírováno" : "Kopírovat text"
            toolTip: accessibleName
            onClicked: root.row.copyText()
            Design.DesignSymbol {
                objectName: "copySymbol"
                anchors.centerIn: parent
                name: root.row.copied ? "checkmark" : "square.on.square"
                pointSize: 14
                color: root.row.copied ? Design.Palette.forest : Design.Palette.muted
                Behavior on color {
                    enabled: root.animates
                    ColorAnimation { duration: root.row.transitionMs; easing.type: Easing.InOutQuad }
                }
            }
        }

        HistoryPlainButton {
            id: menuButton
            objectName: "actionsMenuButton"
            width: 20
            height: 25
            accessibleName: "Další akce diktátu"
            accessibleRole: Accessible.ButtonMenu
            onClicked: actionsMenu.popup(menuButton, 0, menuButton.height)
            Design.DesignSymbol { anchors.centerIn: parent; name: "ellipsis"; pointSize: 14; color: Design.Palette.muted }

            Design.TavrinMenu {
                id: actionsMenu
                objectName: "actionsMenu"
                Design.TavrinMenuItem {
                    objectName: "editMenuItem"
                    text: "Opravit text"
                    enabled: !root.row.editing
                    onTriggered: root.row.startEditing()
                    // A menu item offers no press to assistive technology by itself.
                    Accessible.onPressAction: if (enabled) triggered()
                }
                // No confirmation and no undo, in every state of the row.
                Design.TavrinMenuItem {
                    objectName: "deleteMenuItem"
                    text: "Smazat diktát"
                    onTriggered: root.row.remove()
                    Accessible.onPressAction: triggered()
                }
            }
        }
    }

    // The editor takes the keyboard once it is in place.
    readonly property bool editorWantsFocus: row.editing && row.editorFocused
    onEditorWantsFocusChanged: if (editorWantsFocus && !editor.activeFocus) editor.forceActiveFocus()
}
