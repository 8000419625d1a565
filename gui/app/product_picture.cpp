#include "gui/app/product_picture.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPalette>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace pgr::gui {

namespace {

// The emblem in a square of side s at the origin.
void drawEmblem(QPainter& p, qreal s) {
    const QColor deep(0x1f, 0x4e, 0x79), mid(0x2e, 0x75, 0xb6), light(0x9d, 0xc3, 0xe6);
    // Three platters, drawn from the bottom up.
    for (int i = 2; i >= 0; --i) {
        const qreal y = s * (0.42 + 0.15 * i);
        QRectF body(s * 0.08, y, s * 0.62, s * 0.14);
        QLinearGradient g(body.topLeft(), body.bottomLeft());
        g.setColorAt(0, mid);
        g.setColorAt(1, deep);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRect(QRectF(body.left(), body.top() + body.height() / 2, body.width(), s * 0.08));
        p.drawEllipse(QRectF(body.left(), body.top() + s * 0.08, body.width(), body.height()));
        p.setBrush(light);
        p.setPen(QPen(deep, s * 0.012));
        p.drawEllipse(body);
    }
    // The glass.
    const QPointF c(s * 0.66, s * 0.36);
    const qreal r = s * 0.22;
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), s * 0.07, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c + QPointF(r * 0.72, r * 0.72), c + QPointF(r * 1.55, r * 1.55));
    p.setPen(QPen(QColor(0xf2, 0xa5, 0x1a), s * 0.045));
    p.setBrush(QColor(255, 255, 255, 150));
    p.drawEllipse(c, r, r);
    p.setPen(QPen(QColor(255, 255, 255, 220), s * 0.02, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(c.x() - r * 0.65, c.y() - r * 0.65, r * 1.3, r * 1.3), 100 * 16, 70 * 16);
}

}  // namespace

QPixmap productPicture(QSize size) {
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal h = size.height();
    drawEmblem(p, h);
    QFont f(QStringLiteral("Sans Serif"));
    f.setBold(true);
    // The name is drawn as large as the picture's width lets it be seen whole.
    const qreal textWidth = size.width() - h * 1.02;
    int px = static_cast<int>(h * 0.26);
    for (f.setPixelSize(px); px > 6 && QFontMetricsF(f).horizontalAdvance(QStringLiteral("Pelagrin")) > textWidth;)
        f.setPixelSize(--px);
    p.setFont(f);
    // The name and the tagline stay readable on the window colour of a dark theme.
    const bool dark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    p.setPen(dark ? QColor(0x8F, 0xBC, 0xEA) : QColor(0x1f, 0x4e, 0x79));
    const QRectF textRect(h * 1.02, 0, size.width() - h * 1.02, h * 0.62);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("Pelagrin"));
    // The subtitle is measured in the rectangle it is drawn in, with a pixel
    // to spare for anti-aliasing, so its last letters are never cut.
    QFont small = f;
    small.setBold(false);
    const QString subtitle = QStringLiteral("files - text - duplicates");
    const QRectF subRect(h * 1.04, h * 0.64, size.width() - h * 1.04 - 2, h * 0.3);
    px = static_cast<int>(h * 0.11);
    for (small.setPixelSize(px); px > 6 && QFontMetricsF(small).horizontalAdvance(subtitle) > subRect.width();)
        small.setPixelSize(--px);
    p.setFont(small);
    p.setPen(dark ? QColor(0xC8, 0xC8, 0xC8) : QColor(0x59, 0x59, 0x59));
    p.drawText(subRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
               QFontMetricsF(small).elidedText(subtitle, Qt::ElideRight, subRect.width()));
    return pm;
}

QIcon productIcon() {
    QIcon icon;
    for (int s : {16, 24, 32, 48, 64, 128}) {
        QPixmap pm(s, s);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        drawEmblem(p, s);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

}  // namespace pgr::gui
