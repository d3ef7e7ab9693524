/*
 * Edits a colour gradient as four stacked strips, one each for red, green, blue and opacity, and
 * converts between their control points and other forms. A change in any strip leads to
 * pointsUpdated, which samples all four strips at the points' columns and sends the result out as
 * gradient stops and, if wanted, as a byte table; applyStops goes the other way. Files hold the
 * same points as fractions of the strip size, so they do not depend on the widget's size. Reading
 * goes through BlockParser, and the strips are touched only after the whole text has been
 * accepted.
 */
#include "ui/GradientEditor.h"

#include "ui/HoverPoints.h"
#include "ui/ShadeWidget.h"
#include "utilities/lumoAtomicFile.h"
#include "utilities/lumoTextFileReader.h"

#include <QFile>
#include <QLocale>
#include <QMetaMethod>
#include <QTextStream>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace {

// Used in messages and indexed by block number, so the order must match the block order in the
// file and the strip arrays below.
const char* const kBlockNames[4] = {"red", "green", "blue", "opacity"};

// Compares bytes directly, so the locale has no influence and bytes above 127 are no special case,
// as they would be for std::isspace.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Accepts one optional sign and at least one digit; an empty token or a lone sign is refused.
// Length is not limited here, so the caller must still handle overflow.
bool isInteger(const QByteArray& token)
{
    int i = (token.startsWith('+') || token.startsWith('-')) ? 1 : 0;
    if (i >= token.size())
        return false;
    for (; i < token.size(); ++i) {
        if (token.at(i) < '0' || token.at(i) > '9')
            return false;
    }
    return true;
}

// Makes a token from the file fit for a message: at most 32 bytes, with each byte outside
// printable ASCII shown as a question mark.
QString shown(const QByteArray& token)
{
    QByteArray t = token.left(32);
    for (char& c : t) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
            c = '?';
    }
    return QString::fromLatin1(t) + (token.size() > 32 ? QStringLiteral("...") : QString());
}

// Reads the four blocks from the whitespace-separated tokens of the lines
// fed to it; the line structure does not matter.
class BlockParser
{
public:
    // False once the parse has ended: all four blocks read, or a fault.
    bool feed(const std::string& line, int number)
    {
        std::size_t pos = 0;
        while (!m_ended) {
            while (pos < line.size() && isSpace(line[pos]))
                ++pos;
            // The line is used up but blocks are still open, so the reader is asked for another
            // line.
            if (pos >= line.size())
                return true;
            const std::size_t start = pos;
            while (pos < line.size() && !isSpace(line[pos]))
                ++pos;
            // A token ends with its line at the latest. After the last block or a fault the loop
            // stops, and the rest of the line is dropped.
            take(QByteArray(line.data() + start, static_cast<int>(pos - start)), number);
        }
        return false;
    }

    // The blocks when all four were read; else false with the fault.
    bool finish(GradientEditor::Blocks& blocks, QString& error) const
    {
        // Input ran out early. m_block is below 4 here, since reaching 4 also sets m_ended, so the
        // name lookup stays in range. Only complete pairs count as found: a lone x at the end is
        // not included.
        if (!m_ended) {
            const QString name = QString::fromLatin1(kBlockNames[m_block]);
            if (!m_inBlock)
                error = QStringLiteral("the file ends before the %1 point count").arg(name);
            else
                error = QStringLiteral("the file ends inside the %1 block: %2 points announced, %3 found")
                            .arg(name)
                            .arg(m_count)
                            .arg(m_parsed[m_block].size());
            return false;
        }
        if (!m_error.isEmpty()) {
            error = m_error;
            return false;
        }
        // Written on success only, so the caller's blocks keep their value after a fault.
        blocks = m_parsed;
        return true;
    }

private:
    // Handles one token as either a count or a coordinate, depending on m_inBlock. For "2 0 1 1 0"
    // the 2 opens the block, (0,1) and (1,0) are stored, and the next token is the following
    // block's count. feed calls it only while m_ended is false, which keeps m_block below 4.
    void take(const QByteArray& token, int line)
    {
        const QString name = QString::fromLatin1(kBlockNames[m_block]);
        if (!m_inBlock) {
            // The token goes in with the last arg call, so a percent sign and digit inside it are
            // not taken for a placeholder.
            if (!isInteger(token))
                return fault(QStringLiteral("line %1: the %2 point count \"%3\" is not a whole number")
                                 .arg(line)
                                 .arg(name, shown(token)));
            bool ok = false;
            qlonglong count = token.toLongLong(&ok);
            // A count below 1, however large, gives the block no points.
            if (!ok && token.startsWith('-')) {
                // A negative number too long for 64 bits fails to convert but is still just a
                // count below 1. A positive one keeps ok false and is reported as over the limit.
                count = 0;
                ok = true;
            }
            if (!ok || count > GradientEditor::kMaxPointsPerBlock)
                return fault(QStringLiteral("line %1: the %2 point count %3 exceeds the limit of %4")
                                 .arg(line)
                                 .arg(name, shown(token))
                                 .arg(GradientEditor::kMaxPointsPerBlock));
            m_count = count;
            m_inBlock = true;
            m_coordinate = 0;
        } else {
            bool ok = false;
            const double v = token.toDouble(&ok);
            // The conversion also accepts "inf" and "nan", which are no usable coordinates.
            if (!ok || !std::isfinite(v))
                return fault(QStringLiteral("line %1: \"%2\" in the %3 block is not a number")
                                 .arg(line)
                                 .arg(shown(token), name));
            m_xy[m_coordinate++] = v;
            if (m_coordinate == 2) {
                m_parsed[m_block] << QPointF(m_xy[0], m_xy[1]);
                m_coordinate = 0;
            }
        }
        // Also reached right after a count, so a count of 0 or less closes its block at once and
        // the next token is read as the next count.
        if (m_parsed[m_block].size() >= m_count && m_coordinate == 0) {
            // Whatever follows the opacity block is not read.
            m_inBlock = false;
            if (++m_block == 4)
                m_ended = true;
        }
    }

    void fault(const QString& error)
    {
        // Ending the parse here means the first fault is the one reported.
        m_error = error;
        m_ended = true;
    }

    GradientEditor::Blocks m_parsed;
    int m_block = 0;
    bool m_inBlock = false;
    qlonglong m_count = 0;
    int m_coordinate = 0;
    double m_xy[2] = {0.0, 0.0};
    bool m_ended = false;
    QString m_error;
};


} // namespace

GradientEditor::GradientEditor(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(1);
    layout->setContentsMargins(1, 1, 1, 1);

    // The strips have this widget as parent, so Qt deletes them with it.
    m_redShade = new ShadeWidget(ShadeWidget::RedShade, this);
    m_greenShade = new ShadeWidget(ShadeWidget::GreenShade, this);
    m_blueShade = new ShadeWidget(ShadeWidget::BlueShade, this);
    m_opacityShade = new ShadeWidget(ShadeWidget::ARGBShade, this);

    layout->addWidget(m_redShade);
    layout->addWidget(m_greenShade);
    layout->addWidget(m_blueShade);
    layout->addWidget(m_opacityShade);

    connect(m_redShade, &ShadeWidget::colorsChanged, this, &GradientEditor::pointsUpdated);
    connect(m_greenShade, &ShadeWidget::colorsChanged, this, &GradientEditor::pointsUpdated);
    connect(m_blueShade, &ShadeWidget::colorsChanged, this, &GradientEditor::pointsUpdated);
    connect(m_opacityShade, &ShadeWidget::colorsChanged, this, &GradientEditor::pointsUpdated);
}

// Takes a single channel from each strip at pixel column x: red from the red strip and so on, with
// alpha from the opacity strip.
QColor GradientEditor::colorAt(int x)
{
    const uint r = m_redShade->sampleColor(x);
    const uint g = m_greenShade->sampleColor(x);
    const uint b = m_blueShade->sampleColor(x);
    const uint a = m_opacityShade->sampleColor(x);
    return QColor(qRed(r), qGreen(g), qBlue(b), qAlpha(a));
}

// Returns a new array of kTableEntries groups of four bytes in the order red, green, blue, alpha.
// The caller owns it and must release it with delete[].
unsigned char* GradientEditor::buildTransferTable()
{
    auto* table = new unsigned char[kTableBytes];
    const int width = m_redShade->width();
    for (int i = 0; i < kTableEntries; ++i) {
        // The cast forces a fractional division; with two ints the quotient would be 0 for each
        // entry. An entry halfway through a 300 pixel strip samples column 150, and the last one
        // stays below the width.
        const int x = static_cast<int>(width * (i / double(kTableEntries)));
        const uint r = m_redShade->sampleColor(x);
        const uint g = m_greenShade->sampleColor(x);
        const uint b = m_blueShade->sampleColor(x);
        const uint a = m_opacityShade->sampleColor(x);
        table[4 * i + 0] = static_cast<unsigned char>(qRed(r));
        table[4 * i + 1] = static_cast<unsigned char>(qGreen(g));
        table[4 * i + 2] = static_cast<unsigned char>(qBlue(b));
        table[4 * i + 3] = static_cast<unsigned char>(qAlpha(a));
    }
    return table;
}

void GradientEditor::pointsUpdated()
{
    const int w = m_opacityShade->width();

    QVector<QPointF> points;
    points << m_redShade->pointList() << m_greenShade->pointList()
           << m_blueShade->pointList() << m_opacityShade->pointList();
    // The lists were appended strip by strip. They must be in x order, because the duplicate test
    // below looks only at the previous column and stops should have rising positions.
    std::stable_sort(points.begin(), points.end(),
                     [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });

    // One stop per pixel column that holds a point: the colour depends on
    // the column only, and a gradient keeps one colour per position.
    QGradientStops stops;
    // Guards the division by the width; a strip without width passes on an empty list.
    if (w > 0) {
        int previous = 0;
        for (int i = 0; i < points.size(); ++i) {
            const int x = static_cast<int>(points.at(i).x());
            // The test on i keeps a first point in column 0, which would otherwise equal the
            // initial value of previous. With a width of 240, points at 0, 0.4 and 120.7 fall in
            // columns 0, 0 and 120 and give stops at 0 and 0.5.
            if (i > 0 && x == previous)
                continue;
            previous = x;
            const QColor color = colorAt(x);
            const qreal position = x / qreal(w);
            // A point beyond the right edge ends the whole update: no stops are set and no signal
            // is sent.
            if (position > 1)
                return;
            stops << QGradientStop(position, color);
        }
    }

    m_opacityShade->setAlphaStops(stops);
    emit gradientStopsChanged(stops);

    // The table's ownership goes to the receiver; with none it is not made.
    static const QMetaMethod tableSignal = QMetaMethod::fromSignal(&GradientEditor::transferFunctionChanged);
    // All receivers would get the same pointer, so just one of them may take ownership.
    if (isSignalConnected(tableSignal))
        emit transferFunctionChanged(buildTransferTable());
}

// Turns each stop into one point per strip, scaled to the strips' current size. Stops are expected
// in rising order, since the first and last points get locked to the edges.
void GradientEditor::applyStops(const QGradientStops& stops)
{
    ShadeWidget* strips[4] = {m_redShade, m_greenShade, m_blueShade, m_opacityShade};
    QPolygonF points[4];
    for (const QGradientStop& stop : stops) {
        const QColor c = stop.second;
        const int components[4] = {c.red(), c.green(), c.blue(), c.alpha()};
        for (int k = 0; k < 4; ++k) {
            const qreal w = strips[k]->width();
            const qreal h = strips[k]->height();
            // Widget y grows downwards, so 255 lies at the top and 0 at the bottom: with a height
            // of 100, a component of 51 gives 100 - 20 = 80.
            points[k] << QPointF(stop.first * w, h - components[k] * h / 255);
        }
    }
    for (int k = 0; k < 4; ++k) {
        strips[k]->assignPoints(points[k]);
        HoverPoints* hover = strips[k]->hoverPoints();
        // Without stops the last index would be -1. With a single stop both locks go to point 0.
        // Locks are given by index, so the new points must be assigned first.
        if (!points[k].isEmpty()) {
            hover->setPointLock(0, HoverPoints::LockToLeft);
            hover->setPointLock(points[k].size() - 1, HoverPoints::LockToRight);
        }
        strips[k]->update();
    }
}

// Keeps the reason in m_lastError and prints it to standard error. Loading and saving report
// through here, while parseTransferFunction hands its reason to the caller instead.
void GradientEditor::fail(const QString& reason)
{
    m_lastError = reason;
    std::cerr << "something went wrong" << std::endl;
    std::cerr << reason.toLocal8Bit().constData() << std::endl;
}

bool GradientEditor::saveToFile(const QString& fileName)
{
    // The whole text is made first; the old file is replaced only once the
    // new one is complete on disk.
    lumoAtomicFile file;
    if (!file.open(QFile::encodeName(fileName).toStdString())) {
        fail(QStringLiteral("%1: cannot be opened for writing (%2)")
                 .arg(fileName, QString::fromLocal8Bit(file.error().c_str())));
        return false;
    }
    QByteArray text;
    QTextStream out(&text, QIODevice::WriteOnly);
    // The C locale keeps the decimal point a dot whatever the user's settings, as the parser
    // expects when reading the file back.
    out.setLocale(QLocale::c());
    out.setRealNumberNotation(QTextStream::SmartNotation);
    out.setRealNumberPrecision(6);

    const ShadeWidget* strips[4] = {m_redShade, m_greenShade, m_blueShade, m_opacityShade};
    for (const ShadeWidget* strip : strips) {
        const QPolygonF points = strip->pointList();
        const qreal w = strip->width();
        const qreal h = strip->height();
        // The count comes before its points, because the parser needs it to know where a block
        // ends.
        out << points.size() << '\n';
        // A point at x = 150 in a 300 pixel strip is written as 0.5. A strip without size writes 0
        // instead of dividing by zero. The y fraction is measured from the top, as in the widget.
        for (const QPointF& p : points)
            out << (w > 0 ? p.x() / w : 0.0) << ' ' << (h > 0 ? p.y() / h : 0.0) << '\n';
    }
    // The stream buffers its output, so text may be incomplete before this call.
    out.flush();
    // commit runs only if the write succeeded, so a partial text does not replace the old file.
    if (!file.write(text.constData(), static_cast<std::size_t>(text.size())) || !file.commit()) {
        fail(QStringLiteral("%1: writing failed (%2); the file was left as it was")
                 .arg(fileName, QString::fromLocal8Bit(file.error().c_str())));
        return false;
    }
    m_lastError.clear();
    return true;
}

// Parses without touching the strips or m_lastError. blocks is filled only on success, and error
// may be null.
bool GradientEditor::parseTransferFunction(const QByteArray& text, Blocks& blocks, QString* error)
{
    BlockParser parser;
    std::string reason;
    const lumoTextFileReader::Status status =
        lumoSplitTextLines(text.toStdString(), kFileLimits,
                           [&](const std::string& line, int number) { return parser.feed(line, number); }, &reason);
    QString fault;
    // Empty is let through so that the parser can say which block is missing.
    if (status != lumoTextFileReader::Ok && status != lumoTextFileReader::Empty)
        fault = QString::fromStdString(reason);
    else if (parser.finish(blocks, fault))
        return true;
    if (error)
        *error = fault;
    return false;
}

bool GradientEditor::loadFromFile(const QString& fileName)
{
    BlockParser parser;
    auto feed = [&](const std::string& line, int number) { return parser.feed(line, number); };
    std::string reason;
    lumoTextFileReader::Status status;
    // Paths starting with a colon name Qt resources, which exist only inside the program and are
    // reachable through QFile, not through the file system.
    if (fileName.startsWith(QLatin1Char(':'))) {
        // A compiled-in preset.
        QFile resource(fileName);
        if (!resource.open(QIODevice::ReadOnly)) {
            fail(QStringLiteral("%1: cannot be opened for reading").arg(fileName));
            return false;
        }
        status = lumoSplitTextLines(resource.readAll().toStdString(), kFileLimits, feed, &reason);
    } else {
        status = lumoReadTextLines(QFile::encodeName(fileName).toStdString(), kFileLimits, feed, &reason);
    }
    if (status == lumoTextFileReader::NotOpen) {
        fail(QStringLiteral("%1: cannot be opened for reading (%2)").arg(fileName, QString::fromStdString(reason)));
        return false;
    }
    if (status != lumoTextFileReader::Ok && status != lumoTextFileReader::Empty) {
        fail(QStringLiteral("%1: %2").arg(fileName, QString::fromStdString(reason)));
        return false;
    }
    Blocks blocks;
    QString error;
    // Checked before the first strip is changed, so a faulty file leaves the current gradient as
    // it was.
    if (!parser.finish(blocks, error)) {
        fail(QStringLiteral("%1: %2").arg(fileName, error));
        return false;
    }

    // Scales the fractions to each strip's size at this moment: (0.5, 0.25) in a strip of 300 by
    // 100 becomes (150, 25). The strip order must match the block order.
    ShadeWidget* strips[4] = {m_redShade, m_greenShade, m_blueShade, m_opacityShade};
    for (int k = 0; k < 4; ++k) {
        const qreal w = strips[k]->width();
        const qreal h = strips[k]->height();
        QPolygonF points;
        points.reserve(blocks[k].size());
        for (const QPointF& p : blocks[k])
            points << QPointF(p.x() * w, p.y() * h);
        strips[k]->assignPoints(points);
    }
    m_lastError.clear();
    return true;
}
