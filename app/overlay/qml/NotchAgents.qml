import QtQuick
import QtQuick.Controls
import Velmar.Overlay.Native

// The coding agents' panel of the nook: a row for Claude Code and, once Codex is installed, one
// for Codex ("ChatGPT"), centred in the host's frame. A row shows the agent's state and what is
// left of its five-hour limit; a click on it brings the agent's window forward, and its buttons
// connect the application to the agent.
Item {
    id: root
    objectName: "notchAgents"

    property QtObject monitor

    readonly property bool codexInstalled: monitor ? monitor.codexInstalled === true : false

    implicitHeight: rows.height

    component AgentRow: Item {
        id: row
        property string key
        property string logo
        property string title
        property var record
        property bool connected
        // Codex's permission hook is offered from its header.
        property bool offersPermission: false

        readonly property string activity: record && record.state !== undefined ? String(record.state) : "idle"
        readonly property var limitLeft: record ? record.fiveHourLeft : undefined
        readonly property var dot: AgentRules.stateDot(activity)
        readonly property int line: AgentRules.statusLine(connected, limitLeft)

        objectName: key + "Row"
        width: parent ? parent.width : 0
        height: Math.max(logoView.height, texts.height)

        // Below the buttons, so that they take their own clicks.
        MouseArea {
            id: area
            objectName: row.key + "RowArea"
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            readonly property string help: AgentRules.rowTooltip(row.record ? row.record.cwd : undefined)
            onClicked: if (root.monitor) root.monitor.focus(row.key)
            ToolTip.text: help
            ToolTip.visible: containsMouse
            ToolTip.delay: 700
        }

        AgentLogo {
            id: logoView
            objectName: row.key + "Logo"
            anchors.verticalCenter: parent.verticalCenter
            name: row.logo
            size: 18
        }

        Column {
            id: texts
            x: logoView.width + 10
            width: row.width - x
            anchors.verticalCenter: parent.verticalCenter
            spacing: 5

            Item {
                width: parent.width
                height: Math.max(titleText.height, permission.visible ? permission.height : 0)

                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    Text {
                        id: titleText
                        objectName: row.key + "Title"
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.title
                        textFormat: Text.PlainText
                        color: OverlayColors.content
                        font.pointSize: OverlayDrawing.pointsForPixels(12.5)
                        font.bold: true
                    }
                    Rectangle {
                        objectName: row.key + "Dot"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 6
                        height: 6
                        radius: 3
                        color: row.dot.green ? OverlayColors.successGreen : OverlayColors.content
                        opacity: row.dot.opacity
                    }
                    Text {
                        objectName: row.key + "State"
                        anchors.verticalCenter: parent.verticalCenter
                        text: AgentRules.activityLabel(row.activity)
                        textFormat: Text.PlainText
                        color: OverlayColors.mutedText
                        font.pixelSize: 11
                    }
                }

                PlainButton {
                    id: permission
                    objectName: row.key + "Permission"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: row.offersPermission
                    accessibleName: "Povolování"
                    helpText: "Schvalovat žádosti ChatGPT přímo z notche"
                    onClicked: AgentConnection.connectCodex(root.monitor)
                    Text {
                        text: "Povolování"
                        textFormat: Text.PlainText
                        color: OverlayColors.agentDetail
                        font.pixelSize: 10
                        font.weight: Font.DemiBold
                    }
                }
            }

            Item {
                objectName: row.key + "Status"
                width: parent.width
                height: row.line === AgentRules.Connect ? connect.height
                      : row.line === AgentRules.Limit ? limitText.height : hint.height

                Item {
                    objectName: row.key + "Limit"
                    visible: row.line === AgentRules.Limit
                    width: parent.width
                    height: limitText.height

                    Item {
                        id: bar
                        objectName: row.key + "LimitBar"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.max(0, parent.width - limitText.width - 8)
                        height: 4
                        Rectangle {
                            objectName: row.key + "LimitTrack"
                            anchors.fill: parent
                            radius: 2
                            color: OverlayColors.softFill
                        }
                        Rectangle {
                            objectName: row.key + "LimitFill"
                            readonly property int value: row.limitLeft !== undefined && row.limitLeft !== null ? row.limitLeft : 0
                            width: bar.width * AgentRules.limitFill(value)
                            height: parent.height
                            radius: 2
                            visible: width > 0
                            color: AgentRules.limitLow(value) ? OverlayColors.agentAmber : OverlayColors.content
                        }
                    }
                    Text {
                        id: limitText
                        objectName: row.key + "LimitText"
                        anchors.right: parent.right
                        text: row.line === AgentRules.Limit
                              ? AgentRules.limitText(row.limitLeft, row.record.resetsAt) : ""
                        textFormat: Text.PlainText
                        color: OverlayColors.mutedText
                        font.pointSize: OverlayDrawing.pointsForPixels(10.5)
                    }
                }

                PlainButton {
                    id: connect
                    objectName: row.key + "Connect"
                    visible: row.line === AgentRules.Connect
                    accessibleName: "Propojit"
                    onClicked: AgentConnection.connectClaude(root.monitor)
                    Rectangle {
                        width: connectLabel.implicitWidth + 18
                        height: 18
                        radius: 9
                        color: OverlayColors.buttonFill
                        Text {
                            id: connectLabel
                            anchors.centerIn: parent
                            text: "Propojit"
                            textFormat: Text.PlainText
                            color: OverlayColors.content
                            font.pointSize: OverlayDrawing.pointsForPixels(10.5)
                            font.weight: Font.DemiBold
                        }
                    }
                }

                Text {
                    id: hint
                    objectName: row.key + "Hint"
                    visible: row.line === AgentRules.Hint
                    text: "limit se ukáže po první odpovědi"
                    textFormat: Text.PlainText
                    color: OverlayColors.hintText
                    font.pointSize: OverlayDrawing.pointsForPixels(10.5)
                }
            }
        }
    }

    Column {
        id: rows
        objectName: "agentRows"
        width: parent.width
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10

        AgentRow {
            key: "claude"
            logo: "agent-claude"
            title: "Claude Code"
            record: root.monitor ? root.monitor.claude : undefined
            connected: root.monitor ? root.monitor.claudeConnected === true : false
        }
        AgentRow {
            key: "codex"
            visible: root.codexInstalled
            logo: "agent-chatgpt"
            title: "ChatGPT"
            record: root.monitor ? root.monitor.codex : undefined
            connected: true
            offersPermission: root.monitor ? root.monitor.codexConnected !== true : false
        }
    }
}
