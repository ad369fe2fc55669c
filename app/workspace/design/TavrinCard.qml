import QtQuick
import "." as Design

// A padded rounded container with a tint and a hairline border; content at the leading edge.
Item {
    id: root
    objectName: "tavrinCard"
    property color tint: Design.Palette.surface
    default property alias content: inner.data
    readonly property real padding: 22

    implicitWidth: inner.childrenRect.width + 2 * padding
    implicitHeight: inner.childrenRect.height + 2 * padding

    Rectangle {
        objectName: "tavrinCardBackground"
        anchors.fill: parent
        radius: 14
        color: root.tint
        border.width: 1
        border.color: Design.Palette.border
    }

    Item {
        id: inner
        objectName: "tavrinCardContent"
        anchors.fill: parent
        anchors.margins: root.padding
    }
}
