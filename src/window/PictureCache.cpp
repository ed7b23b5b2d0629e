#include "PictureCache.h"

#include <QPainter>

#include <algorithm>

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
                                 QPainter::RenderHints hints, const std::function<void(QPainter&)>& paint)
{
    auto found = std::find_if(m_pictures.begin(), m_pictures.end(),
                              [&key](const Picture& picture) { return picture.key == key; });
    if (found != m_pictures.end())
        return found->pixmap;
    Picture& picture = m_pictures[m_next];
    m_next = (m_next + 1) % m_pictures.size();
    picture.pixmap = QPixmap(size * ratio);
    picture.pixmap.setDevicePixelRatio(ratio);
    picture.pixmap.fill(background);
    {
        QPainter painter(&picture.pixmap);
        painter.setRenderHints(hints);
        paint(painter);
    }
    picture.key = key;
    return picture.pixmap;
}
