import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Velmar.Design as Design
import Velmar.Design.Native

// The snippets page's editor, a sheet over the window while the page's model is adding. Its
// fields are the model's; "Zrušit" and Escape close it, "Uložit zkratku" and Return hand them
// to the store, and the sheet stays open while the store reports a message.
Popup {
    id: root
    objectName: "snippetEditorSheet"
    required property var model
    property bool reduceMotion: DesignSettings.reduceMotion
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    dim: true
    // No dismissal of its own: only the editor's buttons close it.
    closePolicy: Popup.NoAutoClose
    visible: model.adding
    // 30 around the content: 20 here and 10 inside the scrolling area, so that a hovered card's
    // growth and a chosen card's shadow are not clipped.
    padding: 20
    width: 490
    focus: true
    // Light whatever the system's appearance: the sheet draws with the fixed palette only.
    palette.text: Design.Palette.ink
    palette.windowText: Design.Palette.ink

    readonly property real cardWidth: (content.width - 8) / 2

    function save() { if (root.model.canSave) root.model.save() }

    // The old demo fades out as the new one fades in; with reduce motion the new one is there at once.
    function crossFade(animation, leaving, current) {
        animation.stop()
        if (root.reduceMotion) {
            leaving.opacity = 0
            current.opacity = 1
        } else {
            animation.start()
        }
    }

    background: Rectangle {
        radius: 12
        color: "white"
        border.width: 1
        border.color: Design.Palette.border
    }

    component Caption: Text {
        width: parent.width
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 10
        color: Design.Palette.muted
    }
    component Heading: Text {
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: Design.Palette.ink
    }

    // Never taller than the window: the content scrolls in what is left.
    height: Math.min(implicitHeight, parent ? parent.height - 40 : implicitHeight)

    contentItem: Flickable {
        id: scroller
        objectName: "snippetEditorScroller"
        clip: true
        implicitWidth: content.implicitWidth + 20
        implicitHeight: content.implicitHeight + 20
        contentWidth: width
        contentHeight: content.implicitHeight + 20
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: content
            x: 10
            y: 10
            width: scroller.width - 20
            spacing: 16

            Text {
                objectName: "snippetEditorTitle"
                text: root.model.editorTitle
                textFormat: Text.PlainText
                font.pixelSize: 24
                font.weight: Font.DemiBold
                color: Design.Palette.ink
            }

            TextField {
                id: triggerField
                objectName: "snippetTriggerField"
                width: parent.width
                implicitHeight: 26
                placeholderText: "Spouštěcí fráze, například podpis"
                font.pixelSize: 13
                color: Design.Palette.ink
                placeholderTextColor: Design.Palette.muted
                leftPadding: 8
                rightPadding: 8
                selectByMouse: true
                // The store finds an existing snippet again by its trigger.
                enabled: !root.model.editing
                opacity: enabled ? 1 : 0.55
                text: root.model.trigger
                onTextEdited: root.model.trigger = text
                onAccepted: root.save()
                background: Rectangle {
                    radius: 5
                    color: "white"
                    border.width: 1
                    border.color: Design.Palette.border
                }
            }

            Caption { text: "Text, který se vloží" }

            Rectangle {
                width: parent.width
                height: 150
                radius: 10
                color: "white"
                border.width: 1
                border.color: Design.Palette.border
                Flickable {
                    id: expansionScroll
                    anchors.fill: parent
                    anchors.margins: 1
                    clip: true
                    contentWidth: width
                    contentHeight: expansionArea.implicitHeight
                    boundsBehavior: Flickable.StopAtBounds
                    TextArea.flickable: TextArea {
                        id: expansionArea
                        objectName: "snippetExpansionArea"
                        padding: 8
                        wrapMode: TextEdit.Wrap
                        font.pixelSize: 13
                        color: Design.Palette.ink
                        selectByMouse: true
                        background: null
                        text: root.model.expansion
                        onTextChanged: if (text !== root.model.expansion) root.model.expansion = text
                    }
                }
            }

            Heading { text: "Spouštět" }

            Row {
                objectName: "snippetModeCards"
                spacing: 8
                TriggerCard {
                    objectName: "standaloneCard"
                    width: root.cardWidth
                    mode: "standalone"
                    current: root.model.mode
                    trigger: root.model.trigger
                    reduceMotion: root.reduceMotion
                    action: function() { root.model.mode = "standalone" }
                }
                TriggerCard {
                    objectName: "anywhereCard"
                    width: root.cardWidth
                    mode: "anywhere"
                    current: root.model.mode
                    trigger: root.model.trigger
                    reduceMotion: root.reduceMotion
                    action: function() { root.model.mode = "anywhere" }
                }
            }

            // A change of mode cross-fades the old demo into the new one.
            Item {
                id: triggerDemos
                objectName: "snippetTriggerDemos"
                width: parent.width
                height: currentTriggerDemo.height
                readonly property string mode: root.model.mode
                // Set only here and at each change, so the handler still sees the mode that leaves.
                property string shown
                property bool ready: false
                Component.onCompleted: { shown = mode; ready = true }
                onModeChanged: {
                    if (!ready) return
                    leavingTriggerDemo.mode = shown
                    shown = mode
                    root.crossFade(triggerFade, leavingTriggerDemo, currentTriggerDemo)
                }
                TriggerDemo {
                    id: leavingTriggerDemo
                    objectName: "leavingTriggerDemo"
                    width: parent.width
                    trigger: root.model.trigger
                    opacity: 0
                    visible: opacity > 0
                }
                TriggerDemo {
                    id: currentTriggerDemo
                    objectName: "currentTriggerDemo"
                    width: parent.width
                    mode: triggerDemos.shown
                    trigger: root.model.trigger
                }
                ParallelAnimation {
                    id: triggerFade
                    NumberAnimation { target: leavingTriggerDemo; property: "opacity"; from: 1; to: 0; duration: 250; easing.type: Easing.InOutQuad }
                    NumberAnimation { target: currentTriggerDemo; property: "opacity"; from: 0; to: 1; duration: 250; easing.type: Easing.InOutQuad }
                }
            }

            Heading { topPadding: 2; text: "Shoda" }

            Row {
                objectName: "snippetMatchCards"
                spacing: 8
                MatchCard {
                    objectName: "tolerantCard"
                    width: root.cardWidth
                    tolerant: true
                    current: root.model.tolerant
                    reduceMotion: root.reduceMotion
                    action: function() { root.model.tolerant = true }
                }
                MatchCard {
                    objectName: "exactCard"
                    width: root.cardWidth
                    tolerant: false
                    current: root.model.tolerant
                    reduceMotion: root.reduceMotion
                    action: function() { root.model.tolerant = false }
                }
            }

            Item {
                id: matchDemos
                objectName: "snippetMatchDemos"
                width: parent.width
                height: currentMatchDemo.height
                readonly property bool tolerant: root.model.tolerant
                property bool shown
                property bool ready: false
                Component.onCompleted: { shown = tolerant; ready = true }
                onTolerantChanged: {
                    if (!ready) return
                    leavingMatchDemo.tolerant = shown
                    shown = tolerant
                    root.crossFade(matchFade, leavingMatchDemo, currentMatchDemo)
                }
                MatchDemo {
                    id: leavingMatchDemo
                    objectName: "leavingMatchDemo"
                    opacity: 0
                    visible: opacity > 0
                }
                MatchDemo {
                    id: currentMatchDemo
                    objectName: "currentMatchDemo"
                    tolerant: matchDemos.shown
                }
                ParallelAnimation {
                    id: matchFade
                    NumberAnimation { target: leavingMatchDemo; property: "opacity"; from: 1; to: 0; duration: 250; easing.type: Easing.InOutQuad }
                    NumberAnimation { target: currentMatchDemo; property: "opacity"; from: 0; to: 1; duration: 250; easing.type: Easing.InOutQuad }
                }
            }

            Caption {
                objectName: "snippetEditorHint"
                text: "Můžete použít {datum}, {čas}, {den} nebo {schránka}. Samostatná fráze se nespustí uprostřed běžné věty."
            }

            Caption {
                objectName: "snippetPreview"
                visible: root.model.preview !== ""
                text: root.model.preview
                maximumLineCount: 3
                elide: Text.ElideRight
            }

            Caption {
                objectName: "snippetEditorError"
                visible: root.model.error !== ""
                text: root.model.error
                color: "#ff9500"
            }

            Item {
                width: parent.width
                height: Math.max(cancelButton.implicitHeight, saveButton.implicitHeight)
                Design.TavrinButton {
                    id: cancelButton
                    objectName: "snippetCancelButton"
                    width: implicitWidth
                    height: implicitHeight
                    text: "Zrušit"
                    onClicked: root.model.cancel()
                }
                Design.TavrinButton {
                    id: saveButton
                    objectName: "snippetSaveButton"
                    anchors.right: parent.right
                    width: implicitWidth
                    height: implicitHeight
                    primary: true
                    text: "Uložit zkratku"
                    enabled: root.model.canSave
                    onClicked: root.save()
                }
            }
        }
    }

    Shortcut {
        sequence: "Escape"
        enabled: root.visible
        onActivated: root.model.cancel()
    }
    // In the text a Return is a line break.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: root.visible && !expansionArea.activeFocus
        onActivated: root.save()
    }

    onOpened: (model.editing ? expansionArea : triggerField).forceActiveFocus()
}
