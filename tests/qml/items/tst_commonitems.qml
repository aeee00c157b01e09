import QtQuick 2.15
import QtTest 1.2
import "qrc:/QmlComponents/CommonItems"
import "../helpers"

ZyrTestCase {
    id: idMain
    name: "CommonItems"
    width: 480
    height: 360

    Component {
        id: idButtonComponent
        Item {
            width: 480
            height: 360
            property alias button: idButton
            property int type: ZyrButton.ButtonType.OK
            ZyrButton { id: idButton; buttonType: type }
        }
    }

    function test_buttonCorner_data() {
        return [
            { tag: "OK", type: ZyrButton.ButtonType.OK, x: 408, y: 288, image: "qrc:/Icons/ICON-Strokes_confirm-72px_white.png" },
            { tag: "NEXT", type: ZyrButton.ButtonType.NEXT, x: 408, y: 288, image: "qrc:/Icons/ICON-Strokes_Back-72px_white.png" },
            { tag: "PREVIOUS", type: ZyrButton.ButtonType.PREVIOUS, x: 0, y: 288, image: "qrc:/Icons/ICON-Strokes_Back-72px_white.png" },
            { tag: "CLOSE", type: ZyrButton.ButtonType.CLOSE, x: 0, y: 0, image: "qrc:/Icons/ICON-Strokes_Close-72px_white.png" },
            { tag: "DELETE", type: ZyrButton.ButtonType.DELETE, x: 0, y: 0, image: "qrc:/Icons/ICON_Trashcan-72px_white.png" },
            { tag: "CANCEL", type: ZyrButton.ButtonType.CANCEL, x: 0, y: 0, image: "" }
        ]
    }

    function test_buttonCorner(data) {
        var holder = createTemporaryObject(idButtonComponent, idMain, { type: data.type })
        compare(holder.button.x, data.x)
        compare(holder.button.y, data.y)
        compare(String(holder.button.icon.source), data.image)
        compare(holder.button.icon.mirror, data.type === ZyrButton.ButtonType.NEXT)
    }
}
