#include "CachedGroupBox.h"

#include <QPainter>
#include <QStyleOptionGroupBox>
#include <QStylePainter>

void CachedGroupBox::paintEvent(QPaintEvent* event)
{
    const std::optional<QColor> beneath = SolidBackgroundBeneath(*this);
    if (!beneath) {
        QGroupBox::paintEvent(event);
        return;
    }
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    PictureKey key(*this, option);
    key.add(beneath->rgba())
        .add(font().key())
        .add(option.text)
        .add(option.textAlignment.toInt())
        .add(option.textColor.rgba())
        .add(option.subControls.toInt())
        .add(option.activeSubControls.toInt())
        .add(option.features.toInt())
        .add(option.lineWidth)
        .add(option.midLineWidth)
        .add(isCheckable());
    QStylePainter painter(this); // as the box paints itself
    const QPixmap& picture
        = m_pictures.Get(key.bytes(), option.rect.size(), devicePixelRatio(), *beneath, painter, [&](QPainter& cache) {
              style()->drawComplexControl(QStyle::CC_GroupBox, &option, &cache, this);
          });
    painter.drawPixmap(0, 0, picture);
}
