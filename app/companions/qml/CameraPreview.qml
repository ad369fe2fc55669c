import QtQuick
import Velmar.Overlay.Native as OverlayNative
import Velmar.Companions.Native

// The mirror's live picture, filling the item and cropped to its rounded rectangle (the capture
// session hands over pictures already flipped like a mirror). In the panel the picture is also a
// handle: dragging it moves the panel, a double click puts the panel back beside the overlay, and
// the pointer is an open hand over it. Embedded in the notch it leaves presses to what encloses it.
Item {
    id: root
    objectName: "cameraPreview"

    property QtObject mirror
    property real radius: 15
    readonly property bool embedded: mirror ? mirror.embedded : false

    OverlayNative.CameraPreview {
        objectName: "cameraPreviewPicture"
        anchors.fill: parent
        mirror: root.mirror
        radius: root.radius
    }

    PanelDrag { id: drag }

    MouseArea {
        id: handle
        objectName: "cameraPreviewHandle"
        anchors.fill: parent
        enabled: !root.embedded
        cursorShape: root.embedded ? Qt.ArrowCursor : Qt.OpenHandCursor
        // The panel moves once the pointer does, so a double click never starts a move.
        property point pressedAt
        property bool moving: false
        onPressed: (mouse) => {
            pressedAt = Qt.point(mouse.x, mouse.y)
            moving = false
        }
        onPositionChanged: (mouse) => {
            if (!moving) {
                moving = true
                drag.press(handle, pressedAt)
            }
            drag.move(handle, Qt.point(mouse.x, mouse.y))
        }
        onReleased: {
            moving = false
            drag.release()
        }
        onDoubleClicked: if (root.mirror) root.mirror.relayout()
    }
}
