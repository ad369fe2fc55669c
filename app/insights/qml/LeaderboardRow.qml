import QtQuick
import QtQuick.Layouts
import Velmar.Design as Design
import Velmar.Design.Native

// One account of the leaderboard: the rank (a medal for the first three), the avatar, the name
// over a bar of its words against the leader's, and the words when the service sent them. The
// user's own row is washed grey, its name semibold and its bar green to ink. Every text is the
// service's, shown as plain text; the picture loads only from an https address, size-capped.
Rectangle {
    id: root
    objectName: "leaderboardRow"
    // One of LeaderboardModel.rows.
    required property var row

    readonly property bool isMe: row.isMe
    readonly property bool medalled: row.medal !== null && row.medal !== undefined

    implicitHeight: content.implicitHeight + 22
    radius: 10
    color: isMe ? Qt.rgba(Design.Palette.mist.r, Design.Palette.mist.g, Design.Palette.mist.b, 0.6) : "transparent"

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        anchors.topMargin: 11
        anchors.bottomMargin: 11
        spacing: 14

        Item {
            objectName: "rowRankCell"
            Layout.preferredWidth: 30
            Layout.fillHeight: true
            Design.DesignSymbol {
                objectName: "rowMedal"
                visible: root.medalled
                anchors.verticalCenter: parent.verticalCenter
                name: "medal.fill"
                pointSize: 15
                color: root.medalled ? root.row.medal : "transparent"
            }
            Text {
                objectName: "rowRank"
                visible: !root.medalled
                anchors.verticalCenter: parent.verticalCenter
                text: root.row.rankText
                textFormat: Text.PlainText
                font.family: "monospace"
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: root.isMe ? Design.Palette.ink : Design.Palette.muted
            }
        }

        Item {
            objectName: "rowAvatar"
            Layout.preferredWidth: 34
            Layout.preferredHeight: 34
            Layout.alignment: Qt.AlignVCenter
            // Under the photo, which stays clear until a picture has arrived.
            Rectangle {
                objectName: "rowAvatarPlaceholder"
                anchors.fill: parent
                radius: width / 2
                color: root.isMe ? Design.Palette.accent : Design.Palette.mist
                Text {
                    objectName: "rowAvatarInitial"
                    anchors.centerIn: parent
                    text: root.row.initial
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: Font.Bold
                    color: root.isMe ? "white" : Design.Palette.ink
                }
            }
            AvatarPhoto {
                objectName: "rowAvatarPhoto"
                visible: root.row.avatar.toString() !== ""
                anchors.fill: parent
                source: root.row.avatar
            }
            Rectangle {
                objectName: "rowAvatarRing"
                visible: root.medalled
                anchors.fill: parent
                radius: width / 2
                color: "transparent"
                border.width: 2
                border.color: root.medalled ? root.row.medal : "transparent"
            }
        }

        Column {
            id: nameAndBar
            // Whatever the other cells leave; not its children's width, which follows its own.
            Layout.fillWidth: true
            Layout.preferredWidth: 100
            Layout.alignment: Qt.AlignVCenter
            spacing: 5
            Text {
                objectName: "rowName"
                width: parent.width
                text: root.row.label
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 13
                font.weight: root.isMe ? Font.DemiBold : Font.Normal
                color: Qt.rgba(0, 0, 0, 0.85)
            }
            Rectangle {
                id: track
                objectName: "rowBarTrack"
                width: parent.width
                height: 6
                radius: 3
                color: Design.Palette.mist
                Rectangle {
                    objectName: "rowBarFill"
                    // Out-of-range values from the service are held to the track.
                    width: track.width * Math.max(0, Math.min(100, root.row.relativePercent)) / 100
                    height: track.height
                    radius: 3
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: root.isMe ? Design.Palette.accent : Design.Palette.border }
                        GradientStop { position: 1; color: root.isMe ? Design.Palette.ink : Design.Palette.border }
                    }
                }
            }
        }

        Column {
            objectName: "rowWords"
            visible: root.row.hasWords
            Layout.minimumWidth: 56
            Layout.alignment: Qt.AlignVCenter
            spacing: 1
            Text {
                objectName: "rowWordsCount"
                anchors.right: parent.right
                text: root.row.wordsText
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Qt.rgba(0, 0, 0, 0.85)
            }
            Text {
                anchors.right: parent.right
                text: root.row.wordsUnit
                textFormat: Text.PlainText
                font.pixelSize: 10
                color: Design.Palette.muted
            }
        }
    }
}
