import QtQuick

// The store's message under the list, verbatim in orange; absent while the store has none.
Text {
    id: root
    objectName: "libraryErrorLine"
    property string error
    visible: error !== ""
    text: error
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font.pixelSize: 10
    color: "#ff9500"
}
