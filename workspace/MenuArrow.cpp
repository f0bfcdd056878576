#include "MenuArrow.h"

QPainterPath MenuArrow::path(const QRectF &r)
{
    const double midX = r.center().x();
    QPainterPath path;
    path.moveTo(r.left(), r.bottom());
    path.lineTo(midX - 2, r.top() + 1);
    path.quadTo(QPointF(midX, r.top() - 1), QPointF(midX + 2, r.top() + 1));
    path.lineTo(r.right(), r.bottom());
    path.closeSubpath();
    return path;
}
