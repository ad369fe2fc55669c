import QtQuick
import Velmar.Design as Design

// The frame both totals tiles share: header, a flexible space of at least 12, the value line,
// the footer and a flexible space, inset by 24, at least 240 high; the spare height is shared
// by the two spaces, so the footer is pushed down. A rounded fill with a hairline inside its edge.
Item {
    id: root
    property color fill: "white"
    property alias header: headerSlot.data
    property alias value: valueSlot.data
    property alias footer: footerSlot.data

    readonly property real padding: 24
    readonly property real minimumHeight: 240
    readonly property real contentHeight: headerSlot.height + valueSlot.height + footerSlot.height
    readonly property real spare: Math.max(0, minimumHeight - 2 * padding - contentHeight)
    readonly property real topSpace: Math.max(12, spare / 2)
    readonly property real bottomSpace: Math.max(0, spare - topSpace)

    implicitWidth: 300
    implicitHeight: 2 * padding + contentHeight + topSpace + bottomSpace

    Rectangle {
        objectName: "totalsTileBackground"
        anchors.fill: parent
        radius: 24
        color: root.fill
        border.width: 1
        border.color: Design.Palette.border
    }

    Item {
        id: headerSlot
        objectName: "totalsTileHeader"
        x: root.padding
        y: root.padding
        width: root.width - 2 * root.padding
        height: childrenRect.height
    }
    Item {
        id: valueSlot
        objectName: "totalsTileValue"
        x: root.padding
        y: headerSlot.y + headerSlot.height + root.topSpace
        width: headerSlot.width
        height: childrenRect.height
    }
    Item {
        id: footerSlot
        objectName: "totalsTileFooter"
        x: root.padding
        y: valueSlot.y + valueSlot.height
        width: headerSlot.width
        height: childrenRect.height
    }
}
