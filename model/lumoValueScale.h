#ifndef LUMO_VALUE_SCALE_H
#define LUMO_VALUE_SCALE_H

#include <algorithm>
#include <cmath>

// The real value of a stored level: level x slope + intercept (Hounsfield
// units for CT, the modality's own units otherwise). Every place that shows
// a value converts through it; every value typed by the user comes back
// through `level`.
struct lumoValueScale
{
    double slope = 1.0;
    double intercept = 0.0;

    double value(double level) const { return level * slope + intercept; }

    // The level of a value (not rounded); a zero slope maps everything to 0.
    double level(double value) const { return slope != 0.0 ? (value - intercept) / slope : 0.0; }

    // The scale of numbers counted from `offset` levels on: value(n + offset).
    lumoValueScale from(double offset) const { return lumoValueScale{ slope, intercept + offset * slope }; }

    // Digits after the decimal point that tell neighbouring levels apart.
    // The slope comes from a float: 0.01 arrives as 0.0099999998 and still
    // needs only two.
    int decimals() const
    {
        const double step = std::fabs(slope);
        if (!(step > 0.0) || !std::isfinite(step) || step >= 1.0)
            return 0;
        return std::min(6, static_cast<int>(std::ceil(-std::log10(step) - 1e-6)));
    }
};

#endif
