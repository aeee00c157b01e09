#include "KTestQmlTypes.h"
#include "QmlTestSupport.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QUrl>

// The Quick Test runner of the test station's screen: the station's own QML module, and a
// fake of its state machine in place of the shell's.
class KTestQmlTestSetup : public QmlTestSetup
{
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        QmlTestSetup::applicationAvailable();
        KTest::QmlTypes::registerTypes();
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        QmlTestSetup::qmlEngineAvailable(engine);
        QQmlComponent component(engine,
                                QUrl::fromLocalFile(QStringLiteral(ZYR_QML_HELPERS_DIR "/FakeKTestStatemachine.qml")));
        QObject* fake = component.create();
        if (!fake) {
            qCritical("Cannot create the fake test-station state machine: %s", qPrintable(component.errorString()));
            return;
        }
        fake->setParent(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("mainStatemachine"), fake);
    }
};

int main(int argc, char** argv)
{
    KTestQmlTestSetup setup;
    return runQuickTests(argc, argv, ZYR_QML_TEST_NAME, ZYR_QML_TEST_DIR, &setup);
}

#include "tst_quickktest.moc"
