/*
 * Gathers what the look of the box depends on into a key and paints by that key; a property that
 * changes the look but is left out could bring back an outdated picture.
 */
#include "CachedGroupBox.h"

#include <QPainter>
#include <QStyleOptionGroupBox>

void CachedGroupBox::paintEvent(QPaintEvent* event)
{
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    PictureKey key(*this, option);
    key.add(font().key())
        .add(option.text)
        .add(option.textAlignment.toInt())
        .add(option.textColor.rgba())
        .add(option.subControls.toInt())
        .add(option.activeSubControls.toInt())
        .add(option.features.toInt())
        .add(option.lineWidth)
        .add(option.midLineWidth)
        .add(isCheckable());
    // On false the ordinary group box painting takes over.
    if (!PaintFromPicture(*this, m_pictures, std::move(key), [&](QPainter& cache) {
            style()->drawComplexControl(QStyle::CC_GroupBox, &option, &cache, this);
        }))
        QGroupBox::paintEvent(event);
}
