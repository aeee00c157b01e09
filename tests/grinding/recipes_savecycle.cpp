// Child process of the recipe power-cut test: loads the recipes of the given root, then edits
// and saves them again and again with a growing counter in the first recipe's dosing time and
// the first bean's name, reporting each completed save on standard output, until it is killed.
#include "RecipeControl.h"
#include "RecipeTestSupport.h"
#include "RootPath.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    Runel::setRootPath(QString::fromLocal8Bit(argv[1]));

    RecipeTest::FakeFrame frame;
    frame.currentMode = GrindFramePeer::Mode::Time;
    RecipeControl recipes;
    recipes.create(nullptr, nullptr, &frame);
    TimeRecipe* recipe = recipes.timeRecipeList().first();
    LibraryRecipe* bean = recipes.libraryRecipeList().first();
    QTextStream out(stdout);
    out << "loaded " << recipe->dosingTimeMs() << ' ' << bean->beanName() << '\n';
    out.flush();

    int counter = recipe->dosingTimeMs();
    for (;;) {
        ++counter;
        recipe->setDosingTimeMs(counter);
        bean->setBeanName(QStringLiteral("cycle-%1").arg(counter));
        if (!recipes.saveRecipes()) {
            out << "failed " << counter << '\n';
            return 1;
        }
        out << "saved " << counter << '\n';
        out.flush();
    }
}
