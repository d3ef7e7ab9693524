// Draws the program's button and style-sheet icons into PNG files.
// Usage: lumo_icons <output folder>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cstdio>
#include <functional>

namespace {

// Each icon is a small drawing routine that works in fractions of the edge length s, with y
// running downwards. A table in main pairs file names with these routines, and write gives each
// one a fresh transparent image and a painter set to solid ink without an outline. A routine
// changes pen or brush only where it differs from that start, and nothing it sets reaches the next
// icon, since the painter is made anew. The application object has to exist before any drawing,
// because the digits need Qt's fonts.
const QColor kInk(235, 235, 235);
const QColor kAccent(255, 160, 47);

using Draw = std::function<void(QPainter&, double)>;

// The base is a vertical edge and the tip lies at half height; right puts the tip at x1, otherwise
// it is at x0. Callers pass x0 < x1 in both cases. The height, 0.2 to 0.8 of s, matches bar, so
// the two line up when set side by side.
QPolygonF triangle(double x0, double x1, double s, bool right)
{
    QPolygonF p;
    if (right)
        p << QPointF(x0, 0.2 * s) << QPointF(x1, 0.5 * s) << QPointF(x0, 0.8 * s);
    else
        p << QPointF(x1, 0.2 * s) << QPointF(x0, 0.5 * s) << QPointF(x1, 0.8 * s);
    return p;
}

void bar(QPainter& p, double x, double s)
{
    p.drawRect(QRectF(x, 0.2 * s, 0.1 * s, 0.6 * s));
}

void digit(QPainter& p, double s, const QString& text)
{
    QFont font = p.font();
    // Pixel size, not point size, keeps the digit independent of the screen's resolution: at s =
    // 32 it is int(22.4) = 22.
    font.setPixelSize(int(0.7 * s));
    font.setBold(true);
    p.setFont(font);
    // Text is drawn with the pen, which write has switched off; without this line the digit would
    // not show.
    p.setPen(kInk);
    p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, text);
}

// A round lamp with a light spot.
void led(QPainter& p, double s, const QColor& color)
{
    // The gradient's centre sits up and left of the lamp's, which makes the light spot. The lamp's
    // lower right rim lies about 0.54 of s from it, past the radius of 0.45, and keeps the dark
    // end colour.
    QRadialGradient g(QPointF(0.4 * s, 0.4 * s), 0.45 * s);
    g.setColorAt(0.0, color.lighter(170));
    g.setColorAt(1.0, color.darker(130));
    p.setPen(QPen(QColor(60, 60, 60), 0.05 * s));
    p.setBrush(g);
    p.drawEllipse(QPointF(0.5 * s, 0.5 * s), 0.4 * s, 0.4 * s);
}

// Angles are in degrees, counterclockwise from three o'clock. It returns with no pen and the
// accent brush set, so a caller that goes on drawing in ink must set the brush again.
void arrowArc(QPainter& p, double s, double start, double span)
{
    QRectF box(0.2 * s, 0.2 * s, 0.6 * s, 0.6 * s);
    p.setPen(QPen(kInk, 0.08 * s, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree: a start of 30 and a span of 300 become 480
    // and 4800, leaving a gap of 60 degrees at the right.
    p.drawArc(box, int(start * 16), int(span * 16));
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawEllipse(QPointF(0.5 * s, 0.5 * s), 0.08 * s, 0.08 * s);
}

bool write(const QString& folder, const QString& name, int size, const Draw& draw)
{
    QImage image(size, size, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so the background must be cleared before painting.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    draw(p, size);
    // Painting has to be finished before the image is saved.
    p.end();
    QString path = folder + "/" + name;
    if (!path.endsWith(".png"))
        path += ".png";
    // Names may hold a subfolder such as Images/, which save would not create. The result is not
    // looked at here: a folder that cannot be made shows up as a failed save.
    QDir().mkpath(QFileInfo(path).path());
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt takes the options it knows out of argc and argv, so the count below sees only what is
    // left.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const int s = 32;
    // The name is a path below the output folder, with or without .png, which write adds when
    // absent.
    struct Icon { const char* name; Draw draw; };
    const Icon icons[] = {
        { "Images/play128.png", [](QPainter& p, double s) { p.drawPolygon(triangle(0.3 * s, 0.8 * s, s, true)); } },
        { "Images/pause52.png", [](QPainter& p, double s) { bar(p, 0.3 * s, s); bar(p, 0.6 * s, s); } },
        { "Images/forward.png", [](QPainter& p, double s) { p.drawPolygon(triangle(0.35 * s, 0.75 * s, s, true)); bar(p, 0.75 * s, s); } },
        { "Images/rewind7.png", [](QPainter& p, double s) { bar(p, 0.15 * s, s); p.drawPolygon(triangle(0.25 * s, 0.65 * s, s, false)); } },
        // "Last" (skip to the end) and "First" (back to the start).
        { "Images/skip3.png", [](QPainter& p, double s) { p.drawPolygon(triangle(0.15 * s, 0.45 * s, s, true)); p.drawPolygon(triangle(0.45 * s, 0.75 * s, s, true)); bar(p, 0.75 * s, s); } },
        { "Images/lasttrack1.png", [](QPainter& p, double s) { bar(p, 0.15 * s, s); p.drawPolygon(triangle(0.25 * s, 0.55 * s, s, false)); p.drawPolygon(triangle(0.55 * s, 0.85 * s, s, false)); } },
        { "camera", [](QPainter& p, double s) {
              p.drawRoundedRect(QRectF(0.1 * s, 0.3 * s, 0.8 * s, 0.5 * s), 0.08 * s, 0.08 * s);
              // Reaches down to 0.32, a little into the body that starts at 0.3, so no seam shows
              // between them.
              p.drawRect(QRectF(0.35 * s, 0.2 * s, 0.3 * s, 0.12 * s));
              p.setBrush(kAccent);
              p.drawEllipse(QPointF(0.5 * s, 0.55 * s), 0.15 * s, 0.15 * s); } },
        { "save", [](QPainter& p, double s) {
              p.drawRect(QRectF(0.15 * s, 0.15 * s, 0.7 * s, 0.7 * s));
              p.setBrush(kAccent);
              p.drawRect(QRectF(0.3 * s, 0.15 * s, 0.4 * s, 0.25 * s)); } },
        { "print", [](QPainter& p, double s) {
              p.drawRect(QRectF(0.1 * s, 0.4 * s, 0.8 * s, 0.35 * s));
              p.setBrush(kAccent);
              p.drawRect(QRectF(0.28 * s, 0.15 * s, 0.44 * s, 0.25 * s)); } },
        { "file1", [](QPainter& p, double s) {
              QPolygonF page;
              page << QPointF(0.25 * s, 0.1 * s) << QPointF(0.6 * s, 0.1 * s) << QPointF(0.75 * s, 0.25 * s)
                   << QPointF(0.75 * s, 0.9 * s) << QPointF(0.25 * s, 0.9 * s);
              p.drawPolygon(page); } },
        { "folder_files", [](QPainter& p, double s) {
              p.drawRect(QRectF(0.1 * s, 0.3 * s, 0.8 * s, 0.55 * s));
              p.drawRect(QRectF(0.1 * s, 0.2 * s, 0.35 * s, 0.15 * s)); } },
        { "volume", [](QPainter& p, double s) {
              // Outlines only: with the ink brush left on, the two squares would merge into one
              // solid shape.
              p.setBrush(Qt::NoBrush);
              p.setPen(QPen(kInk, 0.06 * s));
              p.drawRect(QRectF(0.15 * s, 0.35 * s, 0.5 * s, 0.5 * s));
              p.drawRect(QRectF(0.35 * s, 0.15 * s, 0.5 * s, 0.5 * s));
              p.drawLine(QPointF(0.15 * s, 0.35 * s), QPointF(0.35 * s, 0.15 * s));
              p.drawLine(QPointF(0.65 * s, 0.85 * s), QPointF(0.85 * s, 0.65 * s)); } },
        { "one", [](QPainter& p, double s) { digit(p, s, "1"); } },
        { "two", [](QPainter& p, double s) { digit(p, s, "2"); } },
        { "four", [](QPainter& p, double s) { digit(p, s, "4"); } },
        { "zoom", [](QPainter& p, double s) {
              p.setBrush(Qt::NoBrush);
              p.setPen(QPen(kInk, 0.08 * s, Qt::SolidLine, Qt::RoundCap));
              p.drawEllipse(QPointF(0.42 * s, 0.42 * s), 0.24 * s, 0.24 * s);
              p.drawLine(QPointF(0.6 * s, 0.6 * s), QPointF(0.85 * s, 0.85 * s)); } },
        { "move", [](QPainter& p, double s) {
              p.setPen(QPen(kInk, 0.07 * s));
              p.drawLine(QPointF(0.5 * s, 0.15 * s), QPointF(0.5 * s, 0.85 * s));
              p.drawLine(QPointF(0.15 * s, 0.5 * s), QPointF(0.85 * s, 0.5 * s));
              p.setPen(Qt::NoPen);
              for (int k = 0; k < 4; ++k) {
                  // Save and restore keep the turns from adding up; each head starts from the
                  // untouched axes.
                  p.save();
                  // Moving the origin to the centre first makes the rotation turn about it. The
                  // head points up for k = 0, right for k = 1, then down and left.
                  p.translate(0.5 * s, 0.5 * s);
                  p.rotate(90 * k);
                  QPolygonF head;
                  head << QPointF(0, -0.42 * s) << QPointF(0.1 * s, -0.28 * s) << QPointF(-0.1 * s, -0.28 * s);
                  p.drawPolygon(head);
                  p.restore();
              } } },
        { "mouse_rotation", [](QPainter& p, double s) { arrowArc(p, s, 30, 300); } },
        { "rotation2D", [](QPainter& p, double s) { arrowArc(p, s, 90, 270); } },
        { "reset1", [](QPainter& p, double s) { arrowArc(p, s, 120, 280);
              // arrowArc left the accent brush set. The head covers the arc's start at 120
              // degrees, near (0.35, 0.24) of s.
              p.setBrush(kInk);
              QPolygonF head;
              head << QPointF(0.15 * s, 0.2 * s) << QPointF(0.38 * s, 0.2 * s) << QPointF(0.22 * s, 0.42 * s);
              p.drawPolygon(head); } },
        { "slide_down1", [](QPainter& p, double s) {
              p.drawRect(QRectF(0.45 * s, 0.1 * s, 0.1 * s, 0.8 * s));
              p.setBrush(kAccent);
              p.drawRect(QRectF(0.3 * s, 0.55 * s, 0.4 * s, 0.15 * s)); } },
        { "vertical6", [](QPainter& p, double s) {
              p.drawRect(QRectF(0.15 * s, 0.15 * s, 0.3 * s, 0.7 * s));
              p.drawRect(QRectF(0.55 * s, 0.15 * s, 0.3 * s, 0.7 * s)); } },
        { "checkbox", [](QPainter& p, double s) {
              p.setBrush(Qt::NoBrush);
              p.setPen(QPen(kAccent, 0.15 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
              QPolygonF tick;
              tick << QPointF(0.2 * s, 0.5 * s) << QPointF(0.42 * s, 0.75 * s) << QPointF(0.8 * s, 0.25 * s);
              p.drawPolyline(tick); } },
        { "down_arrow", [](QPainter& p, double s) {
              QPolygonF head;
              head << QPointF(0.2 * s, 0.35 * s) << QPointF(0.8 * s, 0.35 * s) << QPointF(0.5 * s, 0.7 * s);
              p.drawPolygon(head); } },
        { "splitter_h", [](QPainter& p, double s) {
              for (int k = 0; k < 3; ++k) p.drawEllipse(QPointF((0.3 + 0.2 * k) * s, 0.5 * s), 0.05 * s, 0.05 * s); } },
        { "splitter_v", [](QPainter& p, double s) {
              for (int k = 0; k < 3; ++k) p.drawEllipse(QPointF(0.5 * s, (0.3 + 0.2 * k) * s), 0.05 * s, 0.05 * s); } },
        // The tracker's status LED.
        { "led_red", [](QPainter& p, double s) { led(p, s, QColor(220, 40, 30)); } },
        { "led_gray", [](QPainter& p, double s) { led(p, s, QColor(150, 150, 150)); } },
        { "led_yellow", [](QPainter& p, double s) { led(p, s, QColor(240, 200, 30)); } },
        { "led_green", [](QPainter& p, double s) { led(p, s, QColor(40, 190, 60)); } },
    };
    bool ok = true;
    // write stands before && so that it runs even after a failure: one icon that cannot be saved
    // does not stop the others, yet the exit code becomes 1.
    for (const Icon& icon : icons)
        ok = write(out, icon.name, s, icon.draw) && ok;
    return ok ? 0 : 1;
}
