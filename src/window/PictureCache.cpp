/*
 * Lets a control draw itself by copying a kept pixmap instead of running its paint code each time.
 * PaintFromPicture first asks SolidBackgroundBeneath for one opaque colour, adds it to the key and
 * has PictureCache::Get find or make the pixmap. Without such a colour it returns false before
 * opening a painter, leaving the control untouched for the caller to paint.
 */
#include "PictureCache.h"

#include <QPainter>
#include <QStylePainter>

#include <algorithm>

std::optional<QColor> SolidBackgroundBeneath(const QWidget& control)
{
    if (control.autoFillBackground() || control.testAttribute(Qt::WA_StyledBackground))
        return std::nullopt;
    for (const QWidget* under = control.parentWidget(); under; under = under->parentWidget()) {
        if (under->isWindow() || under->autoFillBackground()) {
            const QBrush brush = under->palette().brush(under->backgroundRole());
            if (brush.style() != Qt::SolidPattern || brush.color().alpha() != 255)
                return std::nullopt;
            return brush.color();
        }
        // A box or a frame paints under what is in it; only a plain
        // container shows what is beneath it.
        if (under->metaObject() != &QWidget::staticMetaObject)
            return std::nullopt;
    }
    return std::nullopt;
}

bool PaintFromPicture(QWidget& control, PictureCache& pictures, PictureKey key,
                      const std::function<void(QPainter&)>& paint)
{
    const std::optional<QColor> beneath = SolidBackgroundBeneath(control);
    if (!beneath)
        return false;
    // Get fills a new pixmap with this colour, so the same look on another background needs a key
    // of its own.
    key.add(beneath->rgba());
    QStylePainter painter(&control); // as the boxes and buttons paint themselves
    painter.drawPixmap(0, 0,
                       pictures.Get(key.bytes(), control.size(), control.devicePixelRatio(), *beneath, painter, paint));
    return true;
}

PictureKey::PictureKey(const QWidget& control, const QStyleOption& option)
{
    add(reinterpret_cast<quintptr>(control.style()))
        .add(control.devicePixelRatio())
        .add(option.rect)
        .add(option.state.toInt())
        .add(option.direction)
        .add(option.palette.cacheKey());
}

const QPixmap& PictureCache::Get(const QByteArray& key, QSize size, qreal ratio, const QColor& background,
                                 const QPainter& like, const std::function<void(QPainter&)>& paint)
{
    auto found = std::find_if(m_pictures.begin(), m_pictures.end(),
                              [&key](const Picture& picture) { return picture.key == key; });
    if (found != m_pictures.end())
        return found->pixmap;
    Picture& picture = m_pictures[m_next];
    // Slots are refilled in turn, with four 0, 1, 2, 3 and then 0 again; a hit does not renew a
    // picture.
    m_next = (m_next + 1) % m_pictures.size();
    // A 100 by 30 control at ratio 1.5 gets 150 by 45 pixels; setting the ratio lets paint keep
    // using logical coordinates.
    picture.pixmap = QPixmap(size * ratio);
    picture.pixmap.setDevicePixelRatio(ratio);
    picture.pixmap.fill(background);
    {
        // The scope ends this painter before the caller draws the pixmap.
        QPainter painter(&picture.pixmap);
        painter.setRenderHints(like.renderHints());
        painter.setFont(like.font());
        painter.setPen(like.pen());
        painter.setBrush(like.brush());
        painter.setBackground(like.background());
        painter.setLayoutDirection(like.layoutDirection());
        paint(painter);
    }
    picture.key = key;
    return picture.pixmap;
}
