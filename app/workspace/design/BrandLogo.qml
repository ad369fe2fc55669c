import QtQuick
import Velmar.Design.Native
// Qualified: Qt Quick has a Palette type of its own.
import "." as Design

// The product logo, leading-aligned and vertically centred in its frame: the logo image (a
// silhouette in the tint when one is given), or the word mark in heavy type.
Item {
    id: root
    objectName: "brandLogo"
    property real size: 9.2
    property bool compact: false
    // A colour, or undefined for none.
    property var tint
    // The image drawn; the process-wide logo unless set.
    property string source: BrandLogoRules.logoSource()

    readonly property bool tinted: tint !== undefined && tint !== null
    readonly property size frame: BrandLogoRules.frame(size, compact)

    implicitWidth: frame.width
    implicitHeight: frame.height

    Accessible.role: Accessible.Graphic
    Accessible.name: qsTr("Velmar")

    TintedImage {
        id: image
        objectName: "brandLogoImage"
        visible: root.source !== ""
        source: root.source
        tinted: root.tinted
        tint: root.tinted ? root.tint : "transparent"
        // Fitted to the frame with its aspect kept, then set at the leading edge.
        readonly property real aspect: implicitHeight > 0 ? implicitWidth / implicitHeight : 0
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        width: aspect > 0 ? Math.min(root.width, root.height * aspect) : 0
        height: aspect > 0 ? width / aspect : 0
    }

    Text {
        objectName: "brandLogoWord"
        visible: root.source === ""
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        text: BrandLogoRules.word()
        textFormat: Text.PlainText
        font.pixelSize: Math.max(1, BrandLogoRules.fontSize(root.size, root.compact))
        font.weight: Font.Black
        font.letterSpacing: BrandLogoRules.letterSpacing(root.size)
        color: root.tinted ? root.tint : Design.Palette.ink
    }
}
