import QtQuick
import Velmar.Insights.Native

// A dashed rule of the receipt with 16 of space above and below; `stop` is the bottom edge of its
// line from the top of the item the rule sits in (where the printer pauses).
Item {
    id: root
    width: parent ? parent.width : 0
    implicitHeight: 33
    readonly property real lineBottom: 17

    ReceiptLine {
        objectName: "receiptRuleLine"
        y: 16
        width: root.width
        height: 1
        lineWidth: 1
        dashOn: 3
        dashOff: 3
        color: Qt.rgba(0.78, 0.78, 0.78, 1)
    }
}
