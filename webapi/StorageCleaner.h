#pragma once

#include <QObject>

#include <functional>

// Removes the leftovers of earlier transfers from "/storage": update packages and images
// (".bin", ".swu"), archives (".zip") and "upload.file". The entries are listed here and
// handed to "rm" as arguments, so no name is ever read by a shell; other files of the
// folder (the update state file, the AGSA long-duration test's logs) stay, and so does the
// file of an upload in progress, whichever program writes it (UploadClaim).
// Runs asynchronously: the GUI thread keeps serving the watchdog, the display and the link.
class StorageCleaner : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultTimeoutMs = 5000;

    explicit StorageCleaner(QObject* parent = nullptr);

    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

    // done runs once, on the GUI thread, when "rm" has ended or was given up.
    void clean(std::function<void()> done);

    static QStringList leftovers();

private:
    int m_timeoutMs = DefaultTimeoutMs;
};
