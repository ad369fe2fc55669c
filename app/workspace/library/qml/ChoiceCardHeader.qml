import QtQuick
import Velmar.Design as Design

// The header row of a trigger or match card: symbol, title, and the checkmark of the chosen card,
// which scales in from nothing and fades.
Item {
    id: root
    property string symbol
    property string title
    property bool selected
    property bool reduceMotion
    width: parent ? parent.width : implicitWidth
    implicitWidth: glyph.width + 6 + titleText.implicitWidth + 6 + check.width
    implicitHeight: Math.max(glyph.height, titleText.implicitHeight, check.height)

    Design.DesignSymbol {
        id: glyph
        objectName: "choiceCardSymbol"
        anchors.verticalCenter: parent.verticalCenter
        name: root.symbol
        pointSize: 13
        weight: Font.DemiBold
        color: Design.Palette.ink
    }
    Text {
        id: titleText
        objectName: "choiceCardTitle"
        anchors.left: glyph.right
        anchors.leftMargin: 6
        anchors.right: check.left
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        text: root.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: 13  // 12.5, in whole pixels
        font.weight: Font.DemiBold
        color: Qt.rgba(0, 0, 0, 0.85)
    }
    Design.DesignSymbol {
        id: check
        objectName: "choiceCardCheck"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        name: "checkmark.circle.fill"
        pointSize: 14
        weight: Font.DemiBold
        color: Design.Palette.ink
        scale: root.selected ? 1 : 0.00001
        opacity: root.selected ? 1 : 0
        visible: opacity > 0
        Behavior on scale { enabled: !root.reduceMotion; NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
        Behavior on opacity { enabled: !root.reduceMotion; NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
    }
}
