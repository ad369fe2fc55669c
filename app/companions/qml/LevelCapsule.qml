import QtQuick
import Velmar.Companions.Native

// The microphone level meter of the mirror's microphone row: a track with a glowing bar that
// follows `level` and a peak marker that holds before it falls, drawn once per display frame;
// with reduced motion the bar stands at the level and moves only when it changes.
Item {
    id: root
    objectName: "levelCapsule"

    property real level: 0
    // A microphone is attached.
    property bool active: false
    property bool reduceMotion: false
    readonly property alias meter: canvas

    implicitWidth: 168
    implicitHeight: 22
    Accessible.role: Accessible.Indicator
    Accessible.name: qsTr("Hlasitost mikrofonu")

    LevelCapsuleCanvas {
        id: canvas
        objectName: "levelCapsuleCanvas"
        anchors.fill: parent
        level: root.level
        active: root.active
        reduceMotion: root.reduceMotion
        running: !root.reduceMotion && root.visible
    }
}
