import QtQuick 2.15
import ZyrQmlApi 1.0
import "../../CommonItems"

// Settings menu page (stand-in until the settings screens exist): the title and the
// previous button.
Rectangle {
    id: idRoot

    color: "black"
    width: 480
    height: 360

    ZyrTitle {
        titleText: settingsMenuContentFactory.menuTitle
    }

    ZyrButton {
        id: idButtonPrevious
        objectName: "buttonPrevious"
        property var clickFunc: null
        buttonType: ZyrButton.ButtonType.PREVIOUS
        visible: settingsMenuContentFactory.buttonPreviousVisible || settingsMenuContentFactory.navAvailable
        onClicked: {
            if (clickFunc)
                clickFunc()
            else
                settingsStateMachine.back()
        }
    }
}
