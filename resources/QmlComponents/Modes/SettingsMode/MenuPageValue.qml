import QtQuick 2.15
import ZyrQmlApi 1.0
import "../../CommonItems" as Common
import "../../Style"

// The value cell of a settings row: a text, a toggle switch, a radio indicator or an image.
Rectangle {
    id: idRoot

    property var row: null
    property bool rowEnabled: true
    readonly property int type: row ? row.menuType : SettingsMenu.ENTRYTYPE_UNDEFINED

    width: 100
    height: 80
    color: "black"

    Common.Label {
        objectName: "valueText"
        anchors.fill: parent
        // Clear of the bezel at the screen's edge.
        anchors.rightMargin: 12
        visible: idRoot.type === SettingsMenu.ENTRYTYPE_STRING
        text: idRoot.row ? idRoot.row.stringValue : ""
        horizontalAlignment: Text.AlignRight
        verticalAlignment: Text.AlignVCenter
        // A value wider than the cell shrinks to fit it.
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 20
        textColor: Common.Label.TextColor.Grey
        pixelSize: Style.fontSizeLabel
        bold: true
        font.letterSpacing: 2
    }

    // Drawn only: the row's own area over this cell takes the taps.
    Common.ActivateToggle {
        objectName: "valueToggle"
        anchors.centerIn: parent
        visible: idRoot.type === SettingsMenu.ENTRYTYPE_TOGGLE_SWITCH
        active: idRoot.row ? idRoot.row.toggleSwitchValue : false
        toggleEnabled: idRoot.rowEnabled
    }

    Image {
        objectName: "valueRadio"
        anchors.centerIn: parent
        width: 72
        height: 72
        visible: idRoot.type === SettingsMenu.ENTRYTYPE_RADIOBUTTON
        source: "qrc:/Icons/ICON_Indicator-72px_deactive.png"
        Image {
            anchors.fill: parent
            visible: idRoot.row ? idRoot.row.toggleSwitchValue : false
            source: "qrc:/Icons/ICON_Indicator-72px_active.png"
        }
    }

    Item {
        anchors.centerIn: parent
        width: 72
        height: 72
        visible: idRoot.type === SettingsMenu.ENTRYTYPE_IMAGE
        Image {
            objectName: "valueImage"
            anchors.centerIn: parent
            source: idRoot.row && idRoot.type === SettingsMenu.ENTRYTYPE_IMAGE ? idRoot.row.stringValue : ""
            visible: source != ""
        }
    }
}
