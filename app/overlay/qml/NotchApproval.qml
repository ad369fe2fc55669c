import QtQuick

// A coding agent's pending permission request in the notch, `panelWidth` wide with `ear` outside
// it on each side; empty while nothing waits.
Item {
    id: root
    objectName: "notchApproval"

    property QtObject monitor
    property real ear: 0
    property real panelWidth: 518

    readonly property var pending: monitor && monitor.pending ? monitor.pending : ({})
    readonly property bool waiting: pending.id !== undefined

    implicitWidth: panelWidth + 2 * ear
    implicitHeight: waiting ? 136 : 22

    Text {
        objectName: "notchApprovalCommand"
        visible: root.waiting
        x: root.ear + 12
        y: 10
        width: root.panelWidth - 24
        elide: Text.ElideMiddle
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: 12
        font.family: "monospace"
        text: root.waiting ? (root.pending.command || root.pending.tool || "") : ""
    }
}
