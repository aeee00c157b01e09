#pragma once

// Makes the program's types, enums and metatypes known to the QML engine. Called once on
// the GUI thread before any QML file is loaded.
class QmlTypes
{
public:
    static void registerTypes();
};
