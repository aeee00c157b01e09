#pragma once

#include <QObject>
#include <QString>
#include <QVector>

// One grammage note of a bean: the vessel, the amount and the time it takes to grind it.
class LibraryGrammage : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString uuid READ uuid WRITE setUuid NOTIFY uuidChanged)
    Q_PROPERTY(bool persisted READ persisted NOTIFY persistedChanged)
    Q_PROPERTY(Icon icon READ icon WRITE setIcon NOTIFY iconChanged)
    Q_PROPERTY(int grammageMg READ grammageMg WRITE setGrammageMg NOTIFY grammageMgChanged)
    Q_PROPERTY(int dosingTimeMs READ dosingTimeMs WRITE setDosingTimeMs NOTIFY dosingTimeMsChanged)

public:
    // A fixed underlying type: a number from QML or the file outside the list is a defined
    // value until the setter bounds it.
    enum Icon : int {
        Cup = 0,
        SingleFilter = 1,
        DoubleFilter = 2,
    };
    Q_ENUM(Icon)

    using List = QVector<LibraryGrammage*>;

    LibraryGrammage(bool persisted, QObject* parent);

    // A vessel number from QML or the file as an icon, held to the three vessels.
    static Icon boundedIcon(int number);

    QString uuid() const { return m_uuid; }
    bool persisted() const { return m_persisted; }
    Icon icon() const { return m_icon; }
    int grammageMg() const { return m_grammageMg; }
    int dosingTimeMs() const { return m_dosingTimeMs; }

    void setUuid(const QString& uuid);
    void setPersisted(bool persisted);
    // Icon, amount and time are held to the note editor's ranges (RecipeItem.h); a note
    // holds no dosing time (0) until one is entered.
    void setIcon(Icon icon);
    void setGrammageMg(int grammageMg);
    void setDosingTimeMs(int dosingTimeMs);

signals:
    void uuidChanged();
    void persistedChanged();
    void iconChanged();
    void grammageMgChanged();
    void dosingTimeMsChanged();

private:
    QString m_uuid;
    bool m_persisted;
    Icon m_icon = Cup;
    int m_grammageMg = 0;
    int m_dosingTimeMs = 0;
};

Q_DECLARE_METATYPE(LibraryGrammage::List)
