#include "RecipeQmlFixture.h"

// The Quick Test runner of the mode screens on the real recipe model.
int main(int argc, char** argv)
{
    RecipeQmlTestSetup setup;
    return runQuickTests(argc, argv, ZYR_QML_TEST_NAME, ZYR_QML_TEST_DIR, &setup);
}
