import QtQuick 2.15

// On/off switch.
Item {
    id: idRoot

    property bool active: false
    property bool toggleEnabled: true

    signal toggleChanged(var active)

    width: 72
    height: 72

    Image {
        anchors.centerIn: parent
        source: idRoot.active ? "qrc:/Icons/ICON_Toggle-72px_active.png"
                              : "qrc:/Icons/ICON_Toggle-72px_deactive.png"
        opacity: idRoot.toggleEnabled ? 1.0 : 0.5
    }

    MouseArea {
        anchors.fill: parent
        enabled: idRoot.toggleEnabled
        onClicked: {
            idRoot.active = !idRoot.active
            idRoot.toggleChanged(idRoot.active)
        }
    }
}
