#include "SettingsQmlFixture.h"

// The Quick Test runner of the settings menu's screens on the real menu and store.
int main(int argc, char** argv)
{
    SettingsQmlTestSetup setup;
    return runQuickTests(argc, argv, ZYR_QML_TEST_NAME, ZYR_QML_TEST_DIR, &setup);
}
