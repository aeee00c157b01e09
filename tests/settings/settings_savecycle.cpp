// Child process of the power-cut test: loads the settings of the given root, then saves
// them again and again with a growing counter in the grinder name, reporting each
// completed save on standard output, until it is killed.
#include "RootPath.h"
#include "SettingsSerializer.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    Runel::setRootPath(QString::fromLocal8Bit(argv[1]));

    SettingsSerializer settings;
    settings.create(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    QTextStream out(stdout);
    out << "loaded " << settings.grinderName() << '\n';
    out.flush();

    const QString prefix = QStringLiteral("cycle-");
    int counter = settings.grinderName().startsWith(prefix) ? settings.grinderName().mid(prefix.size()).toInt() : -1;
    for (;;) {
        ++counter;
        settings.setGrinderName(prefix + QString::number(counter));
        settings.setDisplayBrightness(1 + counter % 10);
        if (!settings.saveSettings()) {
            out << "failed " << counter << '\n';
            return 1;
        }
        out << "saved " << counter << '\n';
        out.flush();
    }
}
