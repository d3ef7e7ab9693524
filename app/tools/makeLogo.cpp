// Draws the splash screen's logo picture into a PNG file (build step).
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>

int main(int argc, char** argv)
{
    // Exit code 2 stands for wrong usage and 1 for a picture that could not be saved, so a build
    // step can tell them apart.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    // Qt needs the application object before fonts can be used, even when painting into an image.
    QGuiApplication app(argc, argv);

    const int width = 800, height = 383;
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so it is cleared before anything is blended onto it.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // A lens: concentric rings around a bright core.
    const QPointF centre(200, height / 2.0);
    // Drawn from the largest radius, 150, down to 30, so that the smaller rings land on top.
    for (int ring = 5; ring >= 1; --ring) {
        const double r = 30.0 * ring;
        QRadialGradient g(centre, r);
        g.setColorAt(0.0, QColor(255, 236, 170, 230));
        g.setColorAt(0.7, QColor(90 + 25 * ring, 160, 230, 140));
        g.setColorAt(1.0, QColor(40, 80, 140, 0));
        p.setPen(QPen(QColor(220, 230, 255, 60 + 30 * ring), 2.0));
        p.setBrush(g);
        p.drawEllipse(centre, r, r);
    }

    // The name.
    QFont font("DejaVu Sans");
    font.setPixelSize(135);
    font.setBold(true);
    QPainterPath text;
    // The point is the left end of the text's baseline, not its top corner.
    text.addText(QPointF(335, height / 2.0 + 55), font, "Lumo");
    QLinearGradient fill(0, height / 2.0 - 80, 0, height / 2.0 + 60);
    fill.setColorAt(0.0, QColor(255, 255, 255));
    fill.setColorAt(1.0, QColor(150, 190, 235));
    p.setPen(QPen(QColor(30, 40, 60), 3.0));
    p.setBrush(fill);
    p.drawPath(text);
    // Painting has to be finished before the image is saved.
    p.end();

    return image.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
