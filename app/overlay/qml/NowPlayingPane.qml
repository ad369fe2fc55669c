import QtQuick
import Velmar.Design as Design
import Velmar.Overlay.Native

// The nook's left pane: the playing track's cover, title, artist and player with previous,
// play or pause and next buttons; without a track a dimmed placeholder of the same shape.
Item {
    id: root
    objectName: "nowPlayingPane"

    property QtObject now

    readonly property var track: now && now.track ? now.track : ({})
    readonly property bool hasTrack: Object.keys(track).length > 0
    readonly property bool playing: hasTrack && track.playing === true
    // What is left beside the cover for the texts.
    readonly property real textRoom: Math.max(0, width - cover.width - row.spacing)

    // From the texts' natural widths, not their cut ones.
    implicitWidth: cover.width + row.spacing
                   + (hasTrack ? Math.max(title.implicitWidth, artist.implicitWidth, player.implicitWidth, transport.width)
                               : Math.max(96, players.implicitWidth, dimmed.width))
    implicitHeight: Math.max(92, hasTrack ? details.implicitHeight : placeholder.implicitHeight)

    Row {
        id: row
        objectName: "nowPlayingRow"
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12

        // Assistive technology reads the placeholder row as one element.
        Accessible.role: Accessible.Grouping
        Accessible.name: root.hasTrack ? "" : "Nic nehraje"

        NotchCover {
            id: cover
            objectName: "nowPlayingCover"
            anchors.verticalCenter: parent.verticalCenter
            now: root.now
            size: 92
            radius: 16
        }

        Column {
            id: details
            objectName: "nowPlayingDetails"
            visible: root.hasTrack
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2

            component Line: Text {
                width: Math.min(implicitWidth, root.textRoom)
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                wrapMode: Text.NoWrap
            }

            Line {
                id: title
                objectName: "nowPlayingTitle"
                text: root.hasTrack ? String(root.track.title || "") : ""
                color: OverlayColors.content
                font.pixelSize: 13
                font.weight: Font.Bold
            }
            Line {
                id: artist
                objectName: "nowPlayingArtist"
                text: root.hasTrack ? String(root.track.artist || "") : ""
                color: OverlayColors.mutedText
                font.pointSize: OverlayDrawing.pointsForPixels(11.5)
            }
            Line {
                id: player
                objectName: "nowPlayingPlayer"
                text: root.hasTrack ? NookRules.playerName(String(root.track.app || "")) : ""
                color: OverlayColors.faintText
                font.pixelSize: 10
            }
            // The transport row, 8 below the player line.
            Item {
                width: transport.width
                height: transport.height + 8

                Row {
                    id: transport
                    objectName: "nowPlayingTransport"
                    y: 8
                    spacing: 16

                    Repeater {
                        model: ["previous", "playPause", "next"]
                        PlainButton {
                            id: transportButton
                            required property string modelData
                            readonly property var face: NookRules.transport(modelData, root.playing)
                            objectName: "nowPlaying_" + modelData
                            width: 18
                            height: 18
                            accessibleName: face.help
                            helpText: face.help
                            onClicked: if (root.now) root.now.sendCommand(face.command)

                            Design.DesignSymbol {
                                objectName: "nowPlayingSymbol_" + transportButton.modelData
                                x: (18 - width) / 2
                                y: (18 - height) / 2
                                name: transportButton.face.symbol
                                pointSize: 11
                                weight: Font.DemiBold
                                color: OverlayColors.content
                            }
                        }
                    }
                }
            }
        }

        Column {
            id: placeholder
            objectName: "nowPlayingPlaceholder"
            visible: !root.hasTrack
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6

            Rectangle {
                objectName: "nowPlayingPlaceholderTitle"
                width: 96
                height: 9
                radius: height / 2
                color: OverlayColors.placeholderTitle
            }
            Rectangle {
                objectName: "nowPlayingPlaceholderArtist"
                width: 64
                height: 8
                radius: height / 2
                color: OverlayColors.placeholderArtist
            }
            Text {
                id: players
                objectName: "nowPlayingPlaceholderPlayers"
                width: Math.min(implicitWidth, root.textRoom)
                text: "Spotify nebo Rhythmbox"
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                color: OverlayColors.faintText
                font.pixelSize: 10
            }
            Item {
                width: dimmed.width
                height: dimmed.height + 2

                Row {
                    id: dimmed
                    objectName: "nowPlayingPlaceholderTransport"
                    y: 2
                    spacing: 16

                    Repeater {
                        model: ["backward.fill", "play.fill", "forward.fill"]
                        Item {
                            required property string modelData
                            objectName: "nowPlayingPlaceholder_" + modelData
                            width: 18
                            height: 18

                            Design.DesignSymbol {
                                anchors.centerIn: parent
                                name: parent.modelData
                                pointSize: 11
                                weight: Font.DemiBold
                                color: OverlayColors.placeholderSymbol
                            }
                        }
                    }
                }
            }
        }
    }
}
