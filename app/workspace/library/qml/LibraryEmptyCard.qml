import QtQuick
import Velmar.Design as Design

// The list's place when the search keeps nothing: a white card with the empty state.
Design.TavrinCard {
    id: root
    objectName: "libraryEmptyCard"
    property string symbol
    property string title
    property string detail
    tint: "white"

    Design.TavrinEmptyState {
        width: parent.width
        symbol: root.symbol
        title: root.title
        detail: root.detail
    }
}
