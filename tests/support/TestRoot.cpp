/*
 * Gives a test its own PC root in a temporary folder: the constructor lays out the files, then
 * points the root path and TMPDIR, both process-wide, into it. The destructor clears the one and
 * restores the other before the folder goes. Stubs and their call log share platform-bin.
 */
#include "TestRoot.h"

#include "PcRootLayout.h"
#include "RootPath.h"

#include <QDebug>
#include <QFile>

namespace {

bool layOut(const QString& root, bool withBoard)
{
    // Read once per process, at the first layout; later roots reuse it.
    static const PcRootLayout table(TestRoot::sourceDir());
    QString error;
    if (table.apply(root, withBoard, &error))
        return true;
    qWarning().noquote() << "TestRoot:" << error;
    return false;
}

} // namespace

TestRoot::TestRoot(Layout layout)
    : m_oldTmpDir(qgetenv("TMPDIR"))
{
    if (!m_dir.isValid())
        return;
    m_valid = layOut(m_dir.path(), layout == Board);
    Runel::setRootPath(m_dir.path());
    qputenv("TMPDIR", QFile::encodeName(m_dir.path() + QStringLiteral("/tmp")));
}

// A null old value means TMPDIR was unset, unlike set but empty, so it is unset again.
TestRoot::~TestRoot()
{
    Runel::setRootPath(QString());
    if (m_oldTmpDir.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", m_oldTmpDir);
}

bool TestRoot::addBoard() const
{
    return m_valid && layOut(path(), true);
}

void TestRoot::installStub(const QString& program, const QString& body) const
{
    // Removed first, so that a link is replaced, not written through to its target.
    const QString stub = path() + QStringLiteral("/platform-bin/") + program;
    QFile::remove(stub);
    QFile f(stub);
    if (f.open(QIODevice::WriteOnly)) {
        f.write("#!/bin/sh\n");
        f.write(body.toUtf8());
        f.write("\n");
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

QStringList TestRoot::calls() const
{
    QFile f(path() + QStringLiteral("/platform-bin/calls.log"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The newline ending the log adds no entry: "a\nb\n" gives two calls.
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString TestRoot::sourceDir()
{
    return QStringLiteral(ZYR_SOURCE_DIR);
}
