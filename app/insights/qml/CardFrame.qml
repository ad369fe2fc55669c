import QtQuick
import Velmar.Design as Design

// The frame every card of the dictation tab shares: a rounded rectangle behind the card with a
// 1-point hairline border inside its edge. The fill is a plain colour, or a gradient from the
// top-leading to the bottom-trailing corner when `gradientEnd` is set.
Item {
    id: root
    property real radius: 20
    property color fill: "white"
    property color gradientEnd: "transparent"
    readonly property bool diagonal: gradientEnd.a > 0

    Rectangle {
        anchors.fill: parent
        visible: !root.diagonal
        radius: root.radius
        color: root.fill
    }

    Canvas {
        id: canvas
        objectName: "cardGradient"
        anchors.fill: parent
        visible: root.diagonal
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            if (!root.diagonal || width <= 0 || height <= 0) return
            const r = Math.min(root.radius, width / 2, height / 2)
            ctx.beginPath()
            ctx.moveTo(r, 0)
            ctx.arcTo(width, 0, width, height, r)
            ctx.arcTo(width, height, 0, height, r)
            ctx.arcTo(0, height, 0, 0, r)
            ctx.arcTo(0, 0, width, 0, r)
            ctx.closePath()
            const gradient = ctx.createLinearGradient(0, 0, width, height)
            gradient.addColorStop(0, root.fill)
            gradient.addColorStop(1, root.gradientEnd)
            ctx.fillStyle = gradient
            ctx.fill()
        }
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        Connections {
            target: root
            function onFillChanged() { canvas.requestPaint() }
            function onGradientEndChanged() { canvas.requestPaint() }
        }
    }

    Rectangle {
        objectName: "cardBorder"
        anchors.fill: parent
        radius: root.radius
        color: "transparent"
        border.width: 1
        border.color: Design.Palette.border
    }
}
