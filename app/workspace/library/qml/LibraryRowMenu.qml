import QtQuick
import QtQuick.Controls.Basic
import Velmar.Design as Design
import Velmar.Design.Native

// The "ellipsis" at the end of a row, a borderless button that opens the row's actions. The
// menu asks for no confirmation of its own.
Item {
    id: root
    objectName: "libraryRowMenu"
    // The row's name for the accessible label.
    property string name
    property real labelHeight: 30
    default property alias items: menu.contentData
    readonly property alias menu: menu

    implicitWidth: 25
    implicitHeight: labelHeight
    opacity: enabled ? 1 : 0.4

    Accessible.role: Accessible.ButtonMenu
    Accessible.name: "Akce pro " + root.name
    // As a greyed TavrinButton: Qt Quick reports no disabled state, so it is said in words.
    Accessible.description: enabled ? "" : "Nedostupné"
    Accessible.onPressAction: if (root.enabled) menu.popup(root, 0, root.height)
    // The keyboard presses it as the mouse does: Tab reaches it, Space or Return presses it.
    activeFocusOnTab: true
    Keys.onPressed: (event) => {
        if (event.isAutoRepeat || (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return
                                   && event.key !== Qt.Key_Enter))
            return
        event.accepted = true
        if (root.enabled) menu.popup(root, 0, root.height)
    }
    Design.FocusRing {}

    Design.DesignSymbol {
        anchors.centerIn: parent
        name: "ellipsis"
        pointSize: 16
        color: Design.Palette.muted
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: menu.popup(root, 0, root.height)
    }

    HandCursor {
        hovering: mouse.containsMouse && root.enabled
    }

    Design.TavrinMenu {
        id: menu
        objectName: "libraryRowMenuPopup"
    }
}
