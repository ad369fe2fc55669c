import QtQuick
import Velmar.Design.Native
import "." as Design

// The application's text button: primary (filled mint) or secondary (white, outlined), with an
// optional symbol before the label (after it with `symbolTrailing`). While `busy`, a spinner
// leads the label in the leading symbol's place and the button does not fire.
Item {
    id: root
    objectName: "tavrinButton"
    property bool primary: false
    property string text
    property string symbol
    property bool symbolTrailing: false
    property real symbolSize: look.fontSize
    property int symbolWeight: Font.Normal
    // Between the spinner or symbol and the label.
    property real spacing: 6
    property bool busy: false
    // The parts are named after the button, so a test finds them by the button's name.
    readonly property string partName: objectName !== "" ? objectName : "tavrinButton"
    property string labelObjectName: partName + "Label"
    property string symbolObjectName: partName + "Symbol"
    signal clicked()

    readonly property bool hovered: mouse.containsMouse
    readonly property bool pressed: mouse.pressed
    readonly property var look: DesignRules.buttonLook(primary, enabled, pressed, hovered, DesignSettings.reduceMotion)

    implicitWidth: content.implicitWidth + 2 * look.horizontalPadding
    implicitHeight: content.implicitHeight + 2 * look.verticalPadding
    opacity: look.opacity
    scale: look.scale
    Behavior on opacity { enabled: root.look.animationMs > 0; NumberAnimation { duration: 160; easing.type: Easing.OutQuad } }
    Behavior on scale { enabled: root.look.animationMs > 0; NumberAnimation { duration: 160; easing.type: Easing.OutQuad } }

    Accessible.role: Accessible.Button
    Accessible.name: text
    // Qt Quick tells assistive technology nothing of a disabled item, so a greyed button says so.
    Accessible.description: enabled ? "" : "Nedostupné"
    Accessible.onPressAction: root.fire()
    // The keyboard presses it as the mouse does: Tab reaches it, Space or Return presses it.
    activeFocusOnTab: true
    Keys.onPressed: (event) => {
        if (event.isAutoRepeat || (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return
                                   && event.key !== Qt.Key_Enter))
            return
        event.accepted = true
        root.fire()
    }
    Design.FocusRing {}

    function fire() {
        if (root.enabled && !root.busy) root.clicked()
    }

    Rectangle {
        objectName: root.partName + "Fill"
        anchors.fill: parent
        radius: root.look.cornerRadius
        color: root.look.fill
        // Qt Quick draws the border inside the edge.
        border.width: 1
        border.color: root.look.border
        Behavior on color { enabled: root.look.animationMs > 0; ColorAnimation { duration: 160; easing.type: Easing.OutQuad } }
    }

    // Spinner or leading symbol, label, trailing symbol.
    Item {
        id: content
        anchors.centerIn: parent
        readonly property bool symbolShown: root.symbol !== "" && !(root.busy && !root.symbolTrailing)
        readonly property real leadWidth: root.busy ? spinner.width
                                                    : (symbolShown && !root.symbolTrailing ? symbolItem.width : 0)
        readonly property real labelX: leadWidth > 0 ? leadWidth + root.spacing : 0
        implicitWidth: labelX + label.implicitWidth + (symbolShown && root.symbolTrailing ? root.spacing + symbolItem.width : 0)
        implicitHeight: Math.max(label.implicitHeight, root.busy ? spinner.height : 0, symbolShown ? symbolItem.height : 0)
        width: implicitWidth
        height: implicitHeight

        Design.SmallSpinner {
            id: spinner
            objectName: root.partName + "Spinner"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.busy
            width: 16
            height: 16
        }
        Design.DesignSymbol {
            id: symbolItem
            objectName: root.symbolObjectName
            anchors.verticalCenter: parent.verticalCenter
            x: root.symbolTrailing ? content.labelX + label.implicitWidth + root.spacing : 0
            visible: content.symbolShown
            name: root.symbol
            pointSize: root.symbolSize
            weight: root.symbolWeight
            color: Design.Palette.ink
        }
        Text {
            id: label
            objectName: root.labelObjectName
            anchors.verticalCenter: parent.verticalCenter
            x: content.labelX
            text: root.text
            textFormat: Text.PlainText
            font.pixelSize: root.look.fontSize
            font.weight: root.look.fontWeight
            color: Design.Palette.ink
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.fire()
    }

    HandCursor {
        objectName: root.partName + "Cursor"
        hovering: mouse.containsMouse
    }
}
