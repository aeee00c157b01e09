import QtQuick 2.15
import "../../CommonItems"
import "../../Style"

// Vessel page of the time-recipe editor: the six vessels in a column, the selected one on a
// white field; a tap selects. The toggle says whether the page shows the vessel at all.
OverlayPage {
    id: idPage

    readonly property var vesselIcons: [
        "qrc:/Icons/ICON_Single-80px_pf_transparent.png",
        "qrc:/Icons/ICON_Double-80px_pf_transparent.png",
        "qrc:/Icons/ICON_Bottomless-80px_pf_transparent.png",
        "qrc:/Icons/ICON_Single-80px_Cup_transparent.png",
        "qrc:/Icons/ICON-Strokes_Single-80px_Filter_white_transparent.png",
        "qrc:/Icons/ICON-Strokes_Double-V2-80px_Filter_white_transparent.png"
    ]
    readonly property int selectedIndex: workflow ? workflow.portaFilterIndex : 0

    objectName: "Mode_EditRecipeIconPage"
    rightActionLongPressEnabled: workflow !== null && workflow.isNewItem === false
    rightActionLongPressColor: Style.colorZyrConfirmGreen

    onActivating: {
        idToggle.active = workflow.recipeIconOn === true
        idVessels.positionViewAtIndex(Math.max(0, selectedIndex), ListView.Center)
    }

    ListView {
        id: idVessels
        objectName: "vesselList"
        anchors.horizontalCenter: parent.horizontalCenter
        width: 120
        height: parent.height
        spacing: 20
        topMargin: 80
        bottomMargin: 80
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: idPage.vesselIcons.length
        delegate: Rectangle {
            id: idVessel
            required property int index
            objectName: "vessel" + index
            width: 120
            height: 120
            radius: 16
            color: index === idPage.selectedIndex ? Style.colorZyrTextWhite : Style.colorZyrTextGrey
            Image {
                anchors.centerIn: parent
                width: 80
                height: 80
                source: idPage.vesselIcons[idVessel.index]
            }
            MouseArea {
                anchors.fill: parent
                onClicked: if (idPage.workflow) idPage.workflow.portaFilterIndex = idVessel.index
            }
        }
    }

    ActivateToggle {
        id: idToggle
        objectName: "iconToggle"
        anchors.top: parent.top
        anchors.right: parent.right
        onToggleChanged: if (idPage.workflow) idPage.workflow.recipeIconOn = active
    }
}
