import QtQuick
import QtQuick.Controls.Basic
import Velmar.Design as Design
import Velmar.Overlay.Native as OverlayNative
import Velmar.Companions.Native

// The chip at the end of the mirror's microphone row: the short name of the microphone it listens
// to. A click pops up the offered microphones with the current one checked and under the pointer;
// picking one calls the mirror's pickMic. It does nothing while fewer than two are offered.
Item {
    id: root
    objectName: "microphoneChooser"

    property QtObject mirror
    // The widest the chip may be; its text is cut at the end beyond that.
    property real maximumWidth: 1000

    readonly property string micName: mirror ? mirror.micName : ""
    readonly property var mics: mirror && mirror.mics ? mirror.mics : []
    readonly property var chooser: MirrorViewRules.chooser(micName, mics)
    // The menu's window once it has been opened.
    property QtObject menuWindow: null
    // What the menu lists, made afresh at each opening.
    property var entries: []

    enabled: chooser.enabled
    implicitWidth: Math.min(label.implicitWidth + 20, maximumWidth)
    implicitHeight: label.implicitHeight + 8

    Accessible.role: Accessible.Button
    Accessible.name: chooser.accessibleName
    Accessible.description: chooser.help
    Accessible.onPressAction: if (root.enabled) root.showMenu(width / 2, height / 2)

    ToolTip.text: chooser.help
    ToolTip.visible: area.containsMouse
    ToolTip.delay: 700

    ChipGlass {
        anchors.fill: parent

        Text {
            id: label
            objectName: "microphoneChooserLabel"
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            width: root.width - 20
            text: root.chooser.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Qt.rgba(1, 1, 1, 0.88)
            font.pixelSize: 11
            font.weight: Font.DemiBold
        }
    }

    MouseArea {
        id: area
        objectName: "microphoneChooserArea"
        anchors.fill: parent
        hoverEnabled: true
        // The chip takes presses inside its capsule only.
        onPressed: (mouse) => { mouse.accepted = root.inCapsule(mouse.x, mouse.y) }
        onClicked: (mouse) => root.showMenu(mouse.x, mouse.y)
    }

    function inCapsule(x, y) {
        const r = height / 2
        const cx = Math.max(r, Math.min(width - r, x))
        return (x - cx) * (x - cx) + (y - r) * (y - r) <= r * r
    }

    // Opens the menu with its checked entry under (x, y) of the chip.
    function showMenu(x, y) {
        if (!root.enabled || !root.mirror) return
        const menu = MirrorViewRules.menu(root.mics, root.mirror.micUID)
        entries = menu.entries
        if (!menuWindow) menuWindow = popup.createObject(root)
        const shift = menu.positioned < 0 ? 0 : menuWindow.padding + menu.positioned * menuWindow.rowHeight
                                                + menuWindow.rowHeight / 2
        const at = root.mapToGlobal(x, y)
        menuWindow.popupAt(Qt.point(at.x - menuWindow.padding, at.y - shift))
    }

    FontMetrics {
        id: metrics
        font.pixelSize: 13
    }

    Component {
        id: popup

        OverlayNative.PopupMenuWindow {
            id: menuWindow
            objectName: "microphoneMenuWindow"
            readonly property real padding: 5
            readonly property real rowHeight: 22
            width: frame.implicitWidth
            height: frame.implicitHeight

            Rectangle {
                id: frame
                objectName: "microphoneMenuFrame"
                anchors.fill: parent
                readonly property real widestTitle: Math.max(0, ...root.entries.map(e => metrics.advanceWidth(e.title)))
                readonly property real itemWidth: Math.max(140, widestTitle + 36)
                implicitWidth: itemWidth + 2 * menuWindow.padding
                implicitHeight: list.implicitHeight + 2 * menuWindow.padding
                radius: 7
                color: Qt.rgba(0.15, 0.15, 0.16, 0.97)
                border.color: Qt.rgba(1, 1, 1, 0.12)
                border.width: 0.7

                Column {
                    id: list
                    x: menuWindow.padding
                    y: menuWindow.padding
                    width: frame.itemWidth

                    Repeater {
                        model: root.entries
                        Item {
                            id: entry
                            required property var modelData
                            required property int index
                            objectName: "microphoneMenuItem" + index
                            width: list.width
                            height: menuWindow.rowHeight
                            Accessible.role: Accessible.CheckBox
                            Accessible.name: modelData.title
                            Accessible.checked: modelData.checked
                            Accessible.onPressAction: entryArea.pick()

                            Rectangle {
                                objectName: "microphoneMenuHighlight" + entry.index
                                anchors.fill: parent
                                radius: 4
                                color: Qt.rgba(1, 1, 1, entryArea.containsMouse ? 0.18 : 0)
                            }
                            Design.DesignSymbol {
                                objectName: "microphoneMenuCheck" + entry.index
                                x: 9
                                anchors.verticalCenter: parent.verticalCenter
                                visible: entry.modelData.checked
                                name: "checkmark"
                                pointSize: 11
                                weight: Font.DemiBold
                                color: "white"
                            }
                            Text {
                                objectName: "microphoneMenuTitle" + entry.index
                                x: 26
                                height: entry.height
                                verticalAlignment: Text.AlignVCenter
                                text: entry.modelData.title
                                textFormat: Text.PlainText
                                color: "white"
                                font: metrics.font
                            }
                            MouseArea {
                                id: entryArea
                                anchors.fill: parent
                                hoverEnabled: true
                                onClicked: pick()
                                function pick() {
                                    const uid = entry.modelData.uid
                                    menuWindow.hide()
                                    if (root.mirror) root.mirror.pickMic(uid)
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
