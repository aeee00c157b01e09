#pragma once

#include "LibraryGrammage.h"

#include <QObject>
#include <QString>

// One bean of the library: grind size, motor speed, name, an optional two-point calibration
// and its grammage notes.
class LibraryRecipe : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString uuid READ uuid WRITE setUuid NOTIFY uuidChanged)
    Q_PROPERTY(bool persisted READ persisted NOTIFY persistedChanged)
    Q_PROPERTY(int grindingSize READ grindingSize WRITE setGrindingSize NOTIFY grindingSizeChanged)
    Q_PROPERTY(int motorSpeed READ motorSpeed WRITE setMotorSpeed NOTIFY motorSpeedChanged)
    Q_PROPERTY(QString beanName READ beanName WRITE setBeanName NOTIFY beanNameChanged)
    Q_PROPERTY(double calibrationSlope READ calibrationSlope WRITE setCalibrationSlope NOTIFY calibrationSlopeChanged)
    Q_PROPERTY(int calibrationOffset READ calibrationOffset WRITE setCalibrationOffset NOTIFY calibrationOffsetChanged)
    Q_PROPERTY(bool calibrated READ calibrated NOTIFY calibratedChanged)
    Q_PROPERTY(LibraryGrammage::List grammages READ grammages NOTIFY grammagesChanged)

public:
    LibraryRecipe(bool persisted, QObject* parent);

    QString uuid() const { return m_uuid; }
    bool persisted() const { return m_persisted; }
    int grindingSize() const { return m_grindingSize; }
    int motorSpeed() const { return m_motorSpeed; }
    QString beanName() const { return m_beanName; }
    double calibrationSlope() const { return m_calibrationSlope; }
    int calibrationOffset() const { return m_calibrationOffset; }
    // A slope this close to 0 is no calibration.
    bool calibrated() const;
    // A copy of the vector; the notes themselves are shared.
    LibraryGrammage::List grammages() const { return m_grammages; }
    int grammagesNum() const { return m_grammages.size(); }

    void setUuid(const QString& uuid);
    void setPersisted(bool persisted);
    // Grind size, speed and name are held to the editors' ranges (RecipeItem.h).
    void setGrindingSize(int grindingSize);
    void setMotorSpeed(int motorSpeed);
    void setBeanName(const QString& beanName);
    void setCalibrationSlope(double calibrationSlope);
    void setCalibrationOffset(int calibrationOffset);
    // Announces a change unless the same notes come in the same order.
    void setGrammages(const LibraryGrammage::List& grammages);
    // Takes the note as a child; the limit of notes is the recipe model's.
    void addGrammage(LibraryGrammage* grammage);

signals:
    void uuidChanged();
    void persistedChanged();
    void grindingSizeChanged();
    void motorSpeedChanged();
    void beanNameChanged();
    void calibrationSlopeChanged();
    void calibrationOffsetChanged();
    void calibratedChanged();
    void grammagesChanged();

private:
    QString m_uuid;
    bool m_persisted;
    int m_grindingSize = 0;
    int m_motorSpeed = 1500;
    QString m_beanName;
    double m_calibrationSlope = 0.0;
    int m_calibrationOffset = 0;
    LibraryGrammage::List m_grammages;
};
