import QtQuick

// Placeholder until its area lands: the interface other views build against.
Item {
    objectName: "chrome"
    property real radius: 0
    property var style
    default property alias content: holder.data
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    Item { id: holder }
}
