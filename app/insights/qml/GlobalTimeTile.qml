import QtQuick
import Velmar.Design as Design

// The typing time dictation saved all accounts; the value comes as the saved-time text and
// shrinks to at most 0.6 of its size to stay on one line.
TotalsTileFrame {
    id: root
    objectName: "globalTimeTile"
    property string savedTimeText

    fill: "white"

    header: Item {
        width: parent.width
        height: Math.max(titles.height, symbol.height)
        Column {
            id: titles
            width: parent.width - symbol.width - 10
            spacing: 3
            Design.BrandLogo {
                objectName: "globalTimeLogo"
                size: 22
                compact: false
                tint: Design.Palette.ink
            }
            Text {
                objectName: "globalTimeTitle"
                width: parent.width
                text: "ušetřil lidem"
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 18
                font.weight: Font.DemiBold
                font.letterSpacing: -0.3
                color: Qt.rgba(0, 0, 0, 0.85)
            }
            Text {
                width: parent.width
                text: "oproti běžnému psaní"
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 12
                color: Design.Palette.muted
            }
        }
        Design.DesignSymbol {
            id: symbol
            objectName: "globalTimeSymbol"
            anchors.right: parent.right
            name: "clock"
            pointSize: 24
            weight: Font.Light
            color: Design.Palette.ink
        }
    }

    value: Text {
        objectName: "globalTimeValue"
        width: parent.width
        // The height of the full size, so a shrunk text keeps the line's place.
        height: fullSize.height
        verticalAlignment: Text.AlignBottom
        text: root.savedTimeText
        textFormat: Text.PlainText
        maximumLineCount: 1
        elide: Text.ElideRight
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: Math.ceil(54 * 0.6)
        font.pixelSize: 54
        font.weight: Font.DemiBold
        font.letterSpacing: -2.2
        color: Qt.rgba(0, 0, 0, 0.85)

        FontMetrics {
            id: fullSize
            font.pixelSize: 54
            font.weight: Font.DemiBold
        }
    }

    footer: Item {
        width: parent.width
        height: 6 + Math.max(badge.height, caption.height)
        Rectangle {
            id: badge
            objectName: "globalTimeBadge"
            y: 6
            width: 32
            height: 32
            radius: 16
            color: Design.Palette.mint
            Design.DesignSymbol {
                anchors.centerIn: parent
                name: "bolt.fill"
                pointSize: 14
                weight: Font.DemiBold
                color: Design.Palette.ink
            }
        }
        Text {
            id: caption
            objectName: "globalTimeCaption"
            anchors.left: badge.right
            anchors.leftMargin: 10
            anchors.right: parent.right
            anchors.verticalCenter: badge.verticalCenter
            text: "čas, který zůstal na práci"
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 13
            font.weight: Font.Medium
            color: Design.Palette.muted
        }
    }
}
