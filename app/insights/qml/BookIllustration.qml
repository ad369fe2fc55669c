import QtQuick
import Velmar.Design as Design
import Velmar.Design.Native
import Velmar.Insights.Native

// A shelf of the four books' spines standing on a thin line; the active one wider and opaque.
Item {
    id: root
    property int activeIndex: 0
    property bool reduceMotion: false

    implicitWidth: 104
    implicitHeight: 72
    Accessible.ignored: true

    Row {
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 3

        Repeater {
            model: 4
            delegate: Item {
                id: slot
                required property int index
                objectName: "illustrationSpine" + index
                anchors.bottom: parent.bottom
                width: BookShelf.spineWidth(index, root.activeIndex)
                height: BookShelf.spineHeight(index)
                opacity: BookShelf.spineOpacity(index, root.activeIndex)
                Behavior on width {
                    enabled: !root.reduceMotion
                    NumberAnimation { duration: 450; easing.type: Easing.InOutQuad }
                }
                Behavior on opacity {
                    enabled: !root.reduceMotion
                    NumberAnimation { duration: 450; easing.type: Easing.InOutQuad }
                }

                SoftShadowItem {
                    x: 1
                    width: parent.width
                    height: parent.height
                    color: Qt.rgba(Design.Palette.ink.r, Design.Palette.ink.g, Design.Palette.ink.b, 0.09)
                    radius: 2
                    offsetY: 2
                    cornerRadius: 2.5
                }
                BookSpine {
                    anchors.fill: parent
                    index: slot.index
                    selected: slot.index === root.activeIndex
                    reduceMotion: root.reduceMotion
                }
            }
        }
    }
    Rectangle {
        objectName: "illustrationShelf"
        y: root.height - height + 2
        width: root.width
        height: 1
        color: Qt.rgba(Design.Palette.ink.r, Design.Palette.ink.g, Design.Palette.ink.b, 0.18)
    }
}
