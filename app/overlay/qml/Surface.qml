import QtQuick

// An overlay surface: under the notch plain insets (the notch body draws the black shape around
// it), floating the Chrome of `radius`. Wraps one content item, laid out at its implicit size.
Item {
    id: root
    objectName: "surface"

    property real radius: 0
    property QtObject model
    default property Item content

    readonly property bool notch: model ? model.notch : false
    readonly property bool hardwareNotch: model ? model.notchScreen.notchWidth > 0 : false
    readonly property real topInset: notch && hardwareNotch ? model.notchScreen.topHeight - 6 : 0
    readonly property real sideInset: notch && hardwareNotch ? 9 : 0

    implicitWidth: chrome.implicitWidth + 2 * sideInset
    implicitHeight: chrome.implicitHeight + topInset

    Chrome {
        id: chrome
        objectName: "surfaceChrome"
        x: root.sideInset
        y: root.topInset
        width: implicitWidth
        height: implicitHeight
        radius: root.radius
        style: root.model ? root.model.style : undefined
        decorated: !root.notch
        content: root.content
    }
}
