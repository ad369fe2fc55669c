import QtQuick
import Velmar.Design as Design
import Velmar.Design.Native
import "." as Onboarding

// The first-run guide: one card of five steps (pitch, how it works, microphone, accessibility and
// input monitoring, helpers). Each change of the step replaces the whole card by a new one.
// Fields: `flow` (OnboardingFlowModel: the stored step, `canAdvance`, next/back, the hotkey and
// the finish callback; it gives `controller`, `settings` and `permissions`), `helper` (0…2) and
// `helperHover`, which outlive a step's card but not the flow, and `reduceMotion`.
Item {
    id: root
    objectName: "onboardingFlow"
    required property var flow
    property int helper: 0
    property bool helperHover: false
    property bool reduceMotion: DesignSettings.reduceMotion

    readonly property var steps: [
        {eyebrow: "Vítejte ve Velmaru", title: "Mluvíte 3× rychleji, než píšete.",
         text: "Podržíte klávesu, řeknete, co chcete napsat, a pustíte. Velmar vloží hotový text s čárkami a velkými písmeny tam, kde právě píšete.",
         illustration: "SpeedBars.qml"},
        {eyebrow: "Jak to funguje", title: "Podržte, mluvte, pusťte.",
         text: "Klikněte tam, kde chcete psát. Podržte klávesu a mluvte přirozeně. Pustíte a text je hned u kurzoru, s čárkami, čísly i anglickými slovy.",
         illustration: "HowItWorksDemo.qml"},
        {eyebrow: "Oprávnění 1 ze 2", title: "Abychom vás slyšeli.",
         text: "Velmar použije mikrofon vybraný v nastavení zvuku. Zapínáme ho jen na dobu diktátu a zvuk po přepisu hned zahodíme.",
         illustration: "MicrophoneRings.qml"},
        {eyebrow: "Oprávnění 2 ze 2", title: "Abychom psali všude, kde vy.",
         text: "Díky dvěma systémovým oprávněním Velmar pozná vaši klávesu a vloží text do pošty, Slacku, prohlížeče i Clauda.",
         illustration: "PermissionToggles.qml"},
        {eyebrow: "Bonus k diktování", title: "Tři pomocníci, které najdete vedle diktování.",
         text: root.flow.helpersHint,
         illustration: "HelpersShowcase.qml"}
    ]

    // The card on screen; the one it replaced fades out beside it.
    property Item card: null

    function showCard(animated) {
        const old = card
        const fresh = cardComponent.createObject(stage, {step: flow.step, x: animated ? 24 : 0,
                                                         opacity: animated ? 0 : 1})
        card = fresh
        if (old) {
            if (animated) {
                old.leave()
            } else {
                old.objectName = "onboardingLeavingCard"
                old.destroy()
            }
        }
        if (animated) fresh.enter()
    }

    // Return is the next button's: it presses it while it is enabled.
    focus: true
    Keys.onReturnPressed: if (flow.canAdvance) flow.next()
    Keys.onEnterPressed: if (flow.canAdvance) flow.next()

    Component.onCompleted: {
        flow.clampStep()
        showCard(false)
        forceActiveFocus()
    }

    Connections {
        target: root.flow
        function onStepChanged() { root.showCard(!root.reduceMotion) }
    }

    // A start that could not read the settings says so here too: the overview comes only after.
    Onboarding.SettingsResetNotice {
        id: resetNotice
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 640)
        text: root.flow.controller ? root.flow.controller.settingsResetNotice : ""
    }

    Item {
        id: stage
        objectName: "onboardingStage"
        anchors.fill: parent
        anchors.topMargin: resetNotice.visible ? resetNotice.height + 12 : 0
    }

    Component {
        id: cardComponent

        Item {
            id: card
            objectName: "onboardingCard"
            property int step
            readonly property int shown: step >= 0 && step <= 4 ? step : 4
            readonly property var info: root.steps[shown]
            width: stage.width
            height: stage.height

            function enter() { enterAnimation.start() }
            function leave() {
                objectName = "onboardingLeavingCard"
                leaveAnimation.start()
            }

            // A spring of response 0.42 s that barely overshoots: an ease-out of the same length.
            ParallelAnimation {
                id: enterAnimation
                NumberAnimation { target: card; property: "x"; to: 0; duration: 420; easing.type: Easing.OutCubic }
                NumberAnimation { target: card; property: "opacity"; to: 1; duration: 420; easing.type: Easing.OutCubic }
            }
            SequentialAnimation {
                id: leaveAnimation
                NumberAnimation { target: card; property: "opacity"; to: 0; duration: 420; easing.type: Easing.OutCubic }
                ScriptAction { script: card.destroy() }
            }

            Rectangle {
                objectName: "onboardingCardBackground"
                anchors.fill: parent
                radius: 18
                color: "white"
            }

            Row {
                anchors.fill: parent
                spacing: 0

                Item {
                    id: panel
                    objectName: "onboardingIllustrationPanel"
                    width: card.shown === 1 ? 470 : 400
                    height: card.height
                    clip: true

                    // The card's rounded corner on the left, square where the panel meets the text.
                    Rectangle {
                        anchors.fill: parent
                        radius: 18
                        color: Onboarding.OnboardingColors.onboardingTint
                    }
                    Rectangle {
                        anchors.right: parent.right
                        width: 18
                        height: parent.height
                        color: Onboarding.OnboardingColors.onboardingTint
                    }

                    Loader {
                        id: illustration
                        objectName: "onboardingIllustration"
                        anchors.centerIn: parent
                        readonly property string file: card.info.illustration
                        active: root.flow.hasView(file)
                        source: active ? Qt.resolvedUrl(file) : ""
                        onLoaded: root.bindIllustration(item, card.shown)
                    }
                }

                Item {
                    width: card.width - panel.width
                    height: card.height

                    Item {
                        id: textArea
                        anchors.fill: parent
                        anchors.leftMargin: 44
                        anchors.rightMargin: 44
                        anchors.topMargin: 52
                        anchors.bottomMargin: 24

                        Onboarding.OnboardingStepPage {
                            objectName: "onboardingStepPage"
                            width: textArea.width
                            eyebrow: card.info.eyebrow
                            title: card.info.title
                            text: card.info.text
                            content: card.shown === 0 ? pitchContent
                                   : card.shown === 1 ? hotkeyContent
                                   : card.shown === 4 ? helpersContent : permissionContent
                            contentStep: card.shown
                        }

                        Onboarding.OnboardingFooter {
                            objectName: "onboardingFooter"
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            height: 44
                            step: card.step
                            flow: root.flow
                        }
                    }
                }
            }
        }
    }

    // Hands each illustration what the flow gives it; the showcase shares `helper` and
    // `helperHover` both ways.
    function bindIllustration(item, step) {
        const permissions = flow.permissions
        // Timelines run on the controller's clock.
        if ("controller" in item) item.controller = flow.controller
        if (step === 1) {
            item.hotkey = Qt.binding(() => flow.hotkey)
        } else if (step === 2) {
            item.granted = Qt.binding(() => permissions.microphone)
        } else if (step === 3) {
            item.accessibility = Qt.binding(() => permissions.accessibility)
            item.input = Qt.binding(() => permissions.inputMonitoring)
        } else if (step === 4) {
            item.selected = root.helper
            item.hovering = root.helperHover
            item.selectedChanged.connect(() => { if (root.helper !== item.selected) root.helper = item.selected })
            item.hoveringChanged.connect(() => { if (root.helperHover !== item.hovering) root.helperHover = item.hovering })
            const follow = () => { if (item.selected !== root.helper) item.selected = root.helper }
            const followHover = () => { if (item.hovering !== root.helperHover) item.hovering = root.helperHover }
            root.helperChanged.connect(follow)
            root.helperHoverChanged.connect(followHover)
            item.Component.destruction.connect(() => {
                root.helperChanged.disconnect(follow)
                root.helperHoverChanged.disconnect(followHover)
            })
        }
    }

    Component {
        id: pitchContent
        Column {
            spacing: 10
            Repeater {
                model: ["Rozumí češtině, jménům i odborným slovům.",
                        "Funguje v každé aplikaci: e-mail, Slack, LibreOffice, Claude.",
                        "Zvuk nikdy neukládáme."]
                delegate: Row {
                    required property string modelData
                    objectName: "onboardingCheckRow"
                    spacing: 10
                    Design.DesignSymbol {
                        name: "checkmark"
                        pointSize: 12
                        weight: Font.DemiBold
                        color: Onboarding.OnboardingColors.onboardingAccent
                        // Sits on the text's first baseline.
                        y: checkText.baselineOffset - height + 1
                    }
                    Text {
                        color: Design.Palette.ink
                        id: checkText
                        text: modelData
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                    }
                }
            }
        }
    }

    Component {
        id: hotkeyContent
        Column {
            spacing: 10
            Item {
                width: 1
                height: question.implicitHeight + 6
                Text {
                    color: Design.Palette.ink
                    id: question
                    y: 6
                    text: "Kterou klávesu chcete?"
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
            }
            Row {
                objectName: "onboardingHotkeyTiles"
                spacing: 6
                Repeater {
                    model: root.flow.hotkeyTiles
                    delegate: Item {
                        id: tile
                        required property var modelData
                        readonly property bool selected: modelData.selected
                        objectName: "onboardingHotkeyTile_" + modelData.choice
                        width: tileLabel.implicitWidth + 24
                        height: 28
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData.title
                        Accessible.onPressAction: root.flow.hotkey = tile.modelData.choice
                        // The keyboard presses it as the mouse does: Tab reaches it, Space or Return presses it.
                        activeFocusOnTab: true
                        Keys.onPressed: (event) => {
                            if (event.isAutoRepeat || (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return
                                                       && event.key !== Qt.Key_Enter))
                                return
                            event.accepted = true
                            root.flow.hotkey = tile.modelData.choice
                        }
                        Design.FocusRing {}

                        Rectangle {
                            objectName: "onboardingHotkeyTileFill"
                            anchors.fill: parent
                            radius: height / 2
                            color: tile.selected ? Design.Palette.ink : Qt.rgba(0.955, 0.955, 0.955, 1)
                            border.width: 1
                            border.color: tile.selected ? "transparent" : Design.Palette.border
                        }
                        Text {
                            id: tileLabel
                            anchors.centerIn: parent
                            text: tile.modelData.title
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            font.weight: Font.Medium
                            color: tile.selected ? "white" : Design.Palette.ink
                        }
                        MouseArea {
                            id: tileArea
                            anchors.fill: parent
                            hoverEnabled: true
                            onClicked: root.flow.hotkey = tile.modelData.choice
                        }
                        HandCursor { hovering: tileArea.containsMouse }
                    }
                }
            }
            Text {
                text: "Dvojité klepnutí zapne diktování bez držení. Esc ho zruší."
                font.pixelSize: 13
                color: Design.Palette.muted
            }
        }
    }

    Component {
        id: helpersContent
        Column {
            id: helperList
            spacing: 10
            width: parent ? parent.width : 0
            Repeater {
                model: root.flow.helpers
                delegate: Item {
                    id: row
                    required property var modelData
                    required property int index
                    readonly property bool onStage: index === root.helper
                    objectName: "onboardingHelperRow" + index
                    width: helperList.width
                    height: rowContent.implicitHeight + 20

                    Rectangle {
                        objectName: "onboardingHelperRowFill"
                        anchors.fill: parent
                        radius: 14
                        color: row.onStage ? Onboarding.OnboardingColors.onboardingTint : "transparent"
                        border.width: 1
                        border.color: row.onStage ? Qt.rgba(0.85, 0.92, 0.83, 1) : "transparent"
                        Behavior on color { enabled: !root.reduceMotion; ColorAnimation { duration: 300 } }
                    }
                    Row {
                        id: rowContent
                        x: 12
                        y: 10
                        width: row.width - 24
                        spacing: 12
                        Rectangle {
                            width: 34
                            height: 34
                            radius: 10
                            color: Design.Palette.ink
                            Design.DesignSymbol {
                                anchors.centerIn: parent
                                name: row.modelData.symbol
                                pointSize: 14
                                weight: Font.DemiBold
                                color: Design.Palette.mint
                            }
                        }
                        Column {
                            width: rowContent.width - 46
                            spacing: 2
                            Text {
                                color: Design.Palette.ink
                                text: row.modelData.title
                                textFormat: Text.PlainText
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                            }
                            Text {
                                width: parent.width
                                text: row.modelData.detail
                                textFormat: Text.PlainText
                                wrapMode: Text.WordWrap
                                font.pixelSize: 13
                                color: Design.Palette.muted
                            }
                        }
                    }
                    // The whole row reacts to the pointer; it takes no click.
                    HoverHandler {
                        onHoveredChanged: {
                            root.helperHover = hovered
                            if (hovered) root.helper = row.index
                        }
                    }
                }
            }
        }
    }

    Component {
        id: permissionContent
        Loader {
            // The permission rows of steps 2 and 3 come from their own view of the module.
            active: root.flow.hasView("PermissionSteps.qml")
            source: active ? Qt.resolvedUrl("PermissionSteps.qml") : ""
            onLoaded: {
                item.step = Qt.binding(() => root.card ? root.card.shown : 2)
                item.controller = root.flow.controller
                item.permissions = root.flow.permissions
            }
        }
    }
}
