// Build-time tool: draws the overlay font atlas (characters 32..127 in 16
// columns and 6 rows of 16 x 33 1/3 pixel cells, the first row at the bottom)
// from a TrueType file into a 256 x 256, 24-bit bottom-up BMP, white glyphs
// on black.
//
// Usage: lumo_font_atlas FONT.ttf OUT.bmp [pixelSize]

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

const int kSize = 256;
const int kColumns = 16;
const double kCellWidth = 16.0;
// About 33.33 pixels, so six rows fill 200 of the 256 and the top 56 stay black.
const double kCellHeight = 256.0 / 7.68;

// Writes the low byte first whatever the host's byte order, as BMP requires; 24 becomes 18 00 in
// hex. The caller must leave room for both bytes.
void put16(std::vector<unsigned char> &out, size_t at, std::uint16_t v)
{
    out[at] = static_cast<unsigned char>(v & 0xFF);
    out[at + 1] = static_cast<unsigned char>(v >> 8);
}

void put32(std::vector<unsigned char> &out, size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

// Builds the whole file in memory before opening the path. The image must be at least kSize pixels
// in both directions.
bool writeBmp(const QImage &image, const char *path)
{
    const std::uint32_t rowBytes = kSize * 3; // 768: no padding needed
    const std::uint32_t pixelBytes = rowBytes * kSize;
    // The 54 bytes are the 14-byte file header and the 40-byte info header. The zero fill also
    // covers the header fields not set below.
    std::vector<unsigned char> out(54 + pixelBytes, 0);
    out[0] = 'B';
    out[1] = 'M';
    put32(out, 2, 54 + pixelBytes);
    put32(out, 10, 54);
    put32(out, 14, 40);
    put32(out, 18, kSize);
    // A positive height marks the rows as stored bottom-up, matching the loop below.
    put32(out, 22, kSize);
    put16(out, 26, 1);
    put16(out, 28, 24);
    put32(out, 30, 0);
    put32(out, 34, pixelBytes);
    put32(out, 38, 2835);
    put32(out, 42, 2835);
    for (int fileRow = 0; fileRow < kSize; ++fileRow) {
        const int y = kSize - 1 - fileRow; // bottom-up
        unsigned char *dst = out.data() + 54 + size_t(fileRow) * rowBytes;
        for (int x = 0; x < kSize; ++x) {
            const QRgb p = image.pixel(x, y);
            // BMP stores 24-bit pixels as blue, green, red.
            dst[3 * x + 0] = static_cast<unsigned char>(qBlue(p));
            dst[3 * x + 1] = static_cast<unsigned char>(qGreen(p));
            dst[3 * x + 2] = static_cast<unsigned char>(qRed(p));
        }
    }
    std::FILE *file = std::fopen(path, "wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    // fclose comes first so that the file is closed even after a short write. It also flushes
    // buffered data, so its failure counts as a failed write.
    return std::fclose(file) == 0 && ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FONT.ttf OUT.bmp [pixelSize]\n", argv[0]);
        return 2;
    }
    // Qt's font database and text drawing need the application object to exist first.
    QGuiApplication app(argc, argv);
    const int fontId = QFontDatabase::addApplicationFont(QString::fromLocal8Bit(argv[1]));
    const QStringList families = QFontDatabase::applicationFontFamilies(fontId);
    // A failed load gives id -1. Testing for an empty list as well keeps families.first() valid.
    if (fontId < 0 || families.isEmpty()) {
        std::fprintf(stderr, "cannot load font %s\n", argv[1]);
        return 1;
    }
    QFont font(families.first());
    font.setPixelSize(argc > 3 ? QString(argv[3]).toInt() : 24);
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setStyleStrategy(QFont::PreferAntialias);

    QImage image(kSize, kSize, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        // The enclosing block ends the painter before writeBmp reads the image.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.setPen(Qt::white);
        painter.setFont(font);
        for (int code = 32; code < 127; ++code) { // 127 (DEL) stays blank
            const int letter = code - 32;
            const int row = letter / kColumns + 1; // 1 = bottom row
            const int column = letter % kColumns;
            // For 'A' (65), letter is 33, row 3 and column 1, so the cell starts at x = 16, y =
            // 156.
            const QRectF cell(column * kCellWidth, kSize - kCellHeight * row, kCellWidth, kCellHeight);
            // Clipping one pixel inside the cell keeps wide glyphs out of their neighbours.
            painter.setClipRect(cell.adjusted(1.0, 1.0, -1.0, -1.0));
            painter.drawText(cell, Qt::AlignCenter, QString(QChar(code)));
        }
    }
    if (!writeBmp(image, argv[2])) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
