import QtQuick
import Velmar.Overlay.Native

// The look of every floating surface: dark glass under a black tint, clipped to a rounded
// rectangle, a border that fades from top to bottom and a soft shadow. Wraps one content item,
// laid out at its implicit size.
Item {
    id: root
    objectName: "chrome"

    property real radius: 0
    property var style
    // Off for a surface under the notch, which the notch body draws instead.
    property bool decorated: true
    default property Item content

    readonly property real tintOpacity: style ? style.opacity : 0
    readonly property real blur: style ? style.blur : 1

    // The surface is what the panel shows of itself; its shadow spills beyond and is left out.
    PanelShape.enabled: root.decorated
    PanelShape.radius: root.radius

    implicitWidth: content ? content.implicitWidth : 0
    implicitHeight: content ? content.implicitHeight : 0

    onContentChanged: if (content) content.parent = holder

    SoftShadow {
        objectName: "chromeShadow"
        visible: root.decorated
        readonly property real reach: blur + offsetY
        x: -reach
        y: -reach
        width: root.width + 2 * reach
        height: root.height + 2 * reach
        radius: root.radius
        blur: 9
        offsetY: 3
        color: OverlayColors.chromeShadow
    }
    GlassBackground {
        objectName: "chromeGlass"
        visible: root.decorated
        anchors.fill: parent
        radius: root.radius
        blur: root.blur
    }
    Rectangle {
        objectName: "chromeTint"
        visible: root.decorated
        anchors.fill: parent
        radius: root.radius
        color: OverlayColors.black(root.tintOpacity)
    }
    Item {
        id: holder
        objectName: "chromeContent"
        anchors.fill: parent
        clip: root.decorated
    }
    ChromeBorder {
        objectName: "chromeBorder"
        visible: root.decorated
        anchors.fill: parent
        radius: root.radius
        lineWidth: 1
        topColor: OverlayColors.rimTop
        bottomColor: OverlayColors.rimBottom
    }
}
