import QtQuick

// How the nook's content comes into view: at k 0 invisible and at 96 % of its size hanging from
// its top edge, at k 1 as it is; in between it fades in while growing downward.
Item {
    id: root
    objectName: "nookReveal"

    default property alias content: holder.data
    property real k: 1

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    opacity: k
    transform: Scale {
        objectName: "nookRevealScale"
        origin.x: root.width / 2
        origin.y: 0
        xScale: 0.96 + 0.04 * root.k
        yScale: 0.96 + 0.04 * root.k
    }

    Item {
        id: holder
        objectName: "nookRevealContent"
        anchors.fill: parent
    }
}
