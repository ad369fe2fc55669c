import QtQuick
import QtQuick.Window
import Velmar.Overlay.Native

// The keep-awake durations as a menu in a popup window of its own beside a point; a chosen
// duration goes to the model's pick.
Item {
    id: root
    objectName: "keepAwakeMenu"

    property QtObject model

    function openAt(item, x, y) {
        const at = item.mapToGlobal(x, y)
        popup.x = at.x
        popup.y = at.y
        popup.show()
        popup.requestActivate()
    }

    Window {
        id: popup
        objectName: "keepAwakeMenuWindow"
        flags: Qt.Popup | Qt.FramelessWindowHint
        color: Qt.rgba(0.16, 0.16, 0.17, 1)
        width: list.implicitWidth
        height: list.implicitHeight

        Column {
            id: list
            padding: 4
            Repeater {
                model: NookRules.awakeDurations()
                Rectangle {
                    required property var modelData
                    objectName: "keepAwakeMenuItem_" + modelData.id
                    width: 140
                    height: 24
                    radius: 4
                    color: area.containsMouse ? Qt.rgba(1, 1, 1, 0.12) : "transparent"
                    Text {
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        text: parent.modelData.title
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: 13
                    }
                    MouseArea {
                        id: area
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: {
                            popup.close()
                            if (root.model) root.model.awakePick(parent.modelData.id)
                        }
                    }
                }
            }
        }
    }
}
