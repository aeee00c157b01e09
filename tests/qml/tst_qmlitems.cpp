/*
 * Starts the Quick Test run named tst_qmlitems on one test folder and one helper folder, and
 * returns the runner's result as the exit code.
 */
#include "QmlTestSupport.h"

int main(int argc, char** argv)
{
    return runQuickTests(argc, argv, "tst_qmlitems", ZYR_QML_TEST_DIR, ZYR_QML_HELPERS_DIR);
}
