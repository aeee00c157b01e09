#include "TestRoot.h"

#include "PcRootLayout.h"
#include "RootPath.h"

#include <QDebug>
#include <QFile>

TestRoot::TestRoot(Layout layout)
    : m_oldTmpDir(qgetenv("TMPDIR"))
{
    if (!m_dir.isValid())
        return;
    static const PcRootLayout table(sourceDir());
    QString error;
    m_valid = table.apply(m_dir.path(), layout == Board, &error);
    if (!m_valid)
        qWarning().noquote() << "TestRoot:" << error;
    Runel::setRootPath(m_dir.path());
    qputenv("TMPDIR", QFile::encodeName(m_dir.path() + QStringLiteral("/tmp")));
}

TestRoot::~TestRoot()
{
    Runel::setRootPath(QString());
    if (m_oldTmpDir.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", m_oldTmpDir);
}

void TestRoot::installStub(const QString& program, const QString& body) const
{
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
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString TestRoot::sourceDir()
{
    return QStringLiteral(ZYR_SOURCE_DIR);
}
