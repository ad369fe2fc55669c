import QtQuick

// One line of the receipt: the label on one line, cut when long, and the value at the trailing
// edge, never closer than 8 to it. Muted rows are soft and their value medium.
Item {
    id: root
    property string label
    property int weight: Font.Normal
    property bool muted: false
    property string value
    property int valueWeight: muted ? Font.Medium : Font.DemiBold
    property color ink: Qt.rgba(0.13, 0.13, 0.13, 1)
    property color soft: Qt.rgba(0.45, 0.45, 0.45, 1)

    width: parent ? parent.width : 0
    implicitHeight: Math.max(labelText.implicitHeight, valueText.implicitHeight)

    Text {
        id: labelText
        objectName: "receiptRowLabel"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, Math.max(0, root.width - valueText.implicitWidth - 8))
        text: root.label
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.family: "monospace"
        font.pixelSize: 12
        font.weight: root.weight
        color: root.muted ? root.soft : root.ink
    }

    Text {
        id: valueText
        objectName: "receiptRowValue"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: root.value
        textFormat: Text.PlainText
        font.family: "monospace"
        font.pixelSize: 12
        font.weight: root.valueWeight
        color: root.muted ? root.soft : root.ink
    }
}
