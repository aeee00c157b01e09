#pragma once

namespace KTest {

// Makes the test station's types known to the QML engine (module "ZyrKTestQmlApi" 1.0).
// Called once on the GUI thread before the screen is loaded.
class QmlTypes
{
public:
    static void registerTypes();
};

} // namespace KTest
