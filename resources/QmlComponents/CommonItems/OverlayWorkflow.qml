import QtQuick 2.15

// An ordered group of overlay pages with shared handlers.
QtObject {
    id: idRoot

    readonly property bool isOverlayWorkflow: true

    default property list<OverlayPage> pages
    property OverlayPage initialPage: null
    property bool closeButtonVisible: true
    property bool inUse: false

    signal aboutToClose(var event)
    signal closeClicked(var event)
    signal aboutToFinish(var event)

    function _adoptPages() {
        for (var i = 0; i < pages.length; ++i)
            pages[i].workflow = idRoot
    }

    onPagesChanged: Qt.callLater(_adoptPages)
    Component.onCompleted: _adoptPages()
}
