/*
 * Holds the texts, icon index, loading state and optional bar of one row as properties QML can
 * only read. StatisticsBoard constructs the row, calls setBar() if it needs a bar, and then
 * announces the list. A changed result arrives as a new object.
 */
#pragma once

#include <QObject>
#include <QString>

// One display row of the statistics screen. Its values are final before QML sees the
// row, so the change signals exist for QML's sake only and are never emitted.
class StatisticsBoardResult : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString key READ key NOTIFY keyChanged)
    Q_PROPERTY(QString value READ value NOTIFY valueChanged)
    Q_PROPERTY(QString sectionTitle READ sectionTitle NOTIFY sectionTitleChanged)
    Q_PROPERTY(int iconIndex READ iconIndex NOTIFY iconIndexChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool hasBar READ hasBar NOTIFY hasBarChanged)
    Q_PROPERTY(double barCurrentPercentage READ barCurrentPercentage NOTIFY barCurrentPercentageChanged)
    Q_PROPERTY(double barCriticalPercentage READ barCriticalPercentage NOTIFY barCriticalPercentageChanged)

public:
    // The parent owns the row, though StatisticsBoard usually deletes it earlier, at its next
    // rebuild.
    StatisticsBoardResult(const QString& key, const QString& value, const QString& sectionTitle, int iconIndex,
                          bool isLoading, QObject* parent);

    QString key() const { return m_key; }
    QString value() const { return m_value; }
    QString sectionTitle() const { return m_sectionTitle; }
    int iconIndex() const { return m_iconIndex; }
    // Fixed at construction; a finished query shows through new rows.
    bool isLoading() const { return m_isLoading; }
    // While false, the two bar values are mere defaults.
    bool hasBar() const { return m_hasBar; }
    // A fraction, not a percentage: 30 of 120 hours is 0.25.
    double barCurrentPercentage() const { return m_barCurrentPercentage; }
    double barCriticalPercentage() const { return m_barCriticalPercentage; }

    // Only before the row is handed to QML.
    void setBar(double currentPercentage, double criticalPercentage);

signals:
    // QML warns about bindings to properties that have neither a NOTIFY signal nor the CONSTANT
    // mark.
    void keyChanged();
    void valueChanged();
    void sectionTitleChanged();
    void iconIndexChanged();
    void isLoadingChanged();
    void hasBarChanged();
    void barCurrentPercentageChanged();
    void barCriticalPercentageChanged();

private:
    QString m_key;
    QString m_value;
    QString m_sectionTitle;
    int m_iconIndex = 0;
    bool m_isLoading = false;
    bool m_hasBar = false;
    double m_barCurrentPercentage = 0.0;
    double m_barCriticalPercentage = 1.0;
};
