import QtQuick
import Velmar.Design as Design
import Velmar.Insights.Native

// One book's spine in the frame its parent gives it: a tinted body with light bands, pale
// above the book's progress when one is given, outlined strongly when selected.
Item {
    id: root
    property int index: 0
    property bool selected: false
    property var progress: undefined    // undefined or null: no veil
    property bool reduceMotion: false

    readonly property color tint: BookShelf.tint(root.index)
    readonly property bool veiled: root.progress !== undefined && root.progress !== null
    readonly property real veil: BookShelf.veil(root.progress)
    readonly property real radius: 2.5

    Accessible.ignored: true

    Rectangle {
        objectName: "spineBody"
        anchors.fill: parent
        radius: root.radius
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Qt.rgba(root.tint.r, root.tint.g, root.tint.b, 0.8) }
            GradientStop { position: 0.5; color: root.tint }
            GradientStop { position: 1; color: Qt.rgba(root.tint.r, root.tint.g, root.tint.b, 0.88) }
        }
    }
    Rectangle {
        x: 2
        width: 2
        height: root.height
        color: Qt.rgba(1, 1, 1, 0.22)
    }
    Rectangle {
        y: 4
        width: root.width
        height: 1.5
        color: Qt.rgba(1, 1, 1, 0.65)
    }
    Rectangle {
        y: root.height - 4 - height
        width: root.width
        height: 1.5
        color: Qt.rgba(1, 1, 1, 0.65)
    }
    // The veil from the top down to the progress; clipped flat at its lower edge, rounded with
    // the body above.
    Item {
        id: veilClip
        objectName: "spineVeil"
        visible: root.veiled
        width: root.width
        height: root.height * root.veil
        clip: true
        Behavior on height {
            enabled: !root.reduceMotion
            NumberAnimation { duration: 600; easing.type: Easing.InOutQuad }
        }
        Rectangle {
            width: root.width
            height: root.height
            radius: root.radius
            color: Qt.rgba(1, 1, 1, 0.5)
        }
    }
    Rectangle {
        objectName: "spineOutline"
        anchors.fill: parent
        radius: root.radius
        color: "transparent"
        border.width: root.selected ? 1.5 : 0.5
        border.color: Qt.rgba(Design.Palette.ink.r, Design.Palette.ink.g, Design.Palette.ink.b, root.selected ? 0.65 : 0.12)
    }
}
