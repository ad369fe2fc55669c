import QtQuick
import Velmar.Design as Design
import Velmar.Overlay.Native

// The result card's rows, stacked leading 10 apart: the header with the close button and its
// countdown ring, the text (an editor while it can be corrected), the learned chips when there
// are any, and the copy row. Its parent gives it its width and frames it.
Item {
    id: root
    objectName: "resultCard"

    property QtObject model

    readonly property bool isFinal: model ? model.isFinal : false
    readonly property bool copied: model ? model.copied : false
    readonly property string transcript: model ? model.transcript : ""
    readonly property string editedText: model ? model.editedText : ""
    readonly property var learned: model ? model.learned : []
    readonly property var look: ResultCardRules.look(isFinal, copied, editedText, transcript)
    // The layouts' card width less their side padding.
    implicitWidth: 420 - 2 * 16
    implicitHeight: copyRow.y + copyRow.height

    readonly property real rowSpacing: 10
    // The text row is one of two items, by the flags.
    readonly property Item textRow: look.editor ? editorFrame : readOnlyFrame

    // Ticks the countdown ring, never more often than 30 times a second, and only while it shows.
    OverlayClock {
        id: frameClock
        interval: 34
        running: root.visible && root.look.ring
    }

    // Laid out by bindings rather than a positioner, so a measuring instance outside any window
    // has its height at once.
    Item {
        id: rows
        width: root.width
        height: root.implicitHeight

        Item {
            id: header
            objectName: "resultHeader"
            width: rows.width
            height: Math.max(hint.implicitHeight, closeButton.height)

            Text {
                id: hint
                objectName: "resultHint"
                anchors.verticalCenter: parent.verticalCenter
                // The close button, 10 on each side of the spacer of at least 8.
                width: Math.min(implicitWidth, Math.max(0, header.width - closeButton.width - 28))
                text: root.look.hint
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                font.pixelSize: 11
                color: OverlayColors.mutedText
            }

            PlainButton {
                id: closeButton
                objectName: "resultCloseButton"
                width: 22
                height: 22
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                circular: true
                accessibleName: root.look.closeName
                onClicked: {
                    if (!root.model) return
                    if (root.look.closeCloses) root.model.close()
                    else root.model.cancel()
                }

                // The line is centred on the 22-pt circle, so it stands out by half its width.
                RingArc {
                    x: -0.75
                    y: -0.75
                    width: 23.5
                    height: 23.5
                    color: OverlayColors.ringTrack
                    lineWidth: 1.5
                    degrees: 360
                }

                RingArc {
                    id: ring
                    objectName: "resultCountdownRing"
                    x: -0.75
                    y: -0.75
                    width: 23.5
                    height: 23.5
                    visible: root.look.ring
                    color: OverlayColors.countdownRing
                    lineWidth: 1.5
                    roundCaps: true
                    degrees: visible && root.model
                        ? ResultCardRules.countdownDegrees(root.model.countdownStart, root.model.countdownPaused, frameClock.now) : 0
                }

                Design.DesignSymbol {
                    color: "white"
                    x: (22 - width) / 2
                    y: (22 - height) / 2
                    name: "xmark"
                    pointSize: 9
                    weight: Font.DemiBold
                }
            }
        }

        // The text while it can be corrected: grows with its lines, then scrolls inside.
        Flickable {
            id: editorFrame
            objectName: "resultEditorFrame"
            visible: root.look.editor
            y: header.height + root.rowSpacing
            width: rows.width
            height: ResultCardRules.editorHeight(editor.implicitHeight)
            contentWidth: width
            contentHeight: editor.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height

            TextEdit {
                id: editor
                objectName: "resultEditor"
                width: editorFrame.width
                text: root.editedText
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                selectByMouse: true
                font.pointSize: OverlayDrawing.pointsForPixels(13.5)
                color: OverlayColors.resultText
                selectionColor: OverlayColors.resultSelection
                selectedTextColor: color
                onTextChanged: if (root.model) root.model.editFromView(text)
                onCursorRectangleChanged: {
                    if (cursorRectangle.y < editorFrame.contentY)
                        editorFrame.contentY = cursorRectangle.y
                    else if (cursorRectangle.y + cursorRectangle.height > editorFrame.contentY + editorFrame.height)
                        editorFrame.contentY = cursorRectangle.y + cursorRectangle.height - editorFrame.height
                }
            }
        }

        // The text once it cannot be corrected: selectable, at most ten lines.
        Item {
            id: readOnlyFrame
            objectName: "resultTextFrame"
            visible: !root.look.editor
            y: header.height + root.rowSpacing
            width: rows.width
            height: ResultCardRules.readOnlyHeight(readOnlyText.contentHeight, readOnlyText.lineCount)
            clip: true

            TextEdit {
                id: readOnlyText
                objectName: "transcriptText"
                width: readOnlyFrame.width
                text: ResultCardRules.shownText(root.editedText, root.transcript)
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                readOnly: true
                selectByMouse: true
                font.pointSize: OverlayDrawing.pointsForPixels(13.5)
                color: OverlayColors.resultText
                selectionColor: OverlayColors.resultSelection
                selectedTextColor: color
            }
        }

        LearnedChips {
            id: chips
            objectName: "resultLearnedChips"
            visible: root.learned.length > 0
            y: root.textRow.y + root.textRow.height + root.rowSpacing
            width: rows.width
            height: implicitHeight
            items: root.learned
            onRemove: (index) => { if (root.model) root.model.unlearn(index) }
        }

        Item {
            id: copyRow
            objectName: "resultCopyRow"
            // Absent chips keep no room.
            y: chips.visible ? chips.y + chips.height + root.rowSpacing : root.textRow.y + root.textRow.height + root.rowSpacing
            width: rows.width
            height: Math.max(correctionsHint.visible ? correctionsHint.implicitHeight : 0, copyButton.height)

            Text {
                id: correctionsHint
                objectName: "resultCorrectionsHint"
                visible: root.look.correctionsHint
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, Math.max(0, copyRow.width - copyButton.width - 8))
                text: root.look.correctionsHintText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pointSize: OverlayDrawing.pointsForPixels(10.5)
                color: OverlayColors.mutedText
            }

            PlainButton {
                id: copyButton
                objectName: "resultCopyButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                enabled: root.look.copyEnabled
                accessibleName: root.look.copyLabel
                onClicked: if (root.model) root.model.copy()

                Rectangle {
                    objectName: "resultCopyFace"
                    width: copyLabel.implicitWidth + 2 * 14
                    height: copyLabel.implicitHeight + 2 * 6
                    radius: 7
                    color: OverlayColors.white(root.look.copyFillOpacity)

                    Text {
                        id: copyLabel
                        objectName: "resultCopyLabel"
                        anchors.centerIn: parent
                        text: root.look.copyLabel
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: OverlayColors.content
                    }
                }
            }
        }
    }
}
