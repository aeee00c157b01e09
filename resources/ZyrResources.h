#pragma once

#include <QStringList>

// Resource trees of the HMI: the QML shell (":/QmlComponents/"), its images (":/Icons/")
// and the application fonts (":/Fonts/").
namespace ZyrResources {

// Registers the resource trees compiled into this static library. Call once before the
// first QML file or image is loaded; further calls do nothing.
void initResources();

// Font files of the application, in the order they are registered.
QStringList applicationFontFiles();

// Registers the eight application fonts from ":/Fonts/" and maps the family names the
// screens use onto them. Needs a QGuiApplication. Returns how many fonts were registered.
int loadApplicationFonts();

} // namespace ZyrResources
