import QtQuick 2.15

// Hint that the rows of a list can be swiped: the top visible rows jiggle one after another.
QtObject {
    id: idRoot

    property var listView: null
    property int jiggleCount: 4
    property int duration: 200
    property int amount: 30

    readonly property LoggingCategory _log: LoggingCategory {
        name: "zyr.items"
    }

    function jiggle() {
        if (!listView) {
            console.error(_log, "Cannot jiggle without ListView")
            return
        }
        var first = listView.indexAt(listView.contentX + 1, listView.contentY + 1)
        if (first < 0)
            first = 0
        var started = 0
        for (var i = first; i < listView.count && started < jiggleCount; ++i) {
            var row = listView.itemAtIndex(i)
            if (!row)
                break
            if (row.jiggleContent === undefined || row.controlsTail === undefined) {
                console.warn(_log, "Can only jiggle instances of SwipableListItem")
                ++started
                continue
            }
            row.jiggleContent(amount, duration, duration * (started + 1))
            ++started
        }
    }

    property Connections _visibility: Connections {
        target: idRoot.listView
        ignoreUnknownSignals: true
        function onVisibleChanged() {
            if (idRoot.listView.visible)
                Qt.callLater(idRoot.jiggle)
        }
    }

    Component.onCompleted: jiggle()
}
