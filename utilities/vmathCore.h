#ifndef VMATH_CORE_H
#define VMATH_CORE_H

// Shared pieces of the vmath templates: tolerance, number formatting and
// parsing, and element arithmetic that stays defined for int elements.

#include <cmath>
#include <cstdint>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "utilities/lumoAssert.h"

namespace vmath {

constexpr double kEpsilon = 4.37114e-05;
constexpr float kEpsilonF = 4.37114e-05f;
constexpr double kPi = 3.141592653589793;

namespace detail {

template <typename T>
constexpr bool isInt = std::is_integral<T>::value;

// Integer arithmetic wraps instead of overflowing, and a division by zero gives
// 0 instead of trapping; floating-point elements use the plain operators.
template <typename T>
inline T add(T a, T b)
{
    if constexpr (isInt<T>) {
        using U = typename std::make_unsigned<T>::type;
        return static_cast<T>(static_cast<U>(static_cast<U>(a) + static_cast<U>(b)));
    } else {
        return a + b;
    }
}

template <typename T>
inline T sub(T a, T b)
{
    if constexpr (isInt<T>) {
        using U = typename std::make_unsigned<T>::type;
        return static_cast<T>(static_cast<U>(static_cast<U>(a) - static_cast<U>(b)));
    } else {
        return a - b;
    }
}

template <typename T>
inline T mul(T a, T b)
{
    if constexpr (isInt<T>) {
        using U = typename std::make_unsigned<T>::type;
        return static_cast<T>(static_cast<U>(static_cast<U>(a) * static_cast<U>(b)));
    } else {
        return a * b;
    }
}

template <typename T>
inline T div(T a, T b)
{
    if constexpr (isInt<T>) {
        if (b == 0)
            return 0;
        if (b == -1)
            return sub<T>(0, a);
        return a / b;
    } else {
        return a / b;
    }
}

template <typename T>
inline T neg(T a)
{
    return sub<T>(0, a);
}

// Conversion of a floating-point value to the element type. For int the value
// is truncated toward zero; NaN gives 0 and values out of range saturate.
template <typename T, typename F>
inline T fromReal(F v)
{
    if constexpr (isInt<T>) {
        const double d = static_cast<double>(v);
        if (std::isnan(d))
            return 0;
        if (d >= static_cast<double>(std::numeric_limits<T>::max()))
            return std::numeric_limits<T>::max();
        if (d <= static_cast<double>(std::numeric_limits<T>::min()))
            return std::numeric_limits<T>::min();
        return static_cast<T>(d);
    } else {
        return static_cast<T>(v);
    }
}

// Square root in the element's own precision; for int in double, truncated.
template <typename T>
inline T sqrtT(T v)
{
    if constexpr (isInt<T>)
        return fromReal<T>(std::sqrt(static_cast<double>(v)));
    else
        return std::sqrt(v);
}

// Absolute difference of two elements, formed in T and widened to double.
template <typename T>
inline bool nearlyEqual(T a, T b)
{
    if constexpr (isInt<T>)
        return a == b;
    else
        return std::fabs(static_cast<double>(a - b)) < kEpsilon;
}

// Value as written to a text stream: float widened to double.
template <typename T>
inline auto printable(T v)
{
    if constexpr (std::is_same<T, float>::value)
        return static_cast<double>(v);
    else
        return v;
}

inline std::ostringstream makeOutStream()
{
    std::ostringstream os;
    os.imbue(std::locale::classic());
    return os;
}

} // namespace detail

// Reads one value of T from the start of a text; the rest of the text is
// ignored. Throws std::runtime_error carrying the text when no value is read.
template <typename T>
inline T parseElement(const std::string &text)
{
    std::stringstream ss(text, std::ios::in | std::ios::out);
    ss.imbue(std::locale::classic());
    T value{};
    ss >> value;
    if (ss.fail() || ss.bad())
        throw std::runtime_error(text);
    return value;
}

} // namespace vmath

#endif // VMATH_CORE_H
