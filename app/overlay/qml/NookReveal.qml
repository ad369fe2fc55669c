import QtQuick

// How far the nook's content has come into view: opacity k, and a scale of 0.96 + 0.04 k about
// its top centre, so it fades in while growing down to full size.
Item {
    id: root
    objectName: "nookReveal"

    default property alias content: holder.data
    property real k: 1

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    opacity: k
    transform: Scale {
        origin.x: root.width / 2
        origin.y: 0
        xScale: 0.96 + 0.04 * root.k
        yScale: 0.96 + 0.04 * root.k
    }

    Item {
        id: holder
        anchors.fill: parent
    }
}
