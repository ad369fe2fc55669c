import QtQuick
import Velmar.Design as Design
import Velmar.Insights.Native

// The speed card's half ring: a grey track over the top of a circle and a green fill that grows
// from its left end as `progress` (clamped to 0…1) rises. Only the upper half shows, the round
// caps of its ends just fitting. No animation; hidden from assistive technology.
Item {
    id: root
    property real progress: 0
    property real diameter: 122
    property real lineWidth: 10
    readonly property real fillTrim: InsightsRules.gaugeFillTrim(progress)

    implicitWidth: diameter + lineWidth
    implicitHeight: diameter / 2 + lineWidth
    clip: true
    Accessible.ignored: true

    Canvas {
        id: canvas
        objectName: "speedGaugeCanvas"
        // The whole circle in its padded square; the item clips it to the upper half.
        width: root.diameter + root.lineWidth
        height: width

        function arc(ctx, trim) {
            // The outline starts at the rightmost point and runs clockwise; turned by half a
            // turn it starts at the left and runs over the top.
            const start = Math.PI
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, root.diameter / 2, start, start + trim * 2 * Math.PI, false)
            ctx.stroke()
        }

        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.lineWidth = root.lineWidth
            ctx.lineCap = "round"
            ctx.miterLimit = 10
            ctx.strokeStyle = Design.Palette.border
            arc(ctx, 0.5)
            if (root.fillTrim > 0) {
                ctx.strokeStyle = Design.Palette.accent
                arc(ctx, root.fillTrim)
            }
        }
        onWidthChanged: requestPaint()
    }
    onFillTrimChanged: canvas.requestPaint()
}
