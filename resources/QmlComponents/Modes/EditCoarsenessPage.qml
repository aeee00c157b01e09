import QtQuick 2.15
import "../CommonItems"
import "../Style"

// Grind-size page of a recipe editor: three digit wheels that edit workflow.grindingSize.
// Values up to 899 can be dialled; above 800 the wheels warn, as stores clamp to 800.
OverlayPage {
    id: idPage

    property bool useCoarsenessToggle: true
    readonly property int grindingSize: workflow ? workflow.grindingSize : 0
    readonly property color digitColor: grindingSize > 800 ? Style.colorZyrWarning : Style.colorZyrTextWhite

    objectName: "Mode_EditCoarsenessPage"
    rightActionLongPressEnabled: workflow !== null && workflow.isNewItem !== true
    rightActionLongPressColor: Style.colorZyrConfirmGreen

    function _store() {
        if (workflow)
            workflow.grindingSize = idHundreds.currentIndex * 100 + idTens.currentIndex * 10 + idUnits.currentIndex
    }

    onActivating: {
        var size = Math.max(0, Math.min(899, grindingSize))
        idHundreds.setStartValues(Math.floor(size / 100))
        idTens.setStartValues(Math.floor(size / 10) % 10)
        idUnits.setStartValues(size % 10)
        if (useCoarsenessToggle)
            idToggle.active = workflow.showCoarseness === true
    }

    Image {
        anchors.left: parent.left
        anchors.leftMargin: 24
        anchors.verticalCenter: parent.verticalCenter
        source: "qrc:/Icons/ICON_DiscDistance-72px_white 50%.png"
    }

    Row {
        anchors.centerIn: parent
        NumberWheel {
            id: idHundreds
            objectName: "hundredsWheel"
            itemWidth: 90
            useIndexData: true
            dataList: ["0", "1", "2", "3", "4", "5", "6", "7", "8"]
            numberColor: idPage.digitColor
            onCurrentValue: idPage._store()
        }
        NumberWheel {
            id: idTens
            objectName: "tensWheel"
            itemWidth: 90
            numberColor: idPage.digitColor
            onCurrentValue: idPage._store()
        }
        NumberWheel {
            id: idUnits
            objectName: "unitsWheel"
            itemWidth: 90
            numberColor: idPage.digitColor
            onCurrentValue: idPage._store()
        }
    }

    ActivateToggle {
        id: idToggle
        objectName: "coarsenessToggle"
        visible: idPage.useCoarsenessToggle
        anchors.top: parent.top
        anchors.right: parent.right
        onToggleChanged: if (idPage.workflow) idPage.workflow.showCoarseness = active
    }
}
