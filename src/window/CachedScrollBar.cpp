#include "CachedScrollBar.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>
#include <QStyleOptionSlider>

#include <algorithm>

CachedScrollBar::CachedScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {}

bool CachedScrollBar::CanReuse(const QStyleOptionSlider& option) const
{
    // A picture is only the same as painting in place when the bar covers
    // all it is painted on: with a see-through button colour the window
    // behind it would show through differently. Bars that fade in and out
    // change from paint to paint.
    return !underMouse() && !isSliderDown() && QApplication::mouseButtons() == Qt::NoButton
        && option.palette.button().isOpaque() && option.palette.button().color().alpha() == 255
        && !style()->styleHint(QStyle::SH_ScrollBar_Transient, &option, this);
}

QByteArray CachedScrollBar::KeyOf(const QStyleOptionSlider& option) const
{
    QByteArray key;
    auto add = [&key](auto value) { key.append(reinterpret_cast<const char*>(&value), sizeof value); };
    auto addRect = [&](const QRect& rect) {
        add(rect.x());
        add(rect.y());
        add(rect.width());
        add(rect.height());
    };
    add(reinterpret_cast<quintptr>(style()));
    add(devicePixelRatio());
    add(option.rect.width());
    add(option.rect.height());
    add(option.state.toInt());
    add(int(option.direction));
    add(int(option.orientation));
    add(option.palette.cacheKey());
    // The style may paint the bar in the colour of the list it scrolls.
    const QWidget* area = parentWidget() ? parentWidget()->parentWidget() : nullptr;
    add(area ? area->palette().cacheKey() : qint64(0));
    // Where the parts are, rather than the values: adding a row to a long
    // list seldom moves the slider by a pixel.
    for (QStyle::SubControl part :
         {QStyle::SC_ScrollBarSlider, QStyle::SC_ScrollBarGroove, QStyle::SC_ScrollBarAddLine,
          QStyle::SC_ScrollBarSubLine, QStyle::SC_ScrollBarAddPage, QStyle::SC_ScrollBarSubPage})
        addRect(style()->subControlRect(QStyle::CC_ScrollBar, &option, part, this));
    return key;
}

void CachedScrollBar::paintEvent(QPaintEvent* event)
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_All;
    option.activeSubControls = QStyle::SC_None;
    if (!CanReuse(option)) {
        QScrollBar::paintEvent(event);
        return;
    }
    const QByteArray key = KeyOf(option);
    auto found = std::find_if(m_pictures.begin(), m_pictures.end(),
                              [&key](const Picture& picture) { return picture.key == key; });
    if (found == m_pictures.end()) {
        found = m_pictures.begin() + m_next;
        m_next = (m_next + 1) % m_pictures.size();
        const qreal ratio = devicePixelRatio();
        found->pixmap = QPixmap(option.rect.size() * ratio);
        found->pixmap.setDevicePixelRatio(ratio);
        found->pixmap.fill(Qt::transparent);
        QPainter painter(&found->pixmap);
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
        found->key = key;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, found->pixmap);
}
