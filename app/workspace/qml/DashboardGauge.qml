import QtQuick
import Velmar.Design.Native
import Velmar.Design as Design
import Velmar.Workspace.Native

// A half-circle gauge: a grey track and a green arc over it that fills `progress` of it.
// Decorative: the figure beside it carries the meaning.
Item {
    id: root

    property real progress: 0
    property bool reduceMotion: DesignSettings.reduceMotion
    // What the value arc draws now; sweeps when the reveal says so.
    property real drawn: reveal.drawn

    Accessible.ignored: true

    GaugeReveal {
        id: reveal
        progress: root.progress
        reduceMotion: root.reduceMotion
        onScreen: root.visible && root.Window.window !== null
    }

    Behavior on drawn {
        enabled: reveal.animated
        NumberAnimation { duration: 1100; easing.type: Easing.OutCubic }
    }

    Canvas {
        id: canvas
        objectName: "gaugeCanvas"
        anchors.fill: parent

        function stroke(ctx, progress, style) {
            const a = reveal.arc(width, height, progress)
            if (a.sweep <= 0) return
            ctx.beginPath()
            ctx.arc(a.x, a.y, a.radius, a.start * Math.PI / 180, (a.start + a.sweep) * Math.PI / 180, false)
            ctx.strokeStyle = style
            ctx.stroke()
        }

        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.lineWidth = 14
            ctx.lineCap = "round"
            ctx.lineJoin = "miter"
            ctx.miterLimit = 10
            stroke(ctx, 1, Design.Palette.border)
            const gradient = ctx.createLinearGradient(0, 0, width, 0)
            gradient.addColorStop(0, Design.Palette.forest)
            gradient.addColorStop(1, Design.Palette.accent)
            stroke(ctx, root.drawn, gradient)
        }
    }

    onDrawnChanged: canvas.requestPaint()
    onWidthChanged: canvas.requestPaint()
    onHeightChanged: canvas.requestPaint()
}
