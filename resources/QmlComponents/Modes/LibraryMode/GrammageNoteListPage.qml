import QtQuick 2.15
import "../../CommonItems"
import "../../Style"

// Last page of the bean editor: the bean's grammage notes. The plus, or the hint while
// there is no note, adds one; a row opens the note editor or deletes its note.
OverlayPage {
    id: idPage

    readonly property var bean: workflow ? workflow.bean : null
    readonly property var notes: bean ? bean.grammages : []
    property bool showDosingTime: false

    signal addNote()
    signal editNote(var note)

    objectName: "Library_GrammageNoteListPage"
    // Pages that follow in the view (a note editor) are not this workflow's.
    nextPage: null
    topAction: notes.length < recipeControl.maxLibraryGrammageNum ? ZyrButton.ButtonType.PLUS
                                                                   : ZyrButton.ButtonType.NONE
    rightActionLongPressEnabled: workflow !== null && workflow.isNewItem !== true
    rightActionLongPressColor: Style.colorZyrConfirmGreen

    onTopActionClicked: idPage.addNote()

    ListView {
        id: idList
        objectName: "noteList"
        x: 0
        y: 72
        width: parent.width
        height: 216
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: idPage.notes
        delegate: GrammageListEntryView {
            required property int index
            required property var modelData
            objectName: "note" + index
            width: idList.width
            note: modelData
            showDosingTime: idPage.showDosingTime
            onEditNote: idPage.editNote(modelData)
            onDeleteNote: recipeControl.deleteLibraryGrammage(idPage.bean, index)
        }
    }

    Label {
        objectName: "addHint"
        anchors.centerIn: parent
        visible: idPage.notes.length === 0
        horizontalAlignment: Text.AlignHCenter
        text: "Add a\ngrammage note"
        textColor: Label.TextColor.Grey
        pixelSize: Style.fontSizeHeadline
        MouseArea {
            anchors.fill: parent
            onClicked: idPage.addNote()
        }
    }
}
