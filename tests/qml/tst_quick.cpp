#include "QmlTestSupport.h"

// The Quick Test runner of one folder of QML tests; "-input <dir>" runs another folder with
// the same set-up (the screenshot runs under Xvfb).
int main(int argc, char** argv)
{
    return runQuickTests(argc, argv, ZYR_QML_TEST_NAME, ZYR_QML_TEST_DIR);
}
