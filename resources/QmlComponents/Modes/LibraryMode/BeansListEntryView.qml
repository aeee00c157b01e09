import QtQuick 2.15
import "../../CommonItems"
import "../../Style"

// A bean of the beans list: its name, white for the current bean; a tap selects it, a long
// press or the edit button edits it, the trash's long press deletes it.
SwipableListItem {
    id: idRoot

    property var bean: null
    property bool current: false
    property bool deleteVisible: true

    signal editBean()
    signal deleteBean()

    height: 80
    onLongPressed: idRoot.editBean()

    Label {
        objectName: "beanName"
        anchors.verticalCenter: parent.verticalCenter
        x: 100
        width: 300
        elide: Text.ElideRight
        text: idRoot.bean ? idRoot.bean.beanName : ""
        renderType: Text.NativeRendering
        color: idRoot.current ? Style.colorZyrTextWhite : Style.colorZyrTextGrey
        pixelSize: Style.fontSizeHeadline
        bold: true
    }

    controls: [
        RowControls {
            deleteVisible: idRoot.deleteVisible
            onEditClicked: idRoot.editBean()
            onDeleteLongPressed: idRoot.deleteBean()
        }
    ]
}
