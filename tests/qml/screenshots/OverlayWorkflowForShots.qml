import QtQuick 2.15
import "qrc:/QmlComponents/CommonItems"

// Two pages with the common header and footer, for the pictures.
OverlayWorkflow {
    OverlayPage {
        title: "Grind Size"
        topAction: ZyrButton.ButtonType.DELETE
        // The wheel turns between the title band and the footer, not under them.
        Item {
            anchors.fill: parent
            anchors.topMargin: 72
            anchors.bottomMargin: 72
            clip: true
            SettingsNumberWheel {
                anchors.centerIn: parent
                height: 300
                model: 9
                Component.onCompleted: setStartValues(3)
            }
        }
    }
    OverlayPage {
        title: "Recipe Name"
        rightActionLongPressEnabled: true
        MultiCharacterWheel {
            anchors.fill: parent
            Component.onCompleted: init("Espresso")
        }
    }
}
