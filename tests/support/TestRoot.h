#pragma once

#include <QString>
#include <QTemporaryDir>

// A fresh PC root for one test, laid out in-process from the same table as the PC run's
// (sim/pc-root.layout), set as the programs' root, with its own TMPDIR so lock files of
// parallel tests never meet. Costs about a millisecond: a root a test function is fine.
class TestRoot
{
public:
    // Board adds what make-pc-root.sh --full adds: device tree, version and firmware files,
    // sysfs and device files.
    enum Layout { Base, Board };

    explicit TestRoot(Layout layout = Base);
    ~TestRoot();

    bool isValid() const { return m_valid; }
    QString path() const { return m_dir.path(); }
    QString file(const QString& absolutePath) const { return path() + absolutePath; }

    // Adds the Board part to this root, as make-pc-root.sh --full over it; files that
    // exist are left alone.
    bool addBoard() const;

    // Replaces a platform program by a script body (run by /bin/sh).
    void installStub(const QString& program, const QString& body) const;
    // Lines that the stubs appended to platform-bin/calls.log.
    QStringList calls() const;

    static QString sourceDir();

private:
    QTemporaryDir m_dir;
    QByteArray m_oldTmpDir;
    bool m_valid = false;
};
