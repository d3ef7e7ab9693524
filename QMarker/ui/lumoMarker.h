#ifndef LUMO_MARKER_H
#define LUMO_MARKER_H

#include <QString>

#include <glm/glm.hpp>

// One labelled, coloured point. In a 3D set the position is in the 3D
// cursor's normalised volume space; a 2D set holds it in its view's axes.
struct lumoMarker
{
    QString label;
    glm::vec3 position = glm::vec3(0.0f);
    glm::vec4 color = glm::vec4(1.0f);
};

// A label holds at most this many UTF-16 code units: it is drawn beside its
// marker and shown whole in the marker table.
constexpr int kMaxMarkerLabelLength = 64;

// A label without NUL, CR and LF (each label is one line of a marker file).
inline QString markerLabelClean(const QString& label)
{
    QString text = label;
    text.remove(QChar(0));
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}

// A label as marker sets and files keep it: clean, and cut to the length
// limit (never inside a surrogate pair).
inline QString markerLabelText(const QString& label)
{
    QString text = markerLabelClean(label);
    if (text.size() > kMaxMarkerLabelLength) {
        int n = kMaxMarkerLabelLength;
        if (text.at(n - 1).isHighSurrogate())
            --n;
        text.truncate(n);
    }
    return text;
}

inline bool operator==(const lumoMarker& a, const lumoMarker& b)
{
    return a.label == b.label && a.position == b.position && a.color == b.color;
}

#endif
