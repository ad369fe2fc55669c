import QtQuick
import Velmar.Overlay.Native

// The keep-awake durations as a menu: openAt(item, x, y) opens it in a window of its own beside
// that point of the item (the overlay's panel is only as large as its content); choosing a
// duration calls the model's awakePick with it. The window is made on first use, so the many
// copies of the overlay that are built only to be measured carry none.
Item {
    id: root
    objectName: "keepAwakeMenu"

    property QtObject model
    // The menu's window once it has been opened.
    property QtObject window: null

    readonly property var durations: IdleLineRules.awakeDurations()

    function openAt(item, x, y) {
        if (!window) window = popup.createObject(root)
        window.popupAt(item.mapToGlobal(x, y))
    }

    FontMetrics {
        id: metrics
        font.pixelSize: 13
    }

    Component {
        id: popup

        PopupMenuWindow {
            id: menuWindow
            objectName: "keepAwakeMenuWindow"
            width: frame.implicitWidth
            height: frame.implicitHeight

            Rectangle {
                id: frame
                objectName: "keepAwakeMenuFrame"
                anchors.fill: parent
                readonly property real padding: 5
                readonly property real widestTitle: Math.max(0, ...root.durations.map(d => metrics.advanceWidth(d.title)))
                readonly property real itemWidth: Math.max(120, widestTitle + 20)
                implicitWidth: itemWidth + 2 * padding
                implicitHeight: list.implicitHeight + 2 * padding
                radius: 7
                PanelShape.radius: radius
                color: OverlayColors.menuFill
                border.color: OverlayColors.hairline
                border.width: 0.7

                Column {
                    id: list
                    x: frame.padding
                    y: frame.padding
                    width: frame.itemWidth

                    Repeater {
                        model: root.durations
                        PlainButton {
                            id: entry
                            required property var modelData
                            required property int index
                            objectName: "keepAwakeMenuItem" + index
                            width: list.width
                            height: 22
                            accessibleName: modelData.title
                            onClicked: {
                                menuWindow.hide()
                                if (root.model) root.model.awakePick(modelData.id)
                            }

                            Rectangle {
                                objectName: "keepAwakeMenuHighlight" + entry.index
                                width: entry.width
                                height: entry.height
                                radius: 4
                                color: OverlayColors.white(entry.hovered ? 0.18 : 0)
                            }
                            Text {
                                objectName: "keepAwakeMenuTitle" + entry.index
                                x: 10
                                height: entry.height
                                verticalAlignment: Text.AlignVCenter
                                text: entry.modelData.title
                                textFormat: Text.PlainText
                                color: OverlayColors.content
                                font: metrics.font
                            }
                        }
                    }
                }
            }
        }
    }
}
