import QtQuick 2.15
import "../../CommonItems"
import "../../Style"

// Controls that a swipe uncovers on a list row: edit on a tap, delete on a long press
// filled in red.
Row {
    id: idRoot

    property bool deleteVisible: true

    signal editClicked()
    signal deleteLongPressed()

    spacing: 64

    ZyrButton {
        objectName: "editButton"
        anchors.verticalCenter: parent.verticalCenter
        buttonType: ZyrButton.ButtonType.EDIT
        onClicked: idRoot.editClicked()
    }
    Item {
        objectName: "trash"
        anchors.verticalCenter: parent.verticalCenter
        width: 72
        height: 72
        visible: idRoot.deleteVisible
        layer.enabled: idTrashPress.layerEnabled
        layer.effect: LongPressShaderEffect { longPressAnimation: idTrashPress }
        Image {
            anchors.centerIn: parent
            source: "qrc:/Icons/ICON_Trashcan-72px_white.png"
        }
        LongPressAnimation {
            id: idTrashPress
            objectName: "trashLongPress"
            fillColor: Style.colorZyrConfirmRed
            longPressOnly: true
            onLongPressed: {
                stop()
                idRoot.deleteLongPressed()
            }
        }
    }
}
