import QtQuick
import Velmar.Design.Native
import "." as Design

// A large feature card: a text column and a graphic over a backdrop that rises under the pointer.
Item {
    id: root
    objectName: "brandFeatureCard"
    property string overline
    property string title
    property string detail
    // The card's maximum width; undefined: as wide as offered.
    property var maxWidth
    property real minHeight: 220
    property bool showLogo: false
    // The graphic, built each time the card builds its content.
    property Component graphic

    property bool hovered: pointer.containsMouse
    readonly property bool moving: hovered && !DesignSettings.reduceMotion
    readonly property int duration: DesignSettings.reduceMotion ? 0 : 450

    implicitWidth: maxWidth !== undefined ? maxWidth : row.implicitWidth + 60
    implicitHeight: minHeight
    // Exactly minHeight tall, never wider than maxWidth.
    height: minHeight
    width: maxWidth !== undefined && parent ? Math.min(maxWidth, parent.width) : (parent ? parent.width : implicitWidth)

    // The shadow follows the hover even with reduce motion, at once.
    SoftShadowItem {
        objectName: "brandFeatureCardShadow"
        anchors.fill: parent
        anchors.margins: -40
        cornerRadius: 22
        color: Qt.rgba(Design.Palette.accent.r, Design.Palette.accent.g, Design.Palette.accent.b, root.hovered ? 0.14 : 0.09)
        radius: root.hovered ? 24 : 18
        offsetY: root.hovered ? 10 : 7
        scale: card.scale
    }

    Item {
        id: card
        anchors.fill: parent
        clip: true
        scale: root.moving ? 1.006 : 1
        Behavior on scale { enabled: root.duration > 0; NumberAnimation { duration: 450; easing.type: Easing.InOutQuad } }

        BrandFeatureBackdropItem {
            objectName: "brandFeatureCardBackdrop"
            anchors.fill: parent
            cornerRadiusClip: 22
            active: root.moving ? 1 : 0
            Behavior on active { NumberAnimation { duration: 750; easing.type: Easing.InOutQuad } }
        }

        Row {
            id: row
            anchors.verticalCenter: parent.verticalCenter
            x: 30
            width: parent.width - 60
            spacing: 28

            Column {
                id: textColumn
                objectName: "brandFeatureCardText"
                anchors.verticalCenter: parent.verticalCenter
                width: row.width - row.spacing - (graphicLoader.item ? graphicLoader.width : 0)
                spacing: root.showLogo ? 10 : 15

                Item {
                    objectName: "brandFeatureCardLogoRow"
                    visible: root.showLogo
                    width: 92
                    height: 27
                    Design.BrandLogo {
                        size: 16
                        tint: Qt.rgba(Design.Palette.ink.r, Design.Palette.ink.g, Design.Palette.ink.b, 0.86)
                        width: 92
                        height: 26
                    }
                }
                Text {
                    objectName: "brandFeatureCardOverline"
                    text: root.overline.toUpperCase()
                    textFormat: Text.PlainText
                    font.pointSize: 10.5 * 0.75  // 10.5 px: pixelSize takes whole pixels only
                    font.weight: Font.DemiBold
                    font.letterSpacing: 2.1
                    color: Qt.rgba(Design.Palette.ink.r, Design.Palette.ink.g, Design.Palette.ink.b, 0.6)
                }
                Text {
                    objectName: "brandFeatureCardTitle"
                    width: parent.width
                    text: root.title
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pixelSize: 29
                    font.weight: Font.Bold
                    font.letterSpacing: -0.8
                    color: Design.Palette.ink
                }
                Text {
                    objectName: "brandFeatureCardDetail"
                    width: Math.min(390, parent.width)
                    text: root.detail
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    lineHeightMode: Text.FixedHeight
                    lineHeight: font.pixelSize * 1.2 + 2
                    font.pixelSize: 13
                    color: Qt.rgba(Design.Palette.ink.r, Design.Palette.ink.g, Design.Palette.ink.b, 0.67)
                }
            }

            Loader {
                id: graphicLoader
                objectName: "brandFeatureCardGraphic"
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: root.graphic
                transform: Translate {
                    x: root.moving ? -3 : 0
                    y: root.moving ? -2 : 0
                    Behavior on x { enabled: root.duration > 0; NumberAnimation { duration: 450; easing.type: Easing.InOutQuad } }
                    Behavior on y { enabled: root.duration > 0; NumberAnimation { duration: 450; easing.type: Easing.InOutQuad } }
                }
            }
        }
    }

    Rectangle {
        objectName: "brandFeatureCardBorder"
        anchors.fill: parent
        scale: card.scale
        radius: 22
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(Design.Palette.accent.r, Design.Palette.accent.g, Design.Palette.accent.b, 0.2)
    }

    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
    }
}
