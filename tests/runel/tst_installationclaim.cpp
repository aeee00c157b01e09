// The claim of an update installation, seen from this process and from a second one: one
// installation at a time, no upload beside it, its package neither written nor removed, and
// nothing left behind by a holder that ends.
#include "HelperProcess.h"
#include "InstallationClaim.h"
#include "TestFiles.h"
#include "TestRoot.h"
#include "UploadClaim.h"

#include <QDir>
#include <QtTest>

#include <signal.h>
#include <sys/stat.h>

class TstInstallationClaim : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestRoot> m_root;
    QString storage(const char* name) const { return m_root->file(QStringLiteral("/storage/") + QLatin1String(name)); }

private slots:
    void init()
    {
        m_root = std::make_unique<TestRoot>();
        QVERIFY(m_root->isValid());
    }
    void cleanup() { m_root.reset(); }

    // What an installation keeps away while it holds, whoever holds it.
    void holdsOffUploadsAndThePackage_data()
    {
        QTest::addColumn<bool>("otherProcess");
        QTest::newRow("this process") << false;
        QTest::newRow("another process") << true;
    }
    void holdsOffUploadsAndThePackage()
    {
        QFETCH(bool, otherProcess);
        const QString package = storage("update.swu");
        InstallationClaim own;
        InstallationHolder holder;
        if (otherProcess)
            QVERIFY(holder.start(package));
        else
            QVERIFY(own.claim(package));
        QVERIFY(InstallationClaim::isRunning());

        InstallationClaim second;
        QVERIFY(!second.claim(storage("other.swu")));
        QVERIFY(!second.isHeld());
        UploadClaim upload;
        QVERIFY(!upload.claimUpload(storage("other.bin"), 100));
        QVERIFY(!upload.claimUpload(package, 100));
        QVERIFY(!upload.claim(package));
        QVERIFY(UploadClaim::isClaimed(package));
        // Other files of the folder may still be removed.
        QVERIFY(upload.claim(storage("old.zip")));
        upload.release();

        if (otherProcess)
            QVERIFY(holder.release());
        else
            own.release();
        QVERIFY(!InstallationClaim::isRunning());
        QVERIFY(!UploadClaim::isClaimed(package));
        QVERIFY(upload.claimUpload(storage("other.bin"), 100));
        upload.release();
        QVERIFY(second.claim(storage("other.swu")));
    }

    // An upload under way, of any file and by anyone, keeps the installation from starting.
    void uploadKeepsInstallationOff()
    {
        UploadClaim upload;
        QVERIFY(upload.claimUpload(storage("other.bin"), 100));
        InstallationClaim installation;
        QVERIFY(!installation.claim(storage("update.swu")));
        QVERIFY(!InstallationClaim::isRunning());
        // A removal claim is no upload.
        upload.release();
        QVERIFY(upload.claim(storage("old.zip")));
        QVERIFY(installation.claim(storage("update.swu")));
        // The package the cleaning holds for its removal is not installed meanwhile.
        installation.release();
        QVERIFY(upload.claim(storage("update.swu")));
        QVERIFY(!installation.claim(storage("update.swu")));
        QVERIFY(!InstallationClaim::isRunning());
    }

    // A holder that crashes, or the reboot that ends it, leaves no claim behind.
    void endedHolderLeavesNoClaim()
    {
        const QString package = storage("update.swu");
        InstallationHolder holder;
        QVERIFY(holder.start(package));
        QVERIFY(InstallationClaim::isRunning());
        QVERIFY(holder.kill());
        QVERIFY(!InstallationClaim::isRunning());
        QVERIFY(!UploadClaim::isClaimed(package));
        InstallationClaim next;
        QVERIFY(next.claim(package));
    }

    // The installer started with the claim holds it too: the claim lasts while it runs,
    // whether its starter crashes or lets go, and ends with it.
    void installerHoldsTheClaim_data()
    {
        QTest::addColumn<bool>("crash");
        QTest::newRow("starter crashes") << true;
        QTest::newRow("starter lets go") << false;
    }
    void installerHoldsTheClaim()
    {
        QFETCH(bool, crash);
        const QString package = storage("update.swu");
        const QString pidFile = m_root->file(QStringLiteral("/tmp/installer.pid"));
        InstallerStarter starter;
        QVERIFY(startInstaller(starter, package,
                               QStringLiteral("echo $$ > '%1.new' && mv '%1.new' '%1'\nexec sleep 300").arg(pidFile)));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pidFile), 30000);
        const pid_t installer = pid_t(TestFiles::readFile(pidFile).trimmed().toInt());
        QVERIFY(installer > 0);
        QVERIFY(crash ? starter.kill() : starter.release());

        QVERIFY(InstallationClaim::isRunning());
        QVERIFY(UploadClaim::isClaimed(package));
        InstallationClaim second;
        QVERIFY(!second.claim(storage("other.swu")));
        UploadClaim upload;
        QVERIFY(!upload.claimUpload(storage("other.bin"), 100));
        QVERIFY(!upload.claim(package));

        QCOMPARE(::kill(installer, SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!InstallationClaim::isRunning(), 30000);
        QVERIFY(!UploadClaim::isClaimed(package));
        QVERIFY(second.claim(package));
    }

    // The installer hands the installation to a program of its own and ends: that program
    // holds the claim, whether the starter crashed or let go, until it ends too, or until the
    // end the installation wrote has been taken. An end decided for a stalled installation
    // leaves the claim to what may still write.
    void handedOverInstallationHoldsTheClaim_data()
    {
        QTest::addColumn<bool>("crash");
        QTest::addColumn<QString>("end");
        for (const bool crash : { true, false }) {
            const QString starter = crash ? QStringLiteral("starter crashes, ") : QStringLiteral("starter lets go, ");
            QTest::newRow(qPrintable(starter + QStringLiteral("program ends"))) << crash << "program ends";
            QTest::newRow(qPrintable(starter + QStringLiteral("its end taken"))) << crash << "end taken";
            QTest::newRow(qPrintable(starter + QStringLiteral("stalled"))) << crash << "stalled";
        }
    }
    void handedOverInstallationHoldsTheClaim()
    {
        QFETCH(bool, crash);
        QFETCH(QString, end);
        const QString package = storage("update.swu");
        const QString pidFile = m_root->file(QStringLiteral("/tmp/installer.pid"));
        const QString childFile = m_root->file(QStringLiteral("/tmp/child.pid"));
        const QString go = m_root->file(QStringLiteral("/tmp/installer.go"));
        QCOMPARE(::mkfifo(QFile::encodeName(go).constData(), 0600), 0);
        InstallerStarter starter;
        QVERIFY(startInstaller(starter, package,
                               QStringLiteral("setsid sleep 300 > /dev/null 2>&1 < /dev/null &\n"
                                              "echo $! > '%2.new' && mv '%2.new' '%2'\n"
                                              "echo $$ > '%1.new' && mv '%1.new' '%1'\n"
                                              "read line < '%3'\n")
                                   .arg(pidFile, childFile, go)));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pidFile) && QFile::exists(childFile), 30000);
        const pid_t installer = pid_t(TestFiles::readFile(pidFile).trimmed().toInt());
        const pid_t child = pid_t(TestFiles::readFile(childFile).trimmed().toInt());
        QVERIFY(installer > 0 && child > 0);
        QVERIFY(crash ? starter.kill() : starter.release());
        QFile fifo(go);
        QVERIFY(fifo.open(QIODevice::WriteOnly));
        QVERIFY(fifo.write("end\n") == 4);
        fifo.close();
        QTRY_VERIFY_WITH_TIMEOUT(hasEnded(installer), 30000);
        QVERIFY(!hasEnded(child));

        QVERIFY(InstallationClaim::isRunning());
        QVERIFY(UploadClaim::isClaimed(package));
        QVERIFY(!InstallationClaim::hasInstallerEnded());
        QVERIFY(!InstallationClaim::hasInstallerEndedThisBoot());
        InstallationClaim next;
        QVERIFY(!next.claim(package));
        UploadClaim upload;
        QVERIFY(!upload.claimUpload(storage("other.swu"), 100));

        if (end == QLatin1String("program ends")) {
            QCOMPARE(::kill(child, SIGKILL), 0);
            QTRY_VERIFY_WITH_TIMEOUT(!InstallationClaim::isRunning(), 30000);
            QVERIFY(InstallationClaim::hasInstallerEnded());
            QVERIFY(InstallationClaim::hasInstallerEndedThisBoot());
        } else {
            InstallationClaim::takeEnd(end == QLatin1String("end taken"));
            QCOMPARE(InstallationClaim::isRunning(), end == QLatin1String("stalled"));
            QCOMPARE(::kill(child, SIGKILL), 0);
            QTRY_VERIFY_WITH_TIMEOUT(!InstallationClaim::isRunning(), 30000);
            // Taken once: no later start takes it again.
            QVERIFY(!InstallationClaim::hasInstallerEnded());
            QVERIFY(!InstallationClaim::hasInstallerEndedThisBoot());
        }
        QVERIFY(!UploadClaim::isClaimed(package));
        QVERIFY(upload.claimUpload(storage("other.swu"), 100));
        upload.release();
        QVERIFY(next.claim(package));
    }

    // A boot id that cannot be read is an unknown boot, never no installer: the installer
    // is known by what holds it, its end is an end of this boot until that end is taken, and
    // the first boot id that can be read afterwards (a PC root's first reboot) makes it one
    // of an earlier boot.
    void unreadableBootIdIsAnUnknownBoot()
    {
        const QString bootId = m_root->file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
        QVERIFY(QFile::remove(bootId));
        const QString package = storage("update.swu");
        const QString pidFile = m_root->file(QStringLiteral("/tmp/installer.pid"));
        m_root->installStub(QStringLiteral("installer"),
                            QStringLiteral("echo $$ > '%1.new' && mv '%1.new' '%1'\nexec sleep 300").arg(pidFile));
        InstallationClaim starter;
        QVERIFY(starter.claim(package));
        QVERIFY(starter.startInstaller(QStringLiteral("installer"), {}));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pidFile), 30000);
        const pid_t installer = pid_t(TestFiles::readFile(pidFile).trimmed().toInt());
        starter.release();
        QVERIFY(InstallationClaim::isRunning());
        QVERIFY(!InstallationClaim::hasInstallerEnded());

        QCOMPARE(::kill(installer, SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!InstallationClaim::isRunning(), 30000);
        QVERIFY(InstallationClaim::hasInstallerEnded());
        QVERIFY(InstallationClaim::hasInstallerEndedThisBoot());

        TestFiles::writeFile(bootId, "pc-boot-2\n");
        QVERIFY(!InstallationClaim::hasInstallerEnded());
        QVERIFY(!InstallationClaim::hasInstallerEndedThisBoot());

        // Its end taken (its reboot made), it is taken no more in a boot that cannot be told.
        QVERIFY(QFile::remove(bootId));
        QVERIFY(InstallationClaim::hasInstallerEndedThisBoot());
        InstallationClaim::takeEnd(true);
        QVERIFY(!InstallationClaim::hasInstallerEnded());
        QVERIFY(!InstallationClaim::hasInstallerEndedThisBoot());
    }

    // An installer that could not be kept beside the claim would end unseen: it is not
    // started, and the start fails.
    void unwritableRecordFailsTheStart()
    {
        QVERIFY(QDir().mkpath(QDir::tempPath() + QStringLiteral("/ZyrInstallation.installer/x")));
        m_root->installStub(QStringLiteral("installer"), QStringLiteral("exit 0"));
        InstallationClaim starter;
        QVERIFY(starter.claim(storage("update.swu")));
        QVERIFY(!starter.startInstaller(QStringLiteral("installer"), {}));
        QVERIFY(!m_root->calls().contains(QStringLiteral("installer")));
        starter.release();
        QVERIFY(!InstallationClaim::isRunning());
        InstallationClaim next;
        QVERIFY(next.claim(storage("update.swu")));
    }

private:
    // A second process starts the program "installer" with the claim of the package.
    bool startInstaller(InstallerStarter& starter, const QString& package, const QString& body)
    {
        m_root->installStub(QStringLiteral("installer"), body);
        const QByteArray oldRoot = qgetenv("ZYR_ROOT");
        qputenv("ZYR_ROOT", QFile::encodeName(m_root->path()));
        const bool started = starter.start(package);
        qputenv("ZYR_ROOT", oldRoot);
        return started;
    }
    // Gone, or ended and waiting to be reaped.
    static bool hasEnded(pid_t pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray text = stat.readAll();
        return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
    }
};

QTEST_GUILESS_MAIN(TstInstallationClaim)
#include "tst_installationclaim.moc"
