import QtQuick
import Velmar.Overlay.Native

// A coding agent's logo, size × size: the table's image fitted in, or a faint circle when the
// table has none of that name.
Item {
    id: root
    objectName: "agentLogo"
    property string name
    property real size: 18

    implicitWidth: size
    implicitHeight: size

    AgentLogoImage {
        id: image
        objectName: "agentLogoImage"
        anchors.fill: parent
        name: root.name
        visible: present
    }

    Rectangle {
        objectName: "agentLogoCircle"
        anchors.fill: parent
        visible: !image.present
        radius: width / 2
        color: OverlayColors.logoCircle
    }
}
