import QtQuick

// The stage's notice when the camera is refused or missing: the icon, the text and, when
// `buttonTitle` is given, a white capsule button that calls `activated`.
Column {
    id: root
    objectName: "mirrorMessage"

    property string icon
    property string text
    property string buttonTitle
    signal activated()

    spacing: 10

    Text {
        objectName: "mirrorMessageIcon"
        anchors.horizontalCenter: parent.horizontalCenter
        text: root.icon
        textFormat: Text.PlainText
        font.pixelSize: 26
    }
    Text {
        objectName: "mirrorMessageText"
        anchors.horizontalCenter: parent.horizontalCenter
        width: root.width - 48
        text: root.text
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        color: "white"
        font.pixelSize: 13
        font.weight: Font.Medium
    }
    Rectangle {
        id: button
        objectName: "mirrorMessageButton"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: root.buttonTitle !== ""
        width: buttonLabel.implicitWidth + 24
        height: buttonLabel.implicitHeight + 12
        radius: height / 2
        color: "white"
        Accessible.role: Accessible.Button
        Accessible.name: root.buttonTitle
        Accessible.onPressAction: root.activated()

        Text {
            id: buttonLabel
            objectName: "mirrorMessageButtonLabel"
            anchors.centerIn: parent
            text: root.buttonTitle
            textFormat: Text.PlainText
            color: "black"
            font.pixelSize: 12
            font.weight: Font.DemiBold
        }
        MouseArea {
            objectName: "mirrorMessageButtonArea"
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: root.activated()
        }
    }
}
