import QtQuick
import Velmar.Design as Design
import Velmar.Design.Native
import Velmar.Insights.Native

// The applications dictated into most: a header, then each application's icon (or a coloured
// badge with its initial), its name and its words, a divider between rows. The content column
// that the tab wraps in a white card.
Column {
    id: root
    objectName: "topApplicationsCard"
    // The figures' list of {name, bundleID, words}, most words first.
    property var applications: []

    width: parent ? parent.width : implicitWidth
    spacing: 4

    TopApplicationsCardModel {
        id: cardModel
        applications: root.applications
    }

    Text {
        objectName: "topApplicationsHeader"
        text: "Nejvíc diktujete v"
        textFormat: Text.PlainText
        font.pixelSize: 12
        font.weight: Font.Medium
        color: Design.Palette.muted
        bottomPadding: 8
    }

    Repeater {
        model: cardModel.rows
        delegate: Column {
            id: entry
            required property var modelData
            required property int index
            // Plain values, so the icon lookup runs again only when the application changes.
            readonly property bool hasBundleID: modelData.bundleID !== undefined && modelData.bundleID !== null
            readonly property url iconSource: DesignRules.appIconSource(modelData.name,
                                                                        hasBundleID ? String(modelData.bundleID) : undefined)
            readonly property bool hasIcon: iconSource.toString() !== ""

            objectName: "applicationRow" + index
            width: root.width
            spacing: root.spacing

            Item {
                objectName: "applicationLine"
                width: entry.width
                height: 28 + 16
                Accessible.role: Accessible.StaticText
                Accessible.name: entry.modelData.name + ", " + entry.modelData.wordsText

                TintedImage {
                    objectName: "applicationIcon"
                    visible: entry.hasIcon
                    anchors.verticalCenter: parent.verticalCenter
                    width: 28
                    height: 28
                    source: entry.hasIcon ? entry.iconSource.toString() : ""
                    tinted: false
                    cornerRadius: 7
                }
                Rectangle {
                    objectName: "applicationBadge"
                    visible: !entry.hasIcon
                    anchors.verticalCenter: parent.verticalCenter
                    width: 28
                    height: 28
                    radius: 14
                    color: entry.modelData.badgeColor
                    Text {
                        objectName: "applicationInitial"
                        anchors.centerIn: parent
                        text: entry.modelData.initial
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        font.weight: Font.Bold
                        color: "white"
                    }
                }
                Text {
                    objectName: "applicationName"
                    x: 28 + 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, parent.width - x - 12 - 8 - 12 - words.implicitWidth)
                    text: entry.modelData.name
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: Design.Palette.ink
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Text {
                    id: words
                    objectName: "applicationWords"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: entry.modelData.wordsText
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Design.Palette.muted
                }
            }
            Rectangle {
                objectName: "applicationDivider"
                visible: entry.modelData.divider
                width: entry.width
                height: 1
                color: Design.Palette.border
            }
        }
    }
}
