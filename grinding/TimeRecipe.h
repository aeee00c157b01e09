/*
 * Holds the values of one recipe and offers them to QML as properties, each with a getter and a
 * change signal. Writes from QML go through the setters, which bound the numbers and the name
 * before storing them. The persisted flag has no WRITE function, so QML can only read it. The
 * in-class defaults bypass the setters and must therefore lie within the permitted ranges
 * themselves.
 */
#pragma once

#include "RecipeItem.h"

#include <QObject>
#include <QString>

// One time-mode recipe: a dosing time with its grind size, motor speed and display options.
class TimeRecipe : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString uuid READ uuid WRITE setUuid NOTIFY uuidChanged)
    Q_PROPERTY(bool persisted READ persisted NOTIFY persistedChanged)
    Q_PROPERTY(int dosingTimeMs READ dosingTimeMs WRITE setDosingTimeMs NOTIFY dosingTimeMsChanged)
    Q_PROPERTY(int grindingSize READ grindingSize WRITE setGrindingSize NOTIFY grindingSizeChanged)
    Q_PROPERTY(int motorSpeed READ motorSpeed WRITE setMotorSpeed NOTIFY motorSpeedChanged)
    Q_PROPERTY(int portaFilterIndex READ portaFilterIndex WRITE setPortaFilterIndex NOTIFY portaFilterIndexChanged)
    Q_PROPERTY(bool recipeIconOn READ recipeIconOn WRITE setRecipeIconOn NOTIFY recipeIconOnChanged)
    Q_PROPERTY(bool showCoarseness READ showCoarseness WRITE setShowCoarseness NOTIFY showCoarsenessChanged)
    Q_PROPERTY(QString recipeName READ recipeName WRITE setRecipeName NOTIFY recipeNameChanged)
    Q_PROPERTY(bool showRecipeName READ showRecipeName WRITE setShowRecipeName NOTIFY showRecipeNameChanged)

public:
    // The vessels as the database numbers them: one above portaFilterIndex, 0 for no icon.
    enum PortaFilter {
        // This value has no counterpart in portaFilterIndex: index 0 corresponds to
        // PORTAFILTER_SINGLE (1) and index 5 to DOUBLE_FILTER (6), so a conversion has to shift by
        // one.
        PORTAFILTER_UNDEF = 0,
        PORTAFILTER_SINGLE = 1,
        PORTAFILTER_DOUBLE = 2,
        PORTAFILTER_BOTTOMLESS = 3,
        SINGLE_CUP = 4,
        SINGLE_FILTER = 5,
        DOUBLE_FILTER = 6,
    };
    // Registers the enumerators with the meta-object system, so that their names can be looked up
    // at run time.
    Q_ENUM(PortaFilter)

    TimeRecipe(bool persisted, QObject* parent);

    QString uuid() const { return m_uuid; }
    bool persisted() const { return m_persisted; }
    int dosingTimeMs() const { return m_dosingTimeMs; }
    int grindingSize() const { return m_grindingSize; }
    int motorSpeed() const { return m_motorSpeed; }
    int portaFilterIndex() const { return m_portaFilterIndex; }
    bool recipeIconOn() const { return m_recipeIconOn; }
    bool showCoarseness() const { return m_showCoarseness; }
    QString recipeName() const { return m_recipeName; }
    bool showRecipeName() const { return m_showRecipeName; }

    void setUuid(const QString& uuid);
    // Neither a slot nor invokable, so the flag changes only from C++.
    void setPersisted(bool persisted);
    // The numbers and the name are held to the editors' ranges (RecipeItem.h).
    void setDosingTimeMs(int dosingTimeMs);
    void setGrindingSize(int grindingSize);
    void setMotorSpeed(int motorSpeed);
    void setPortaFilterIndex(int portaFilterIndex);
    void setRecipeIconOn(bool recipeIconOn);
    void setShowCoarseness(bool showCoarseness);
    void setRecipeName(const QString& recipeName);
    void setShowRecipeName(bool showRecipeName);

signals:
    void uuidChanged();
    void persistedChanged();
    void dosingTimeMsChanged();
    void grindingSizeChanged();
    void motorSpeedChanged();
    void portaFilterIndexChanged();
    void recipeIconOnChanged();
    void showCoarsenessChanged();
    void recipeNameChanged();
    void showRecipeNameChanged();

private:
    QString m_uuid;
    // Has no default here; the constructor has to initialise it.
    bool m_persisted;
    // Starts at the lower bound, because 0 would lie outside the range the setter enforces.
    int m_dosingTimeMs = Recipe::MinDosingTimeMs;
    int m_grindingSize = 0;
    // A default of 0 would be below the minimum speed of 500.
    int m_motorSpeed = 800;
    int m_portaFilterIndex = 0;
    bool m_recipeIconOn = true;
    bool m_showCoarseness = true;
    QString m_recipeName;
    bool m_showRecipeName = false;
};
