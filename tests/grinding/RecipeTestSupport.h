#pragma once

#include "FileFingerprint.h"
#include "GrindPeers.h"
#include "RecipeControl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

class NotificationCenter;
class SqliteInterface;

namespace RecipeTest {

using Mode = GrindFramePeer::Mode;

inline QString recipeFile()
{
    return RecipeControl::recipeFilePath();
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

inline QJsonObject readRecipeJson()
{
    return QJsonDocument::fromJson(readFile(recipeFile())).object();
}

// A recipe file as an older program or a person left it; with a fingerprint unless told not to.
inline bool writeRecipeJson(const QJsonObject& obj, bool fingerprint = true)
{
    QFile::remove(recipeFile() + QStringLiteral(".fp"));
    if (!writeFile(recipeFile(), QJsonDocument(obj).toJson()))
        return false;
    return !fingerprint || Runel::FileFingerprint(recipeFile()).create();
}

inline void removeRecipeFiles()
{
    QFile::remove(recipeFile());
    QFile::remove(recipeFile() + QStringLiteral(".fp"));
}

// The program frame as the recipe model sees it: only the main mode counts.
struct FakeFrame : GrindFramePeer
{
    Mode currentMode = Mode::Classic;

    Mode mode() const override { return currentMode; }
    bool isMcuIgnored() const override { return false; }
    bool isStandbyActive() const override { return false; }
    bool isSwUpdateIdle() const override { return true; }
    bool isAgsaRunning() const override { return false; }
    void finishPurgeMode() override { }
};

// A recipe model as the program starts it, in a main mode the test sets.
struct Model
{
    explicit Model(Mode startMode = Mode::Classic, SqliteInterface* sqlite = nullptr,
                   NotificationCenter* center = nullptr, bool startNow = true)
        : m_sqlite(sqlite)
        , m_center(center)
    {
        frame.currentMode = startMode;
        if (startNow)
            start();
    }

    void start() { rc->create(m_sqlite, m_center, &frame); }

    // Switches the mode as the main state machine does.
    void switchTo(Mode newMode)
    {
        frame.currentMode = newMode;
        rc->processMainStateChanged();
    }

    FakeFrame frame;
    SqliteInterface* m_sqlite;
    NotificationCenter* m_center;
    std::unique_ptr<RecipeControl> rc = std::make_unique<RecipeControl>();
};

inline QStringList beanNames(const RecipeControl& rc)
{
    QStringList names;
    for (const LibraryRecipe* bean : rc.libraryRecipeList())
        names << bean->beanName();
    return names;
}

} // namespace RecipeTest
