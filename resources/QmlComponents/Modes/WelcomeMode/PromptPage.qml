import QtQuick 2.15
import ZyrQmlApi 1.0
import "../../CommonItems"
import "../../Style"

// A question with two answers, drawn like an information pop-up; no header or footer.
OverlayPage {
    id: idPage

    property string text: ""
    property string cancelLabel: ""
    property string confirmLabel: ""

    signal cancelClicked()
    signal confirmClicked()

    controlsVisible: false

    Notification {
        id: idPanel
        objectName: "promptPanel"
        anchors.fill: parent
        classId: ZyrSqliteTypes.Info
        headline: idPage.text
        font.pixelSize: Style.fontSizeText
        font.letterSpacing: 1.48
        font.weight: Font.Normal
        cancelLabel: idPage.cancelLabel
        confirmLabel: idPage.confirmLabel
        onCancelClicked: idPage.cancelClicked()
        onConfirmClicked: idPage.confirmClicked()
    }
}
