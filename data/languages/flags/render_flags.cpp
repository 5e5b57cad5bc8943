// Draws the flag pictures of the shipped language packs into 24-bit BMP files (run by hand
// when a flag changes: see render.sh). The BMPs are committed; the build only reads them.

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <cmath>
#include <functional>

namespace {

// The size the language chooser shows: it centres 28 pixels in its rows of 32.
constexpr int Width = 42;
constexpr int Height = 28;
// Drawn larger, then scaled down, so that thin stripes blend instead of jumping a pixel.
constexpr int Scale = 8;

void save(const QString& dir, const char* name, const std::function<void(QPainter&, QRectF)>& draw)
{
    QImage big(Width * Scale, Height * Scale, QImage::Format_RGB32);
    big.fill(Qt::white);
    QPainter p(&big);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    draw(p, QRectF(0, 0, big.width(), big.height()));
    p.end();
    const QImage small =
        big.scaled(Width, Height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_RGB888);
    small.save(dir + "/" + name + ".bmp", "BMP");
}

void verticalTricolour(QPainter& p, QRectF r, QColor a, QColor b, QColor c)
{
    const qreal w = r.width() / 3;
    p.fillRect(QRectF(r.left(), r.top(), w, r.height()), a);
    p.fillRect(QRectF(r.left() + w, r.top(), w, r.height()), b);
    p.fillRect(QRectF(r.left() + 2 * w, r.top(), r.width() - 2 * w, r.height()), c);
}

void horizontalTricolour(QPainter& p, QRectF r, QColor a, QColor b, QColor c)
{
    const qreal h = r.height() / 3;
    p.fillRect(QRectF(r.left(), r.top(), r.width(), h), a);
    p.fillRect(QRectF(r.left(), r.top() + h, r.width(), h), b);
    p.fillRect(QRectF(r.left(), r.top() + 2 * h, r.width(), r.height() - 2 * h), c);
}

QPainterPath star(QPointF centre, qreal radius)
{
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        const qreal angle = -M_PI / 2 + i * M_PI / 5;
        const qreal r = i % 2 ? radius * 0.382 : radius;
        const QPointF point(centre.x() + r * std::cos(angle), centre.y() + r * std::sin(angle));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    return path;
}

void unitedStates(QPainter& p, QRectF r)
{
    const QColor red(0xB2, 0x22, 0x34), blue(0x3C, 0x3B, 0x6E);
    const qreal stripe = r.height() / 13;
    for (int i = 0; i < 13; i += 2)
        p.fillRect(QRectF(r.left(), r.top() + i * stripe, r.width(), stripe), red);
    const QRectF canton(r.left(), r.top(), r.width() * 0.4, stripe * 7);
    p.fillRect(canton, blue);
    // Fifty stars: nine rows, six and five in turn.
    const qreal dx = canton.width() / 12, dy = canton.height() / 10;
    for (int row = 0; row < 9; ++row)
        for (int col = row % 2; col < 12; col += 2)
            p.fillPath(star(QPointF(canton.left() + dx * (col + 0.5),
                                    canton.top() + dy * (row + 1)),
                            dy * 0.55),
                       Qt::white);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    save(dir, "fr", [](QPainter& p, QRectF r) {
        verticalTricolour(p, r, QColor(0x00, 0x55, 0xA4), Qt::white, QColor(0xEF, 0x41, 0x35));
    });
    save(dir, "de", [](QPainter& p, QRectF r) {
        horizontalTricolour(p, r, Qt::black, QColor(0xDD, 0x00, 0x00), QColor(0xFF, 0xCE, 0x00));
    });
    save(dir, "us", unitedStates);
    return 0;
}
