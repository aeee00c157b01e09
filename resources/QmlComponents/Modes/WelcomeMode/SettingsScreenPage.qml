import QtQuick 2.15
import "../../CommonItems"

// Tutorial page that hosts a screen of the settings menu. The screen stores its value as the
// user moves on: close, back and the right button reach it like in the menu.
OverlayPage {
    id: idPage

    property Item screen: null

    function _call(name) {
        if (screen && typeof screen[name] === "function")
            screen[name]()
    }

    onAboutToClose: _call("beforeExitOnClose")
    onLeftActionClicked: _call("beforeExitOnPrevious")
    onRightActionClicked: {
        _call("beforeExitOnOk")
        _call("save")
    }
}
