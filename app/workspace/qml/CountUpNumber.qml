import QtQuick
import Velmar.Design.Native
import Velmar.Design as Design
import Velmar.Workspace.Native

// An integer that rolls up to `value` when it first shows and to every later value.
Item {
    id: root

    property var value: 0
    property font font
    property var format: function (n) { return String(n) }
    property real duration: 1.0
    property bool fromZero: false
    property bool reduceMotion: DesignSettings.reduceMotion
    property color color: Design.Palette.ink
    property real tracking: 0
    // How far the text may shrink to fit the width it is given.
    property real minimumScale: 1
    readonly property string shownText: label.text
    readonly property bool counting: run.counting
    property real blurRadius: run.counting ? 1.4 : 0

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight
    // So a unit beside it can sit on its first baseline.
    baselineOffset: label.baselineOffset

    CountUpRun {
        id: run
        value: root.value
        fromZero: root.fromZero
        reduceMotion: root.reduceMotion
        onScreen: root.visible && root.Window.window !== null
        // The numeric transition: the new digits come up from below within the roll's time.
        onNumberChanged: {
            if (run.rolling) {
                roll.stop()
                roll.duration = root.duration * 1000
                roll.start()
            }
        }
    }

    Behavior on blurRadius {
        NumberAnimation { duration: 250; easing.type: Easing.OutCubic }
    }

    Text {
        id: label
        objectName: "countUpText"
        width: root.width > 0 ? root.width : implicitWidth
        property real rise: 0
        y: rise * height * 0.45
        opacity: 1 - rise * 0.8
        text: root.format(run.number)
        textFormat: Text.PlainText
        color: root.color
        font.family: root.font.family
        font.pixelSize: root.font.pixelSize
        font.weight: root.font.weight
        font.letterSpacing: root.tracking
        maximumLineCount: 1
        fontSizeMode: root.minimumScale < 1 ? Text.HorizontalFit : Text.FixedSize
        minimumPixelSize: Math.max(1, root.font.pixelSize * root.minimumScale)
        // Drawn through a smaller texture while counting, which softens it like a slight blur.
        layer.enabled: root.blurRadius > 0.05
        layer.smooth: true
        layer.textureSize: Qt.size(Math.max(1, width / (1 + root.blurRadius * 0.8)),
                                   Math.max(1, height / (1 + root.blurRadius * 0.8)))

        NumberAnimation on rise {
            id: roll
            running: false
            from: 1
            to: 0
            easing.type: Easing.OutCubic
        }
    }
}
