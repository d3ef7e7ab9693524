/*
 * Spin box that stores an integer level but shows and reads the value its lumoValueScale gives
 * that level. Typed text is judged by validate and converted by valueFromText; both round to the
 * nearest level, so they agree on the range.
 */
#include "ui/lumoValueSpinBox.h"

#include <QRegularExpression>

#include <cmath>

lumoValueSpinBox::lumoValueSpinBox(QWidget* parent) : QSpinBox(parent), m_scale()
{
}

void lumoValueSpinBox::setValueScale(const lumoValueScale& scale)
{
    m_scale = scale;
    // Shows the current level under the new scale and resizes to its texts.
    setPrefix(prefix());
}

QString lumoValueSpinBox::valueText(const lumoValueScale& scale, int level)
{
    const double value = scale.value(level);
    const int decimals = scale.decimals();
    // No "-0" for a value that rounds to zero.
    const double shown = std::fabs(value) < 0.5 * std::pow(10.0, -decimals) ? 0.0 : value;
    // With 2 decimals, -0.004 is under the 0.005 limit and gives 0.00.
    return QString::number(shown, 'f', decimals);
}

QString lumoValueSpinBox::textFromValue(int value) const
{
    return valueText(m_scale, value);
}

int lumoValueSpinBox::valueFromText(const QString& text) const
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // Text that is no number keeps the current level.
    if (!ok)
        return this->value();
    const double level = std::round(m_scale.level(value));
    // Written as a negation so that a NaN level also ends here and never reaches the cast.
    if (!(level >= minimum()))
        return minimum();
    if (!(level <= maximum()))
        return maximum();
    return static_cast<int>(level);
}

QValidator::State lumoValueSpinBox::validate(QString& input, int& pos) const
{
    Q_UNUSED(pos);
    const QString text = input.trimmed();
    static const QRegularExpression number(QStringLiteral("^[-+]?[0-9]*\\.?[0-9]*$"));
    if (!number.match(text).hasMatch())
        return QValidator::Invalid;
    bool ok = false;
    const double value = text.toDouble(&ok);
    // An empty text or a lone "-" passes the pattern but is no number yet, so typing may continue.
    if (!ok)
        return QValidator::Intermediate;
    const double level = std::round(m_scale.level(value));
    return (level >= minimum() && level <= maximum()) ? QValidator::Acceptable : QValidator::Intermediate;
}
