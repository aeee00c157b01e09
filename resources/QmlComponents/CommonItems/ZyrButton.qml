import QtQuick 2.15
import "../Style"

// Icon button. OK and NEXT sit in the bottom-right corner of the parent, PREVIOUS in the
// bottom-left one and CLOSE in the top-left one; all other types are placed by the user.
Item {
    id: idRoot

    enum ButtonType {
        NONE = 0,
        OK = 1,
        PREVIOUS = 2,
        NEXT = 3,
        CANCEL = 4,
        CLOSE = 5,
        APPLY = 6,
        DELETE = 7,
        ADD = 8,
        EDIT = 9,
        BACKSP = 10,
        PLUS = 11
    }

    property int buttonType: ZyrButton.ButtonType.OK
    readonly property alias pressed: idMouseArea.pressed
    readonly property alias icon: idIcon
    signal clicked(var mouse)

    width: Sizes.buttonBand
    height: Sizes.buttonBand

    readonly property bool _right: buttonType === ZyrButton.ButtonType.OK || buttonType === ZyrButton.ButtonType.NEXT
    readonly property bool _left: buttonType === ZyrButton.ButtonType.PREVIOUS || buttonType === ZyrButton.ButtonType.CLOSE
    readonly property bool _bottom: _right || buttonType === ZyrButton.ButtonType.PREVIOUS
    readonly property bool _top: buttonType === ZyrButton.ButtonType.CLOSE

    anchors.right: _right && parent ? parent.right : undefined
    anchors.left: _left && parent ? parent.left : undefined
    anchors.bottom: _bottom && parent ? parent.bottom : undefined
    anchors.top: _top && parent ? parent.top : undefined

    function iconSource(type) {
        switch (type) {
        case ZyrButton.ButtonType.OK: return "qrc:/Icons/ICON-Strokes_confirm-72px_white.png"
        case ZyrButton.ButtonType.PREVIOUS:
        case ZyrButton.ButtonType.NEXT: return "qrc:/Icons/ICON-Strokes_Back-72px_white.png"
        case ZyrButton.ButtonType.CLOSE: return "qrc:/Icons/ICON-Strokes_Close-72px_white.png"
        case ZyrButton.ButtonType.DELETE: return "qrc:/Icons/ICON_Trashcan-72px_white.png"
        case ZyrButton.ButtonType.BACKSP: return "qrc:/Icons/ICON_Delete-72px_white.png"
        case ZyrButton.ButtonType.PLUS: return "qrc:/Icons/ICON-Strokes_Add-40px_white.png"
        case ZyrButton.ButtonType.EDIT: return "qrc:/Icons/ICON_Edit-72px_white.png"
        default: return ""
        }
    }

    Image {
        id: idIcon
        anchors.centerIn: parent
        source: idRoot.iconSource(idRoot.buttonType)
        visible: source != ""
        mirror: idRoot.buttonType === ZyrButton.ButtonType.NEXT
        opacity: idMouseArea.pressed ? 0.5 : 1.0
    }

    MouseArea {
        id: idMouseArea
        anchors.fill: parent
        onClicked: idRoot.clicked(mouse)
    }
}
