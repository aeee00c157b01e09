import QtQuick 2.15
import "../../CommonItems"

// List of the time recipes: a tap selects a recipe and closes the list, a long press or the
// row's edit button opens the editor, the trash deletes. The plus adds a recipe while the
// list is not full. recipeChangeAnnounced remembers that the burrs may have to move once
// the list is gone.
OverlayPage {
    id: idPage

    property alias listView: idList
    property bool showRecipeNames: true
    property bool recipeChangeAnnounced: false

    signal editRequested(int index)
    signal addRequested()

    objectName: "Mode_RecipeListEdit"
    rightAction: ZyrButton.ButtonType.NONE
    topAction: recipeControl.currentTimeRecipeCount < recipeControl.maxTimeRecipesNum ? ZyrButton.ButtonType.PLUS
                                                                                      : ZyrButton.ButtonType.NONE
    onTopActionClicked: addRequested()
    onActivating: idList.positionViewAtBeginning()

    ListView {
        id: idList
        objectName: "recipeList"
        anchors.fill: parent
        anchors.topMargin: 80
        anchors.bottomMargin: 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: count > 2
        model: recipeControl.installedRecipeList
        delegate: RecipeEditListEntry {
            id: idRow
            required property int index
            required property var modelData
            objectName: "recipeRow" + index
            recipe: modelData
            current: recipeControl.currentTimeRecipeIndex === index
            showName: idPage.showRecipeNames
            deletable: recipeControl.currentTimeRecipeCount > 1
            onClicked: {
                recipeControl.currentTimeRecipeIndex = idRow.index
                idPage.closeOverlay()
            }
            onLongPressed: idPage.editRequested(idRow.index)
            onEditClicked: idPage.editRequested(idRow.index)
            onDeleteLongPressed: {
                idPage.recipeChangeAnnounced = true
                recipeControl.deleteTimeRecipe(idRow.index)
            }
        }
    }

    // Fades where more recipes lie beyond the list.
    ShadowGroup {
        target: idList
        shadowTopSize: ShadowGroup.ShadowTopSizes.StandardSize
        shadowTopEnabled: !idList.atYBeginning
        shadowBottomSize: 75
        shadowBottomEnabled: !idList.atYEnd
    }
}
