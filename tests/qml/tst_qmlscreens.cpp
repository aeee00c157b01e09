#include "QmlTestSupport.h"

// Quick Tests of the welcome tutorials and of the notification, statistics and disc usage
// screens. "-input <dir>" picks another folder of tests (the screenshots run under Xvfb).
int main(int argc, char** argv)
{
    return runQuickTests(argc, argv, "tst_qmlscreens", ZYR_QML_SCREENS_DIR, ZYR_QML_SCREENS_FAKES_DIR);
}
