import QtQuick
import QtQuick.Controls

// A button with no chrome of its own: its content is all that is drawn. Shows the pointing hand
// while enabled and hovered (Qt pairs the cursor's set and reset), its help text as a tooltip, and
// takes clicks only inside its circle when `circular` is set.
Item {
    id: root

    default property alias content: face.data
    property string accessibleName: ""
    property string helpText: ""
    property bool circular: false
    readonly property bool hovered: mouse.containsMouse
    readonly property bool pressed: mouse.pressed
    signal clicked()

    implicitWidth: face.childrenRect.width
    implicitHeight: face.childrenRect.height

    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.description: helpText
    Accessible.onPressAction: if (root.enabled) root.clicked()

    ToolTip.text: helpText
    ToolTip.visible: helpText !== "" && mouse.containsMouse
    ToolTip.delay: 700

    Item {
        id: face
        anchors.fill: parent
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        enabled: root.enabled
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        // A press outside the circle is not taken, so it reaches what lies below.
        onPressed: (event) => { event.accepted = !root.circular || root.inCircle(event.x, event.y) }
        onClicked: root.clicked()
    }

    // The hit shape of a circular button: the circle inscribed in its frame.
    function inCircle(x, y) {
        const r = Math.min(width, height) / 2
        const dx = x - width / 2
        const dy = y - height / 2
        return dx * dx + dy * dy <= r * r
    }
}
