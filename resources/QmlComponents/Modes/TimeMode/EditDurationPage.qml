import QtQuick 2.15
import "../../CommonItems"
import "../../Style"

// Dosing-time page of the time-recipe editor: whole seconds, tenths and hundredths on three
// wheels; a wrapping wheel carries into its left neighbour. Edits workflow.dosingTimeMs.
// The top action deletes the recipe (long press only) while others remain. A time of no
// time cannot be passed on or saved: the shortest dosing time is one step of the last wheel.
OverlayPage {
    id: idPage

    property alias preDecimalNumberWheel: idSeconds
    readonly property int dosingTimeMs: workflow ? workflow.dosingTimeMs : 0
    readonly property bool editsStoredRecipe: workflow !== null && workflow.isNewItem === false
    readonly property int maxSeconds: Math.max(1, Math.floor(grindController.maxGrindDuration / 1000))
    readonly property bool timeGiven: dosingTimeMs >= 10

    signal deleteRequested()

    objectName: "Mode_EditDurationPage"
    topAction: editsStoredRecipe && recipeControl.currentTimeRecipeCount > 1 ? ZyrButton.ButtonType.DELETE
                                                                             : ZyrButton.ButtonType.NONE
    topActionLongPressEnabled: true
    topActionLongPressOnly: true
    topActionLongPressColor: Style.colorZyrConfirmRed
    rightAction: timeGiven ? ZyrButton.ButtonType.NEXT : ZyrButton.ButtonType.NONE
    rightActionLongPressEnabled: editsStoredRecipe && timeGiven
    rightActionLongPressColor: Style.colorZyrConfirmGreen

    onTopActionLongPressed: deleteRequested()

    function _load() {
        var ms = Math.max(0, dosingTimeMs)
        idSeconds.setStartValues(Math.min(maxSeconds - 1, Math.floor(ms / 1000)))
        idTenths.setStartValues(Math.floor(ms / 100) % 10)
        idHundredths.setStartValues(Math.floor(ms / 10) % 10)
    }

    // The indices, not the wheels' values: those follow the index only after this runs.
    function _store() {
        if (workflow)
            workflow.dosingTimeMs = idSeconds.currentIndex * 1000 + idTenths.currentIndex * 100 + idHundredths.currentIndex * 10
    }

    onVisibleChanged: if (visible) _load()
    onActivating: _load()

    Image {
        anchors.left: parent.left
        anchors.leftMargin: 24
        anchors.verticalCenter: parent.verticalCenter
        source: "qrc:/Icons/ICON_Timer-56px_white 50%.png"
    }

    TextMetrics {
        id: idSecondsMetrics
        font.family: idSeconds.currentFontFamiliy
        font.pixelSize: idSeconds.pixelSize
        text: String(idPage.maxSeconds - 1)
    }

    Row {
        anchors.centerIn: parent
        anchors.horizontalCenterOffset: 24
        SettingsNumberWheel {
            id: idSeconds
            objectName: "secondsWheel"
            // As wide as its widest number: a narrower wheel cuts the leading digit off.
            itemWidth: Math.ceil(idSecondsMetrics.advanceWidth)
            pixelSize: 120
            useIndexData: true
            informAboutChange: true
            currentFontFamiliy: Style.fontZyrMonoNumbers
            dataList: {
                var values = []
                for (var i = 0; i < idPage.maxSeconds; ++i)
                    values.push(i)
                return values
            }
            onCurrentValue: idPage._store()
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: "."
            pixelSize: Style.fontSizeWheel
        }
        SettingsNumberWheel {
            id: idTenths
            objectName: "tenthsWheel"
            itemWidth: 56
            informAboutChange: true
            currentFontFamiliy: Style.fontZyrLightMonoNumbers
            onUpChange: idSeconds.incByNeighbour()
            onDownChange: idSeconds.decByNeighbour()
            onCurrentValue: idPage._store()
        }
        SettingsNumberWheel {
            id: idHundredths
            objectName: "hundredthsWheel"
            itemWidth: 56
            informAboutChange: true
            currentFontFamiliy: Style.fontZyrLightMonoNumbers
            onUpChange: idTenths.incByNeighbour()
            onDownChange: idTenths.decByNeighbour()
            onCurrentValue: idPage._store()
        }
        Label {
            objectName: "secondsUnit"
            anchors.verticalCenter: parent.verticalCenter
            // The gap a space makes, as in the status bar: the last digit's wheel has no margin.
            leftPadding: 12
            text: "s"
            textColor: Label.TextColor.Grey
            pixelSize: Style.fontSizeHeadline
        }
    }
}
