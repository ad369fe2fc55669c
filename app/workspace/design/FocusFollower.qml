import QtQuick

// Scrolls `flickable` so that the control in it that has the keyboard is in view: Tab to a
// control below the fold brings it up instead of leaving the ring out of sight.
Connections {
    id: follower
    required property Flickable flickable
    // Room kept around the control, so that its ring shows too.
    property real margin: 12
    target: flickable ? flickable.Window.window : null

    function onActiveFocusItemChanged() {
        const item = target ? target.activeFocusItem : null;
        const content = flickable ? flickable.contentItem : null;
        if (!item || !content) return;
        let inside = item;
        while (inside && inside !== content) inside = inside.parent;
        if (!inside) return;  // a menu, or a control outside the scrolled content
        const box = item.mapToItem(content, 0, 0, item.width, item.height);
        let top = flickable.contentY;
        if (box.y - margin < top) top = box.y - margin;
        else if (box.y + box.height + margin > top + flickable.height) top = box.y + box.height + margin - flickable.height;
        const last = flickable.originY + Math.max(0, flickable.contentHeight - flickable.height);
        flickable.contentY = Math.max(flickable.originY, Math.min(top, last));
    }
}
