import QtQuick
import Velmar.Design as Design

// An item of a row's action menu; a destructive one is drawn in the system red.
Design.TavrinMenuItem {}
