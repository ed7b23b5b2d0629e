/*
 * Steps in where the style draws a text box's panel, and copies a stored picture of it to the
 * panel's place; other elements, and calls without a frame option or widget, go straight to the
 * base style.
 */
#include "CachedLineEditStyle.h"

#include <QPainter>
#include <QStyleOptionFrame>

void CachedLineEditStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                        const QWidget* widget) const
{
    const auto* panel = qstyleoption_cast<const QStyleOptionFrame*>(option);
    if (element != PE_PanelLineEdit || !panel || !widget) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    PictureKey key(*widget, *panel);
    key.add(panel->lineWidth).add(panel->midLineWidth).add(panel->features.toInt()).add(panel->frameShape);
    // The picture has its own origin, so the panel is drawn at 0,0 there and placed by drawPixmap.
    QStyleOptionFrame atOrigin = *panel;
    atOrigin.rect.moveTopLeft({0, 0});
    const QPixmap& picture
        = m_panels.Get(key.bytes(), panel->rect.size(), widget->devicePixelRatio(), Qt::transparent, *painter,
                       [&](QPainter& cache) { QProxyStyle::drawPrimitive(element, &atOrigin, &cache, widget); });
    painter->drawPixmap(panel->rect.topLeft(), picture);
}
