import QtQuick

// The press feedback of the nook's buttons: the whole label shrinks to 0.88 about its centre
// while pressed and springs back on release. It multiplies any scale the label carries itself.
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
        Behavior on scale {
            SpringAnimation { spring: 2 * Math.PI / 0.2; damping: 0.7 }
        }
    }
}
