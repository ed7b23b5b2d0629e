#include "CachedGroupBox.h"

#include <QPainter>
#include <QStyleOptionGroupBox>
#include <QStylePainter>

std::optional<QColor> CachedGroupBox::Beneath() const
{
    if (autoFillBackground() || testAttribute(Qt::WA_StyledBackground))
        return std::nullopt;
    // The first of the boxes it is in that paints a background.
    for (const QWidget* under = parentWidget(); under; under = under->parentWidget()) {
        if (!under->isWindow() && !under->autoFillBackground())
            continue;
        const QBrush brush = under->palette().brush(under->backgroundRole());
        if (brush.style() != Qt::SolidPattern || brush.color().alpha() != 255)
            return std::nullopt;
        return brush.color();
    }
    return std::nullopt;
}

void CachedGroupBox::paintEvent(QPaintEvent* event)
{
    const std::optional<QColor> beneath = Beneath();
    if (!beneath) {
        QGroupBox::paintEvent(event);
        return;
    }
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    QStyleOptionGroupBox frame = option;
    frame.subControls = QStyle::SC_GroupBoxFrame;
    PictureKey key(*this, option);
    key.add(beneath->rgba())
        .add(option.fontMetrics.height())
        .add(option.features.toInt())
        .add(option.lineWidth)
        .add(option.midLineWidth)
        .add(isCheckable())
        .add(title().isEmpty());
    QStylePainter painter(this);
    const QPixmap& picture = m_frames.Get(
        key.bytes(), option.rect.size(), devicePixelRatio(), *beneath, painter.renderHints(),
        [&](QPainter& cache) { style()->drawComplexControl(QStyle::CC_GroupBox, &frame, &cache, this); });
    painter.drawPixmap(0, 0, picture);
    // The title and the check box, as the style paints them over the frame.
    option.subControls &= ~QStyle::SC_GroupBoxFrame;
    painter.drawComplexControl(QStyle::CC_GroupBox, option);
}
