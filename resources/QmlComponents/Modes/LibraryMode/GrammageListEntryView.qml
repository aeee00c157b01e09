import QtQuick 2.15
import "../../CommonItems"

// A grammage note of the bean editor's list: a long press or the edit button opens the note
// editor, the trash's long press deletes the note.
SwipableListItem {
    id: idRoot

    property var note: null
    property bool showDosingTime: false

    signal editNote()
    signal deleteNote()

    height: 96
    onLongPressed: idRoot.editNote()

    Grammage {
        objectName: "grammageEntry"
        anchors.verticalCenter: parent.verticalCenter
        x: 100
        note: idRoot.note
        showDosingTime: idRoot.showDosingTime
    }

    controls: [
        RowControls {
            onEditClicked: idRoot.editNote()
            onDeleteLongPressed: idRoot.deleteNote()
        }
    ]
}
