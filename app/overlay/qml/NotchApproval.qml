import QtQuick
import QtQuick.Controls
import Velmar.Overlay.Native

// A coding agent's pending permission request in the notch, to allow once, deny, or leave to the
// agent's own prompt. Each answer names the request it was drawn for, and the buttons wait a moment
// after a request appears, so a click meant for what was there before never answers a new one.
// Draws nothing while no request waits.
Item {
    id: root
    objectName: "notchApproval"

    property QtObject monitor
    property real ear: 0
    property real panelWidth: 518

    readonly property var request: monitor && monitor.pending ? monitor.pending : ({})
    readonly property bool hasRequest: request.id !== undefined && request.id !== null
    readonly property string shownId: hasRequest ? String(request.id) : ""
    readonly property string agent: hasRequest && request.agent !== undefined ? String(request.agent) : ""
    readonly property string tool: hasRequest && request.tool !== undefined ? String(request.tool) : ""
    readonly property string command: hasRequest && request.command !== undefined ? String(request.command) : ""
    readonly property bool hasProject: hasRequest && request.project !== undefined && request.project !== null
    readonly property string projectName: hasProject ? String(request.project) : ""
    readonly property string boxText: AgentRules.boxText(tool, command)
    // What the user is shown; any change of it counts as a new request.
    readonly property string shownKey: hasRequest ? JSON.stringify([shownId, agent, tool, command, hasProject, projectName]) : ""

    // The answers are taken once the shown request has stood for a moment.
    property real armProgress: 0
    readonly property bool armed: armProgress >= 1
    // The command box shows the whole command, scrollable, instead of its ends.
    property bool expanded: false

    implicitWidth: panelWidth + 2 * ear
    implicitHeight: hasRequest ? content.height + 22 : 0

    function answer(word) {
        if (!monitor || !hasRequest || !armed) return
        monitor.respond(shownId, word)
    }

    function rearm() {
        armTimer.stop()
        armProgress = 0
        expanded = false
        if (hasRequest) armTimer.start()
    }
    onShownKeyChanged: rearm()
    Component.onCompleted: rearm()

    // Runs on the animation clock rather than as a pause, which Qt would time apart from it.
    NumberAnimation {
        id: armTimer
        target: root
        property: "armProgress"
        from: 0
        to: 1
        duration: AgentRules.armMilliseconds()
    }

    component DecisionButton: Item {
        id: decision
        property string title
        property string word
        property bool primary: false

        implicitWidth: button.implicitWidth
        implicitHeight: button.implicitHeight
        width: implicitWidth
        height: implicitHeight

        // While the buttons wait, a click is taken here and goes nowhere.
        MouseArea {
            anchors.fill: parent
            enabled: !root.armed
        }

        PlainButton {
            id: button
            objectName: decision.objectName + "Button"
            anchors.fill: parent
            accessibleName: decision.title
            enabled: root.armed
            onClicked: root.answer(decision.word)

            NookPressStyle {
                pressed: button.pressed
                width: face.width
                height: face.height
                Rectangle {
                    id: face
                    objectName: decision.objectName + "Face"
                    width: label.implicitWidth + 28
                    height: 28
                    radius: 14
                    color: decision.primary ? OverlayColors.content : OverlayColors.softFill
                    opacity: root.armed ? 1 : 0.6
                    Text {
                        id: label
                        anchors.centerIn: parent
                        text: decision.title
                        textFormat: Text.PlainText
                        color: decision.primary ? OverlayColors.contentOnFill : OverlayColors.content
                        font.pixelSize: 12
                        font.bold: true
                    }
                }
            }
        }
    }

    Item {
        objectName: "approvalFrame"
        x: root.ear
        width: root.panelWidth
        height: root.implicitHeight
        visible: root.hasRequest

        Column {
            id: content
            x: 12
            y: 10
            width: parent.width - 24
            spacing: 10

            Item {
                objectName: "approvalHeader"
                width: parent.width
                height: Math.max(logo.height, title.height, project.visible ? project.height : 0)

                AgentLogo {
                    id: logo
                    objectName: "approvalLogo"
                    anchors.verticalCenter: parent.verticalCenter
                    name: AgentRules.logoName(root.agent)
                    size: 15
                }
                Text {
                    id: title
                    objectName: "approvalTitle"
                    x: logo.width + 8
                    anchors.verticalCenter: parent.verticalCenter
                    // The spacer's 8 and the stack's 8 on either side of it.
                    width: Math.min(implicitWidth, dot.x - 24 - x)
                    text: AgentRules.approvalTitle(root.agent, root.tool)
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: OverlayColors.content
                    font.pixelSize: 12
                    font.bold: true
                }
                Rectangle {
                    id: dot
                    objectName: "approvalDot"
                    anchors.verticalCenter: parent.verticalCenter
                    x: project.visible ? project.x - 8 - width : parent.width - width
                    width: 6
                    height: 6
                    radius: 3
                    color: OverlayColors.agentAmber
                }
                Text {
                    id: project
                    objectName: "approvalProject"
                    visible: root.hasProject
                    anchors.verticalCenter: parent.verticalCenter
                    x: parent.width - width
                    width: Math.min(implicitWidth, parent.width / 3)
                    text: root.projectName
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    color: OverlayColors.approvalProject
                    font.family: "monospace"
                    font.pixelSize: 11
                }
            }

            Rectangle {
                id: box
                objectName: "approvalBox"
                width: parent.width
                height: Math.max(34, shortText.height) + 16
                radius: 10
                color: OverlayColors.boxFill

                // Both ends of a long command, in at most three lines.
                Text {
                    id: shortText
                    objectName: "approvalCommand"
                    x: 12
                    y: 8 + (Math.max(34, height) - height) / 2
                    width: box.width - 24
                    visible: !root.expanded
                    text: AgentRules.elideMiddle(root.boxText, font, width, 3)
                    textFormat: Text.PlainText
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    maximumLineCount: 3
                    color: OverlayColors.content
                    font.family: "monospace"
                    font.pixelSize: 12
                }

                // All of it, scrolled in the same room.
                Flickable {
                    id: scroller
                    objectName: "approvalCommandScroller"
                    x: 12
                    y: 8
                    width: box.width - 24
                    height: box.height - 16
                    visible: root.expanded
                    clip: true
                    contentWidth: width
                    contentHeight: fullText.height
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollIndicator.vertical: ScrollIndicator { objectName: "approvalCommandIndicator" }

                    Text {
                        id: fullText
                        objectName: "approvalCommandFull"
                        width: scroller.width
                        text: root.boxText
                        textFormat: Text.PlainText
                        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                        color: OverlayColors.content
                        font.family: "monospace"
                        font.pixelSize: 12
                    }
                }
            }

            Item {
                objectName: "approvalAnswers"
                width: parent.width
                height: 28

                Row {
                    spacing: 8
                    DecisionButton {
                        objectName: "approvalAllow"
                        title: "Povolit jednou"
                        word: "allow"
                        primary: true
                    }
                    DecisionButton {
                        objectName: "approvalDeny"
                        title: "Zamítnout"
                        word: "deny"
                    }
                }

                PlainButton {
                    id: wholeToggle
                    objectName: "approvalWhole"
                    anchors.right: open.left
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    visible: shortText.text !== root.boxText
                    accessibleName: root.expanded ? "Zkrátit příkaz" : "Zobrazit celý příkaz"
                    onClicked: root.expanded = !root.expanded
                    Text {
                        text: root.expanded ? "Zkrátit" : "Celý příkaz"
                        textFormat: Text.PlainText
                        color: OverlayColors.mutedText
                        font.pixelSize: 11
                    }
                }

                DecisionButton {
                    id: open
                    objectName: "approvalOpen"
                    anchors.right: parent.right
                    title: "Otevřít ↗"
                    word: "ask"
                }
            }
        }
    }
}
