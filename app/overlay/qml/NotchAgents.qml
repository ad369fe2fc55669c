import QtQuick

// The coding agents' status in the nook: one line per agent with its state.
Item {
    id: root
    objectName: "notchAgents"

    property QtObject monitor

    function stateText(agent) {
        const state = agent && agent.state ? agent.state : "idle"
        return state === "working" ? "Pracuje" : state === "done" ? "Hotovo" : "Nečinný"
    }

    Column {
        anchors.centerIn: parent
        spacing: 8
        Repeater {
            model: [{ name: "Claude Code", key: "claude" }, { name: "Codex", key: "codex" }]
            Text {
                required property var modelData
                text: modelData.name + " · " + root.stateText(root.monitor ? root.monitor[modelData.key] : null)
                textFormat: Text.PlainText
                color: Qt.rgba(1, 1, 1, 0.8)
                font.pixelSize: 12
            }
        }
    }
}
