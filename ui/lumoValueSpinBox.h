#ifndef LUMO_VALUE_SPIN_BOX_H
#define LUMO_VALUE_SPIN_BOX_H

#include "model/lumoValueScale.h"

#include <QSpinBox>

// A spin box over stored levels that shows and reads real values: its int
// value is a level, its text that level's value under the scale (as many
// decimals as tell neighbouring levels apart). A typed value goes to the
// nearest level.
class lumoValueSpinBox : public QSpinBox
{
    Q_OBJECT

public:
    explicit lumoValueSpinBox(QWidget* parent = nullptr);

    void setValueScale(const lumoValueScale& scale);
    const lumoValueScale& valueScale() const { return m_scale; }

    // The text of a level under a scale.
    static QString valueText(const lumoValueScale& scale, int level);

protected:
    QString textFromValue(int value) const override;
    int valueFromText(const QString& text) const override;
    QValidator::State validate(QString& input, int& pos) const override;

private:
    lumoValueScale m_scale;
};

#endif
