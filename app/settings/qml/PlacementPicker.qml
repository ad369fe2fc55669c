import QtQuick
import Velmar.Design as Design
import Velmar.Design.Native
import Velmar.Settings.Native

// Where the recording strip shows: a miniature screen with a track near each edge and a dark
// marker on the chosen one, which springs to a newly clicked track. Keeps no copy of the
// placement: a click only asks the owner of `placement` to change it.
Row {
    id: root
    objectName: "placementPicker"
    // The OverlayPlacement raw value.
    property string placement
    property bool reduceMotion: DesignSettings.reduceMotion
    signal chosen(string placement)

    // True from a click here until the marker has arrived: only then does it travel. A change
    // made elsewhere moves it at once.
    property bool springing: false

    spacing: 16

    function choose(next) {
        const before = root.placement;
        root.springing = !root.reduceMotion && next !== before;
        root.chosen(next);
        // The owner kept the value: nothing will move.
        if (root.placement === before) root.springing = false;
    }
    function settled() {
        if (marker.x === picker.marker.x && marker.y === picker.marker.y && marker.width === picker.marker.width
                && marker.height === picker.marker.height)
            root.springing = false;
    }

    PlacementPickerModel {
        id: picker
        placement: root.placement
    }

    Item {
        id: screen
        objectName: "placementScreen"
        anchors.verticalCenter: parent.verticalCenter
        width: picker.screenWidth
        height: picker.screenHeight

        Rectangle {
            anchors.fill: parent
            radius: picker.screenRadius
            color: Design.Palette.canvas
            border.width: 1
            border.color: Design.Palette.border
        }

        Repeater {
            model: picker.tracks
            delegate: Item {
                id: track
                required property var modelData
                readonly property bool selected: modelData.placement === root.placement
                objectName: "placementTrack_" + modelData.placement
                // The margin around the thin track is part of what a click hits.
                x: modelData.x - picker.hitMargin
                y: modelData.y - picker.hitMargin
                width: modelData.width + 2 * picker.hitMargin
                height: modelData.height + 2 * picker.hitMargin

                Accessible.role: Accessible.Button
                Accessible.name: modelData.accessibleName
                Accessible.selectable: true
                Accessible.selected: selected
                Accessible.onPressAction: root.choose(modelData.placement)
                // The keyboard presses it as the mouse does: Tab reaches it, Space or Return presses it.
                activeFocusOnTab: true
                Keys.onPressed: (event) => {
                    if (event.isAutoRepeat || (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return
                                               && event.key !== Qt.Key_Enter))
                        return
                    event.accepted = true
                    root.choose(modelData.placement)
                }
                Design.FocusRing {}

                Rectangle {
                    objectName: "trackLine"
                    x: picker.hitMargin
                    y: picker.hitMargin
                    width: track.modelData.width
                    height: track.modelData.height
                    radius: Math.min(width, height) / 2
                    color: Design.Palette.border
                }
                MouseArea {
                    id: mouse
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: root.choose(track.modelData.placement)
                }
                HandCursor {
                    hovering: mouse.containsMouse
                }
            }
        }

        // One marker for all tracks, so a new choice moves and reshapes it instead of showing a
        // second one.
        Rectangle {
            id: marker
            objectName: "placementMarker"
            visible: picker.hasMarker
            x: picker.marker.x
            y: picker.marker.y
            width: picker.marker.width
            height: picker.marker.height
            radius: Math.min(width, height) / 2
            color: Qt.rgba(0, 0, 0, 0.8)
            // The spring is over once every side has arrived.
            onXChanged: if (root.springing) root.settled()
            onYChanged: if (root.springing) root.settled()
            onWidthChanged: if (root.springing) root.settled()
            onHeightChanged: if (root.springing) root.settled()

            Behavior on x {
                enabled: root.springing
                SpringAnimation { spring: picker.spring; damping: picker.springDamping }
            }
            Behavior on y {
                enabled: root.springing
                SpringAnimation { spring: picker.spring; damping: picker.springDamping }
            }
            Behavior on width {
                enabled: root.springing
                SpringAnimation { spring: picker.spring; damping: picker.springDamping }
            }
            Behavior on height {
                enabled: root.springing
                SpringAnimation { spring: picker.spring; damping: picker.springDamping }
            }
        }
    }

    Column {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        Text {
            objectName: "placementHeadline"
            text: picker.headline
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.Medium
            color: Qt.rgba(0, 0, 0, 0.85)
        }
        Text {
            objectName: "placementCaption"
            text: picker.caption
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Design.Palette.muted
        }
    }
}
