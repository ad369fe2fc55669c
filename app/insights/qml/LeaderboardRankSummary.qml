import QtQuick
import QtQuick.Layouts
import Velmar.Design as Design

// The user's own place: a medal or trophy badge, the rank and, when the service counted them,
// the user's words at the trailing edge, on a pale rounded wash.
Rectangle {
    id: root
    objectName: "rankSummary"
    property string rankText
    property int rank: 0
    // The rank's medal colour, or null.
    property var medal: null
    property bool hasWords: false
    property string wordsText
    property string wordsUnit

    readonly property bool medalled: medal !== null && medal !== undefined

    implicitHeight: row.implicitHeight + 40
    radius: 16
    color: Qt.rgba(Design.Palette.canvas.r, Design.Palette.canvas.g, Design.Palette.canvas.b, 0.5)
    border.width: 1
    border.color: Design.Palette.border

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 20
        spacing: 18

        Item {
            objectName: "rankBadge"
            implicitWidth: 54
            implicitHeight: 54
            Layout.alignment: Qt.AlignVCenter
            Rectangle {
                objectName: "rankBadgeFill"
                anchors.fill: parent
                radius: width / 2
                color: root.medalled ? Qt.rgba(root.medal.r, root.medal.g, root.medal.b, 0.22)
                                     : Qt.rgba(Design.Palette.mint.r, Design.Palette.mint.g, Design.Palette.mint.b, 0.5)
            }
            Design.DesignSymbol {
                objectName: "rankBadgeSymbol"
                anchors.centerIn: parent
                name: root.rank < 4 ? "medal.fill" : "trophy.fill"
                pointSize: 21
                color: root.medalled ? root.medal : Design.Palette.ink
            }
        }

        Column {
            Layout.alignment: Qt.AlignVCenter
            spacing: 2
            Text {
                objectName: "rankSummaryRank"
                text: root.rankText
                textFormat: Text.PlainText
                font.pixelSize: 32
                font.weight: Font.Bold
                font.letterSpacing: -1
                color: Qt.rgba(0, 0, 0, 0.85)
            }
            Text {
                text: "vaše pořadí"
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Design.Palette.muted
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 8
        }

        Column {
            objectName: "rankSummaryWords"
            visible: root.hasWords
            Layout.alignment: Qt.AlignVCenter
            spacing: 2
            Text {
                objectName: "rankSummaryWordsCount"
                anchors.right: parent.right
                text: root.wordsText
                textFormat: Text.PlainText
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: Qt.rgba(0, 0, 0, 0.85)
            }
            Text {
                anchors.right: parent.right
                objectName: "rankSummaryWordsUnit"
                text: root.wordsUnit
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: Design.Palette.muted
            }
        }
    }
}
