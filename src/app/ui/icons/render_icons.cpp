// Draws the program's icon set into PNG files (run by hand when an icon changes:
// see render.sh). Kept outside the build on purpose: the PNGs are the resources.

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <functional>

namespace {

// The three shared colours. Ink outlines most shapes and is the default rim of disc and outline of
// page, paper fills pages, and accent colours the arrows and the middle slider knob.
const QColor ink(0x2c, 0x4a, 0x73);
const QColor paper(0xff, 0xff, 0xff);
const QColor accent(0xe0, 0x8a, 0x1e);

// Every icon is made here. The image is w by h pixels, premultiplied ARGB, starts fully
// transparent and is painted with antialiasing. The painter is ended before saving so the drawing
// is finished in the image. The save result is not checked, so a file that cannot be written goes
// unreported.
void save(const QString& dir, const char* name, int w, int h,
          const std::function<void(QPainter&)>& draw)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    draw(p);
    p.end();
    img.save(dir + "/" + name + ".png");
}

// A disc of radius r centred at c, with a rainbow sheen and a hole.
void disc(QPainter& p, QPointF c, qreal r, QColor rim = ink)
{
    // The gradient's centre sits up and to the left of the disc centre, by 0.3 r and 0.35 r, with
    // a radius of 1.3 r. The light stops therefore fall on the upper left. For r = 13.5 the offset
    // is (4.05, 4.725) and the radius 17.55.
    QRadialGradient g(c - QPointF(r * 0.3, r * 0.35), r * 1.3);
    g.setColorAt(0, QColor(0xfd, 0xfe, 0xff));
    g.setColorAt(0.45, QColor(0xc9, 0xd9, 0xee));
    g.setColorAt(0.75, QColor(0xd8, 0xc8, 0xef));
    g.setColorAt(1, QColor(0x9d, 0xb6, 0xd6));
    // Pen widths scale with r but never drop below 1 pixel. The 16-pixel icon uses r = 7.3, where
    // r / 10 would be 0.73, so it still gets a 1-pixel rim.
    p.setPen(QPen(rim, qMax<qreal>(1.0, r / 10)));
    p.setBrush(g);
    p.drawEllipse(c, r, r);
    // The white highlight arc. Qt angles are in sixteenths of a degree, so the arc starts at 100
    // degrees and spans 50, drawn on a circle of radius 0.72 r.
    p.setPen(
        QPen(QColor(255, 255, 255, 220), qMax<qreal>(1.0, r / 8), Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(c.x() - r * 0.72, c.y() - r * 0.72, r * 1.44, r * 1.44), 100 * 16, 50 * 16);
    // The hub is drawn over the sheen: a ring of radius r / 3 with a thinner rim pen, then a white
    // hole of radius 0.13 r.
    p.setPen(QPen(rim, qMax<qreal>(0.8, r / 14)));
    p.setBrush(QColor(0xee, 0xf2, 0xf8));
    p.drawEllipse(c, r * 0.33, r * 0.33);
    p.setBrush(Qt::white);
    p.drawEllipse(c, r * 0.13, r * 0.13);
}

// A sheet with its top-right corner folded down. The fold is 35 percent of the width, so a width
// of 11 gives a fold of 3.85.
void page(QPainter& p, QRectF r, QColor fill = paper, QColor line = ink)
{
    const qreal fold = r.width() * 0.35;
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setPen(QPen(line, 1));
    p.setBrush(fill);
    p.drawPath(path);
    // The corner path is left open, without closeSubpath. The fill still covers the triangle, but
    // the pen draws only its two inner edges.
    QPainterPath corner;
    corner.moveTo(r.right() - fold, r.top());
    corner.lineTo(r.right() - fold, r.top() + fold);
    corner.lineTo(r.right(), r.top() + fold);
    p.setBrush(QColor(0xd5, 0xdf, 0xec));
    p.drawPath(corner);
}

// A folder shape. The back has a tab that steps from 15 to 30 percent of the height. A front panel
// covering the lower 58 percent is then painted over it with a vertical gradient.
void folder(QPainter& p, QRectF r)
{
    QPainterPath back;
    back.moveTo(r.left(), r.top() + r.height() * 0.15);
    back.lineTo(r.left() + r.width() * 0.38, r.top() + r.height() * 0.15);
    back.lineTo(r.left() + r.width() * 0.48, r.top() + r.height() * 0.3);
    back.lineTo(r.right(), r.top() + r.height() * 0.3);
    back.lineTo(r.right(), r.bottom());
    back.lineTo(r.left(), r.bottom());
    back.closeSubpath();
    p.setPen(QPen(QColor(0x8a, 0x5a, 0x0c), 1));
    p.setBrush(QColor(0xe8, 0xb0, 0x48));
    p.drawPath(back);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor(0xff, 0xdb, 0x8a));
    g.setColorAt(1, QColor(0xf2, 0xbc, 0x55));
    p.setBrush(g);
    p.drawRect(QRectF(r.left(), r.top() + r.height() * 0.42, r.width(), r.height() * 0.58));
}

// Two note heads drawn as ellipses, two stems, then a thicker beam joining the stem tops.
// Everything scales with s, so at s = 11 the stems stand 6.6 pixels apart.
void note(QPainter& p, QPointF at, qreal s, QColor c)
{
    p.setPen(QPen(c, s * 0.12));
    p.setBrush(c);
    p.drawEllipse(QRectF(at.x(), at.y() + s * 0.7, s * 0.42, s * 0.3));
    p.drawEllipse(QRectF(at.x() + s * 0.6, at.y() + s * 0.6, s * 0.42, s * 0.3));
    p.drawLine(QPointF(at.x() + s * 0.4, at.y() + s * 0.85),
               QPointF(at.x() + s * 0.4, at.y() + s * 0.1));
    p.drawLine(QPointF(at.x() + s * 1.0, at.y() + s * 0.75), QPointF(at.x() + s * 1.0, at.y()));
    p.setPen(QPen(c, s * 0.18));
    p.drawLine(QPointF(at.x() + s * 0.4, at.y() + s * 0.1), QPointF(at.x() + s * 1.0, at.y()));
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // The output folder is the first argument, otherwise the current folder. The QGuiApplication
    // has to exist before any font is used for text drawing.
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");

    // Tree icons, 16 x 16, in the order of the image list: file, group, medium, too big.
    save(dir, "item_file", 16, 16, [](QPainter& p) {
        // Half-pixel coordinates put 1-pixel lines on pixel centres, so the 16-pixel icons stay
        // sharp.
        page(p, QRectF(2.5, 0.5, 11, 15));
        p.setPen(QPen(QColor(0x8a, 0x9c, 0xb8), 1));
        for (int y : {6, 9, 12})
            p.drawLine(QPointF(4.5, y + 0.5), QPointF(11.5, y + 0.5));
    });
    save(dir, "item_group", 16, 16, [](QPainter& p) { folder(p, QRectF(0.5, 1.5, 15, 13)); });
    save(dir, "item_medium", 16, 16, [](QPainter& p) { disc(p, QPointF(8, 8), 7.3); });
    save(dir, "item_toobig", 16, 16, [](QPainter& p) {
        // A page in red tones with a red badge on the lower right. Over the badge a white bar and
        // dot are drawn with a round cap.
        page(p, QRectF(1.5, 0.5, 11, 15), QColor(0xff, 0xe9, 0xe6), QColor(0x9b, 0x1c, 0x12));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xd2, 0x2b, 0x1c));
        p.drawEllipse(QPointF(11, 11), 4.8, 4.8);
        p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(11, 8.4), QPointF(11, 11.4));
        p.drawPoint(QPointF(11, 13.6));
    });

    // Mode column, 32 x 32.
    save(dir, "mode_data", 32, 32, [](QPainter& p) {
        // The disc is shifted up and to the left so a page can overlap its lower-right corner.
        disc(p, QPointF(15, 15), 13.5);
        page(p, QRectF(19.5, 15.5, 11, 15));
    });
    save(dir, "mode_audio", 32, 32, [](QPainter& p) {
        disc(p, QPointF(15, 15), 13.5);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 230));
        // A translucent white rounded square under the note keeps the note readable over the disc.
        p.drawRoundedRect(QRectF(17, 16, 15, 15), 3, 3);
        note(p, QPointF(18.5, 18), 11, QColor(0x6a, 0x2c, 0x9c));
    });
    save(dir, "mode_settings", 32, 32, [](QPainter& p) {
        // three sliders
        for (int i = 0; i < 3; ++i) {
            const qreal y = 7 + i * 9;
            p.setPen(QPen(QColor(0x7a, 0x8a, 0xa3), 2.5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(4, y), QPointF(28, y));
            // The three rows sit at y 7, 16 and 25, with knobs at x 20, 10 and 16. Only the middle
            // knob takes the accent colour.
            const qreal x = i == 0 ? 20 : (i == 1 ? 10 : 16);
            p.setPen(QPen(ink, 1.2));
            p.setBrush(i == 1 ? accent : QColor(0x5b, 0x8c, 0xd0));
            p.drawRoundedRect(QRectF(x - 3.5, y - 4.5, 7, 9), 2, 2);
        }
    });
    save(dir, "mode_about", 32, 32, [](QPainter& p) {
        QRadialGradient g(QPointF(12, 10), 20);
        g.setColorAt(0, QColor(0x8d, 0xb8, 0xf0));
        g.setColorAt(1, QColor(0x2c, 0x5f, 0xb0));
        p.setPen(QPen(ink, 1.2));
        p.setBrush(g);
        p.drawEllipse(QPointF(16, 16), 13.5, 13.5);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(16, 9.5), 2.3, 2.3);
        p.drawRoundedRect(QRectF(13.8, 13.5, 4.4, 11.5), 1.5, 1.5);
    });

    // Picture of the top band, 48 x 48: a stack of discs being shared out.
    save(dir, "banner_stack", 48, 48, [](QPainter& p) {
        // Two overlapping discs with a right-pointing arrow in the top left. The app icon repeats
        // this layout at a larger scale.
        disc(p, QPointF(17, 30), 15);
        disc(p, QPointF(31, 18), 15);
        p.setPen(QPen(accent, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(6, 8), QPointF(16, 8));
        p.drawLine(QPointF(12, 4), QPointF(16, 8));
        p.drawLine(QPointF(12, 12), QPointF(16, 8));
    });

    // "Buy CD/DVDs": a disc in a shopping bag, 24 x 24.
    save(dir, "buy_media", 24, 24, [](QPainter& p) {
        p.setPen(QPen(QColor(0x8a, 0x5a, 0x0c), 1.5));
        p.setBrush(Qt::NoBrush);
        // The bag's handle is the upper half of a circle, 0 to 180 degrees given in sixteenths.
        p.drawArc(QRectF(7, 2, 10, 10), 0, 180 * 16);
        p.setPen(QPen(QColor(0x8a, 0x5a, 0x0c), 1));
        p.setBrush(QColor(0xf2, 0xbc, 0x55));
        p.drawRoundedRect(QRectF(3.5, 7.5, 17, 15), 2, 2);
        disc(p, QPointF(12, 15), 5.5);
    });

    // Window icon, 64 x 64.
    save(dir, "app", 64, 64, [](QPainter& p) {
        disc(p, QPointF(24, 40), 21);
        disc(p, QPointF(40, 24), 21);
        p.setPen(QPen(accent, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(6, 10), QPointF(20, 10));
        p.drawLine(QPointF(14, 4), QPointF(20, 10));
        p.drawLine(QPointF(14, 16), QPointF(20, 10));
    });

    // Banner of the About dialog, 388 x 96.
    save(dir, "about_banner", 388, 96, [](QPainter& p) {
        QLinearGradient g(0, 0, 388, 96);
        g.setColorAt(0, QColor(0x1d, 0x3a, 0x66));
        g.setColorAt(1, QColor(0x3f, 0x77, 0xbf));
        p.fillRect(QRect(0, 0, 388, 96), g);
        // Four discs at x 300, 320, 340 and 360, alternately 8 below and above the middle. Their
        // radius shrinks by 3 each time, from 30 to 21, and they use a rim darker than ink.
        for (int i = 0; i < 4; ++i)
            disc(p, QPointF(300 + i * 20, 48 + (i % 2 ? -8 : 8)), 30 - i * 3,
                 QColor(0x14, 0x2a, 0x4c));
        // If the named font is not installed, Qt substitutes another. The text in this PNG can
        // then look different depending on the machine that runs this.
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(34);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(18, 12, 260, 44), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Fardello"));
        f.setPixelSize(13);
        f.setBold(false);
        p.setFont(f);
        p.setPen(QColor(0xd6, 0xe4, 0xf7));
        p.drawText(QRectF(20, 56, 260, 24), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Fewer discs, less waste."));
    });
    // Always returns 0, whether or not each save succeeded.
    return 0;
}
