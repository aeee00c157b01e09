import QtQuick 2.15

// A layer that is created the first time it is needed and kept from then on: the start
// builds only what the first frame shows, and a layer keeps its state once it exists.
Loader {
    property bool needed: false

    active: false
    onNeededChanged: if (needed) active = true
    Component.onCompleted: if (needed) active = true
}
