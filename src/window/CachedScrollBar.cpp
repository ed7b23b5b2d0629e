#include "CachedScrollBar.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionSlider>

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
    PictureKey key(*this, option);
    key.add(option.orientation);
    // The style may paint the bar in the colour of the list it scrolls.
    const QWidget* area = parentWidget() ? parentWidget()->parentWidget() : nullptr;
    key.add(area ? area->palette().cacheKey() : qint64(0));
    // Where the parts are, rather than the values: adding a row to a long
    // list seldom moves the slider by a pixel.
    for (QStyle::SubControl part :
         {QStyle::SC_ScrollBarSlider, QStyle::SC_ScrollBarGroove, QStyle::SC_ScrollBarAddLine,
          QStyle::SC_ScrollBarSubLine, QStyle::SC_ScrollBarAddPage, QStyle::SC_ScrollBarSubPage})
        key.add(style()->subControlRect(QStyle::CC_ScrollBar, &option, part, this));
    return key.bytes();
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
    QPainter painter(this);
    const QPixmap& picture = m_pictures.Get(
        KeyOf(option), option.rect.size(), devicePixelRatio(), Qt::transparent, painter,
        [&](QPainter& cache) { style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &cache, this); });
    painter.drawPixmap(0, 0, picture);
}
