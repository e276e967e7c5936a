#include "Pictures.h"

#include <QPainter>
#include <QPainterPath>

namespace pictures {

namespace {

// A DIN-rail I/O module seen from the front: grey housing, a darker terminal strip with
// screw points, and a green status light.
void drawModule(QPainter& p, const QRectF& r) {
    const qreal u = r.width() / 16.0;
    p.setPen(QPen(QColor(70, 70, 70), std::max<qreal>(1.0, u * 0.8)));
    p.setBrush(QColor(170, 170, 170));
    p.drawRoundedRect(r.adjusted(u * 2, u * 0.5, -u * 2, -u * 0.5), u, u);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(95, 95, 95));
    p.drawRect(QRectF(r.left() + u * 3.5, r.top() + u * 2, u * 9, u * 3));
    p.drawRect(QRectF(r.left() + u * 3.5, r.bottom() - u * 5, u * 9, u * 3));
    p.setBrush(QColor(220, 220, 220));
    for (int i = 0; i < 3; ++i) {
        p.drawEllipse(QRectF(r.left() + u * (4.3 + i * 2.9), r.top() + u * 2.7, u * 1.6, u * 1.6));
        p.drawEllipse(
            QRectF(r.left() + u * (4.3 + i * 2.9), r.bottom() - u * 4.3, u * 1.6, u * 1.6));
    }
    p.setBrush(QColor(40, 200, 60));
    p.drawEllipse(QRectF(r.left() + u * 4, r.top() + u * 7, u * 2, u * 2));
}

QPixmap blank(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace

QPixmap QuestionMark() {
    QPixmap pixmap = blank(16);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(120, 90, 0), 1));
    p.setBrush(QColor(255, 210, 0));
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    QFont font = p.font();
    font.setPixelSize(13);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(60, 40, 0));
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("?"));
    return pixmap;
}

QPixmap IoModule() {
    QPixmap pixmap = blank(16);
    QPainter p(&pixmap);
    drawModule(p, QRectF(0, 0, 16, 16));
    return pixmap;
}

QPixmap ApplicationPicture(int size) {
    QPixmap pixmap = blank(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    drawModule(p, QRectF(0, 0, size, size));
    // A network link leaving the module: what the program hands out.
    const qreal u = size / 16.0;
    p.setPen(
        QPen(QColor(30, 110, 200), std::max<qreal>(1.0, u * 1.2), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(u * 9, u * 8), QPointF(u * 15, u * 8));
    // The plug is filled without an outline, so that it stays inside the picture's edge.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 110, 200));
    p.drawEllipse(QPointF(u * 14.5, u * 8), u * 1.3, u * 1.3);
    return pixmap;
}

QIcon ApplicationIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128})
        icon.addPixmap(ApplicationPicture(size));
    return icon;
}

} // namespace pictures
