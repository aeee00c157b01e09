import QtQuick 2.15
import "../../CommonItems"

// The beans list: a tap selects a bean and closes the list shortly after, a long press or
// the edit button edits a bean, the plus adds one. A grind size changed from here moves the
// burrs once the list is gone.
OverlayPage {
    id: idPage

    readonly property var beanList: recipeControl.installedLibraryList
    property bool grindSizeChangeAnnounced: false
    property alias closeDelay: idCloseTimer.interval

    signal editBean(var bean)
    signal newBean(var bean)

    objectName: "Library_BeansListView"
    leftAction: ZyrButton.ButtonType.NONE
    rightAction: beanList.length < recipeControl.maxLibraryRecipesNum ? ZyrButton.ButtonType.PLUS
                                                                     : ZyrButton.ButtonType.NONE

    onRightActionClicked: {
        event.accepted = true
        var bean = recipeControl.createLibraryRecipe()
        if (bean) {
            idPage.grindSizeChangeAnnounced = true
            idPage.newBean(bean)
        }
    }

    onActivating: {
        var index = recipeControl.currentLibraryRecipeIndex
        if (index >= 0 && index < idList.count)
            idList.positionViewAtIndex(index, ListView.Center)
    }

    // Checked once the hiding has settled: an editor opened from here hides the list as well,
    // but leaves the overlay open.
    function _checkAnnounced() {
        if (visible || !grindSizeChangeAnnounced)
            return
        if (idMain.overlayView && idMain.overlayView.visible)
            return
        grindSizeChangeAnnounced = false
        agsaMotionScheduler.startDelayedAgsa()
    }

    onVisibleChanged: {
        if (!visible) {
            idCloseTimer.stop()
            Qt.callLater(idPage._checkAnnounced)
        }
    }

    Timer {
        id: idCloseTimer
        interval: 700
        onTriggered: idPage.closeOverlay()
    }

    ListView {
        id: idList
        objectName: "beansList"
        x: 0
        y: 60
        width: parent.width
        height: 240
        clip: true
        interactive: count > 3
        boundsBehavior: Flickable.StopAtBounds
        model: idPage.beanList
        delegate: BeansListEntryView {
            required property int index
            required property var modelData
            objectName: "bean" + index
            width: idList.width
            bean: modelData
            current: index === recipeControl.currentLibraryRecipeIndex
            deleteVisible: idPage.beanList.length > 1
            onClicked: {
                recipeControl.currentLibraryRecipeIndex = index
                idCloseTimer.restart()
            }
            onEditBean: idPage.editBean(modelData)
            onDeleteBean: recipeControl.deleteLibraryRecipe(index)
        }
    }

    ShadowGroup {
        target: idList
        visible: idList.interactive
        shadowLeftEnabled: false
        shadowRightEnabled: false
        shadowTopSize: 40
        shadowBottomSize: 40
    }
}
