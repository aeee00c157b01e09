import QtQuick 2.15
import "qrc:/QmlComponents/CommonItems"

OverlayPage {
    title: "Test Page"
}
