#include "DisplayController.h"
#include "EventWait.h"
#include "LayoutCheck.h"
#include "MainStatemachine.h"
#include "SettingsSerializer.h"
#include "QmlTypes.h"
#include "SceneSettle.h"
#include "SwUpdateController.h"
#include "TestFiles.h"
#include "ZyrQuickView.h"
#include "ZyrResources.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QtTest>

#include <memory>

// The shell with the program's real MainStatemachine on a PC root, drawn with OpenGL under
// Xvfb: one picture of each main mode for a person to look at (qml-screenshots/machine/).
class TestShellScreenshots : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void mainModes_data();
    void mainModes();
    void storeOwnerChangesBrightness();

private:
    void tap(QQuickItem* item, qreal x = -1, qreal y = -1);
    QQuickItem* item(QQuickItem* in, const QString& name) const;
    QObject* modeSelector() const;
    // Saves a picture of the window under the name once it has settled and checks its layout.
    void shoot(const QString& name);

    std::unique_ptr<TestRoot> m_root;
    std::unique_ptr<ZyrQuickView> m_view;
    std::unique_ptr<MainStatemachine> m_machine;
    QList<QQmlError> m_warnings;
    QString m_dir;
};

void TestShellScreenshots::shoot(const QString& name)
{
    QImage image;
    QStringList unsettled;
    QVERIFY2(SettledPicture(m_view->contentItem(), true).take(&image, &unsettled),
             qPrintable(name + QStringLiteral(": the screen did not settle:\n") + unsettled.join(QLatin1Char('\n'))));
    QCOMPARE(image.size(), QSize(480, 360));
    const QString path = m_dir + QLatin1Char('/') + name + QStringLiteral(".png");
    QVERIFY(image.save(path));
    qInfo("screenshot %s", qPrintable(path));
    const QStringList findings = LayoutCheck().findings(m_view->contentItem(), name);
    QVERIFY2(findings.isEmpty(), qPrintable(QStringLiteral("Layout findings:\n") + findings.join(QLatin1Char('\n'))));
}

QObject* TestShellScreenshots::modeSelector() const
{
    return m_view->rootObject()->property("modeSelector").value<QObject*>();
}

void TestShellScreenshots::initTestCase()
{
    m_dir = qEnvironmentVariable("ZYR_SCREENSHOT_DIR");
    if (m_dir.isEmpty())
        m_dir = QDir::currentPath() + QStringLiteral("/qml-screenshots/machine");
    QVERIFY(QDir().mkpath(m_dir));

    ZyrResources::initResources();
    ZyrResources::loadApplicationFonts();
    QmlTypes::registerTypes();

    m_root.reset(new TestRoot);
    QVERIFY(m_root->isValid());
    TestFiles::writeBoard(*m_root, "P01Q");

    m_view.reset(new ZyrQuickView);
    m_view->engine()->setOutputWarningsToStandardError(true);
    connect(m_view->engine(), &QQmlEngine::warnings, this,
            [this](const QList<QQmlError>& warnings) { m_warnings << warnings; });
    m_machine.reset(new MainStatemachine(m_view->engine()));
    // No board here: the start-up check gives up on both links at once instead of in 7 s.
    SwUpdateController::Intervals checkIntervals;
    checkIntervals.interfacePollMs = 10;
    m_machine->swUpdateController()->setIntervals(checkIntervals);
    m_view->setMainStatemachine(m_machine.get());
    m_view->setSource(QUrl(QStringLiteral("qrc:/QmlComponents/ZyrUi.qml")));
    QCOMPARE(m_view->status(), QQuickView::Ready);
    // A page the first frame does not show is made once that frame is out.
    const auto mainMenu = [this] {
        return QQmlProperty::read(modeSelector(), QStringLiteral("settingsMode.mainMenu")).value<QQuickItem*>();
    };
    QVERIFY(!m_view->isFirstFrameShown());
    QVERIFY(!mainMenu());
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    QCOMPARE(m_view->size(), QSize(480, 360));
    ZYR_TRY_VERIFY(m_view->isFirstFrameShown() && mainMenu(), 10000);
    // The start-up check ends in a grinding mode.
    QTRY_VERIFY_WITH_TIMEOUT(m_machine->zyrMainstate() != MainStatemachine::ZYR_SWUPDATE
                                 && m_machine->swUpdateController()->isIdle(),
                             10000);

    // A fresh root raises notifications (no settings yet): keep the first as a picture, then
    // acknowledge them all with taps on the pop-up.
    QQuickItem* popup = m_view->rootObject()->findChild<QQuickItem*>(QStringLiteral("notificationPopup"));
    QVERIFY(popup);
    QQuickItem* confirm = popup->findChild<QQuickItem*>(QStringLiteral("confirmArea"));
    QVERIFY(confirm);
    for (int i = 0; i < 10 && popup->isVisible(); ++i) {
        if (i == 0)
            shoot(QStringLiteral("notification"));
        const QPointF centre = confirm->mapToScene(QPointF(confirm->width() / 2, confirm->height() / 2));
        const QString headline = popup->property("headline").toString();
        QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        QTRY_VERIFY(!popup->isVisible() || popup->property("headline").toString() != headline);
    }
    QVERIFY(!popup->isVisible());

    // Nor is the system set up: the welcome handler shows the set-up first. Keep it as a
    // picture, then take it away to see the modes.
    QObject* overlay = m_view->rootObject()->property("overlayView").value<QObject*>();
    QVERIFY(overlay);
    if (overlay->property("visible").toBool()) {
        shoot(QStringLiteral("system-setup"));
        QVERIFY(QMetaObject::invokeMethod(overlay, "show", Q_ARG(QVariant, QVariant(QVariantList()))));
        QTRY_VERIFY(!overlay->property("visible").toBool());
    }
}

void TestShellScreenshots::cleanupTestCase()
{
    if (m_view)
        m_view->setMainStatemachine(nullptr);
    m_view.reset();
    m_machine.reset();
    m_root.reset();
}

void TestShellScreenshots::mainModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("classic") << int(MainStatemachine::ZYR_CLASSIC_MODE);
    QTest::newRow("time") << int(MainStatemachine::ZYR_TIME_MODE);
    QTest::newRow("library") << int(MainStatemachine::ZYR_LIBRARY_MODE);
    QTest::newRow("settings") << int(MainStatemachine::ZYR_SETTINGS_MODE);
    QTest::newRow("standby") << int(MainStatemachine::ZYR_STANDBY);
}

void TestShellScreenshots::mainModes()
{
    QFETCH(int, mode);
    QObject* selector = modeSelector();
    QVERIFY(selector);
    QVERIFY(m_machine->activateZyrMainstate(MainStatemachine::ZyrMainstates(mode)));

    if (mode != MainStatemachine::ZYR_STANDBY) {
        QVariant result;
        QMetaObject::invokeMethod(selector, "indexForMode", Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, mode));
        if (result.toInt() < 0)
            QSKIP("The page of this mode is switched off in the settings");
        // The carousel reaches the page and the page comes back from its blend-out.
        QTRY_COMPARE(QQmlProperty::read(selector, QStringLiteral("swipeView.currentIndex")).toInt(), result.toInt());
        QQuickItem* page = QQmlProperty::read(selector, QStringLiteral("currentPage")).value<QQuickItem*>();
        QVERIFY(page);
        QQuickItem* blur = page->findChild<QQuickItem*>(QStringLiteral("blur"));
        QVERIFY(blur);
        QTRY_VERIFY(!page->property("blendedOut").toBool());
        QTRY_COMPARE(blur->opacity(), 0.0);
    }

    shoot(QString::fromLatin1(QTest::currentDataTag()));

    QStringList texts;
    for (const QQmlError& warning : qAsConst(m_warnings))
        texts << warning.toString();
    m_warnings.clear();
    QVERIFY2(texts.isEmpty(), qPrintable(texts.join('\n')));
}

void TestShellScreenshots::tap(QQuickItem* target, qreal x, qreal y)
{
    QVERIFY(target);
    // Without a board the links fail sooner or later: their pop-ups are acknowledged first.
    // The pop-up exists from the first notification on.
    QQuickItem* popup = m_view->rootObject()->findChild<QQuickItem*>(QStringLiteral("notificationPopup"));
    QQuickItem* confirm = popup ? popup->findChild<QQuickItem*>(QStringLiteral("confirmArea")) : nullptr;
    for (int i = 0; i < 10 && confirm && popup->isVisible(); ++i) {
        const QPointF centre = confirm->mapToScene(QPointF(confirm->width() / 2, confirm->height() / 2));
        QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    const QPointF point
        = target->mapToScene(QPointF(x < 0 ? target->width() / 2 : x, y < 0 ? target->height() / 2 : y));
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::NoModifier, point.toPoint());
}

// Along the visual tree: list delegates have no object parent.
QQuickItem* TestShellScreenshots::item(QQuickItem* in, const QString& name) const
{
    if (!in)
        return nullptr;
    const QList<QQuickItem*> children = in->childItems();
    for (QQuickItem* child : children) {
        if (child->objectName() == name)
            return child;
    }
    for (QQuickItem* child : children) {
        if (QQuickItem* found = item(child, name))
            return found;
    }
    return nullptr;
}

// What a person does on the PC run: settings, login as store owner with the default PIN of
// the image's defaults file, one step darker, OK.
void TestShellScreenshots::storeOwnerChangesBrightness()
{
    QFile defaults(SettingsSerializer::defaultsFilePath());
    QVERIFY(defaults.open(QIODevice::ReadOnly));
    const QString pin
        = QJsonDocument::fromJson(defaults.readAll()).object().value(QStringLiteral("userPinForOwner")).toString();
    QCOMPARE(pin.size(), 4);

    // Standby leads to a grinding mode only.
    if (m_machine->zyrMainstate() == MainStatemachine::ZYR_STANDBY)
        QVERIFY(m_machine->activateZyrMainstate(MainStatemachine::ZYR_CLASSIC_MODE));
    QVERIFY(m_machine->activateZyrMainstate(MainStatemachine::ZYR_SETTINGS_MODE));
    QQuickItem* root = m_view->rootObject();
    // The menu page is created with the first page it shows.
    QQuickItem* menuPage = nullptr;
    QQuickItem* tiles = item(root, QStringLiteral("tiles"));
    QVERIFY(tiles);
    QTRY_COMPARE(tiles->mapToScene(QPointF(0, 0)).y(), 0.0);

    auto openTile = [&](int index) {
        QMetaObject::invokeMethod(tiles, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 1));
        QQuickItem* tile = nullptr;
        QMetaObject::invokeMethod(tiles, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, tile), Q_ARG(int, index));
        tap(tile);
        QTRY_VERIFY((menuPage = item(root, QStringLiteral("menuPage"))) && menuPage->isVisible());
    };
    auto tapRow = [&](const QString& name) {
        // Rows are laid out when the page is drawn next.
        QTRY_VERIFY2(item(menuPage, QStringLiteral("row_") + name), qPrintable(name));
        tap(item(menuPage, QStringLiteral("row_") + name));
    };

    openTile(3);
    tapRow(QStringLiteral("Login"));
    tapRow(QStringLiteral("Store Owner"));
    QTRY_VERIFY(item(menuPage, QStringLiteral("pinScreen")));
    QQuickItem* pinScreen = item(menuPage, QStringLiteral("pinScreen"));
    for (int i = 0; i < 4; ++i) {
        QQuickItem* wheel = item(pinScreen, QStringLiteral("pinWheel%1").arg(i));
        QVERIFY(wheel);
        wheel->setProperty("highlightMoveDuration", 0);
        for (int step = 0; step < 10 && wheel->property("currentIndex").toInt() != pin.at(i).digitValue(); ++step)
            tap(wheel, wheel->width() / 2, 20);
    }
    QCOMPARE(pinScreen->property("currentPin").toString(), pin);
    tap(item(pinScreen, QStringLiteral("acceptButton")));
    QCOMPARE(m_machine->settingsSerializer()->currentLoggedInUserRole(), ZyrGlobals::StoreOwner);
    shoot(QStringLiteral("settings-login"));
    QTRY_VERIFY_WITH_TIMEOUT(!item(menuPage, QStringLiteral("pinScreen")), TestWait::SafetyNetMs);
    tap(item(menuPage, QStringLiteral("buttonClose")));
    QTRY_VERIFY(!menuPage->isVisible());

    const int before = m_machine->settingsSerializer()->displayBrightness();
    QFile backlight(DisplayController::brightnessFilePath());
    QVERIFY(backlight.open(QIODevice::ReadOnly));
    const QByteArray levelBefore = backlight.readAll();
    backlight.close();
    openTile(2);
    QQuickItem* rows = item(menuPage, QStringLiteral("rowList"));
    QVERIFY(rows);
    QTRY_COMPARE(rows->property("count").toInt(), 11);
    QMetaObject::invokeMethod(rows, "positionViewAtIndex", Q_ARG(int, 8), Q_ARG(int, 3));
    tapRow(QStringLiteral("Brightness"));
    QTRY_VERIFY(item(menuPage, QStringLiteral("bar")));
    QQuickItem* bar = item(menuPage, QStringLiteral("bar"));
    tap(bar, 20, bar->height() / 2);
    shoot(QStringLiteral("settings-brightness"));
    tap(item(menuPage, QStringLiteral("buttonOk")));
    QCOMPARE(m_machine->settingsSerializer()->displayBrightness(), before - 1);
    QVERIFY(backlight.open(QIODevice::ReadOnly));
    QVERIFY(backlight.readAll() != levelBefore);

    QStringList texts;
    for (const QQmlError& warning : qAsConst(m_warnings))
        texts << warning.toString();
    m_warnings.clear();
    QVERIFY2(texts.isEmpty(), qPrintable(texts.join('\n')));
}

QTEST_MAIN(TestShellScreenshots)
#include "tst_shellscreenshots.moc"
