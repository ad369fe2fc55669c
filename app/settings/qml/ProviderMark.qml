import QtQuick
import Velmar.Settings.Native

// The sign-in provider's mark, fitted into the item; the blue letter G when it cannot be decoded.
Item {
    id: root
    property string provider: "google"
    // Whether the carried mark could be decoded (once per run).
    property bool decoded: image.decoded
    implicitWidth: 20
    implicitHeight: 20

    ProviderMarkImage {
        id: image
        objectName: "providerMarkImage"
        anchors.fill: parent
        visible: root.decoded
        Accessible.ignored: true
    }

    Text {
        objectName: "providerMarkLetter"
        anchors.centerIn: parent
        visible: !root.decoded
        text: "G"
        textFormat: Text.PlainText
        font.pixelSize: 15
        font.bold: true
        color: Qt.rgba(0.26, 0.52, 0.96, 1)
    }
}
