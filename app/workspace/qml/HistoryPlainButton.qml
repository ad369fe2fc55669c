import QtQuick
import Velmar.Design as Design
import QtQuick.Controls.Basic
import Velmar.Design.Native

// A plain button of the history: its content as the caller drew it, no look of its own beyond
// the pointing hand; an optional tooltip.
Item {
    id: root
    default property alias content: body.data
    property string accessibleName: ""
    property string toolTip: ""
    property int accessibleRole: Accessible.Button
    // Reaches this far beyond the content, for a small symbol.
    property real hitMargin: 0
    signal clicked()

    readonly property bool hovered: mouse.containsMouse

    implicitWidth: body.childrenRect.width
    implicitHeight: body.childrenRect.height

    Accessible.role: accessibleRole
    Accessible.name: accessibleName
    Accessible.onPressAction: if (root.enabled) root.clicked()
    // The keyboard presses it as the mouse does: Tab reaches it, Space or Return presses it.
    activeFocusOnTab: true
    Keys.onPressed: (event) => {
        if (event.isAutoRepeat || (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return
                                   && event.key !== Qt.Key_Enter))
            return
        event.accepted = true
        if (root.enabled) root.clicked()
    }
    Design.FocusRing {}

    Item {
        id: body
        anchors.fill: parent
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        anchors.margins: -root.hitMargin
        hoverEnabled: true
        onClicked: root.clicked()
    }

    HandCursor {
        hovering: mouse.containsMouse
    }

    ToolTip.visible: root.toolTip !== "" && mouse.containsMouse
    ToolTip.delay: 600
    ToolTip.text: root.toolTip
}
