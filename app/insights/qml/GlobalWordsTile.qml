import QtQuick
import Velmar.Design as Design

// The words all accounts dictated, over the number of accounts that dictate. The texts come
// formatted: the Czech count and the accounts footer.
TotalsTileFrame {
    id: root
    objectName: "globalWordsTile"
    property string wordsText
    property string wordsUnit
    property string accountsText

    fill: Qt.rgba(Design.Palette.canvas.r, Design.Palette.canvas.g, Design.Palette.canvas.b, 0.42)

    header: Item {
        width: parent.width
        height: Math.max(titles.height, symbol.height)
        Column {
            id: titles
            width: parent.width - symbol.width - 10
            spacing: 5
            Text {
                objectName: "globalWordsTitle"
                width: parent.width
                text: "Celkem nadiktováno"
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 18
                font.weight: Font.DemiBold
                font.letterSpacing: -0.3
                color: Qt.rgba(0, 0, 0, 0.85)
            }
            Text {
                width: parent.width
                text: "slova všech účtů dohromady"
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 12
                color: Design.Palette.muted
            }
        }
        Design.DesignSymbol {
            id: symbol
            objectName: "globalWordsSymbol"
            anchors.right: parent.right
            name: "waveform"
            pointSize: 24
            weight: Font.Light
            color: Design.Palette.ink
        }
    }

    value: Item {
        width: parent.width
        height: count.height
        // The fonts here run wider than the ones these sizes were drawn for: a count that would
        // push its unit past the tile shrinks, as the time tile's value does, to at most 0.6.
        Text {
            id: count
            objectName: "globalWordsValue"
            width: Math.min(implicitWidth, parent.width - unit.implicitWidth - 9)
            height: fullSize.height
            verticalAlignment: Text.AlignBottom
            text: root.wordsText
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: Math.ceil(54 * 0.6)
            font.pixelSize: 54
            font.weight: Font.DemiBold
            font.letterSpacing: -2.2
            color: Qt.rgba(0, 0, 0, 0.85)
        }
        FontMetrics {
            id: fullSize
            font.pixelSize: 54
            font.weight: Font.DemiBold
        }
        Text {
            id: unit
            objectName: "globalWordsUnit"
            anchors.left: count.left
            anchors.leftMargin: count.contentWidth + 9
            anchors.baseline: count.baseline
            text: root.wordsUnit
            textFormat: Text.PlainText
            font.pixelSize: 15
            font.weight: Font.Medium
            color: Design.Palette.muted
        }
    }

    footer: Item {
        width: parent.width
        height: accounts.height + 4
        Design.DesignSymbol {
            objectName: "globalWordsPeople"
            anchors.verticalCenter: accounts.verticalCenter
            name: "person.2"
            pointSize: 11
            color: Design.Palette.muted
        }
        Text {
            id: accounts
            objectName: "globalWordsAccounts"
            x: 11 + 8
            y: 4
            width: parent.width - x
            text: root.accountsText
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Qt.rgba(0, 0, 0, 0.85)
        }
    }
}
