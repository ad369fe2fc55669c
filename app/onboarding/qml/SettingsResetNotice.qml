import QtQuick
import Velmar.Design as Design

// The one notice of a start whose settings file could not be read, for the screens that come
// before the overview (the sign-in and the onboarding): the warning symbol and the text, on an
// opaque pale orange band, so that it reads alike on any background. Shown only while there is a
// text.
//   text: the notice; empty hides the band
Rectangle {
    id: root
    objectName: "settingsResetNotice"
    property string text

    visible: text.length > 0
    implicitWidth: 480
    implicitHeight: visible ? Math.max(noticeSymbol.height, noticeText.implicitHeight) + 20 : 0
    radius: 10
    color: "#fff4e5"
    border.width: 1
    border.color: Qt.rgba(1, 0.584, 0, 0.35)
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    Design.DesignSymbol {
        id: noticeSymbol
        x: 14
        y: 10 + 1
        name: "exclamationmark.circle"
        pointSize: 14
        color: "#ff9500"
    }
    Text {
        id: noticeText
        objectName: "settingsResetNoticeText"
        x: noticeSymbol.x + noticeSymbol.width + 10
        y: 10
        width: root.width - x - 14
        text: root.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: Design.Palette.ink
    }
}
