import QtQuick

// The press feedback of the nook's buttons: the content shrinks about its centre while pressed.
Item {
    id: root
    objectName: "nookPressStyle"

    default property alias content: face.data
    property bool pressed: false

    implicitWidth: face.childrenRect.width
    implicitHeight: face.childrenRect.height

    Item {
        id: face
        objectName: "nookPressFace"
        width: root.width
        height: root.height
        scale: root.pressed ? 0.88 : 1
    }
}
