import QtQuick

// Placeholder until its area lands: the interface other views build against.
Item {
    objectName: "surface"
    property real radius: 0
    property QtObject model
    default property alias content: holder.data
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    Item { id: holder }
}
