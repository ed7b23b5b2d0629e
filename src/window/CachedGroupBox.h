#pragma once

#include "PictureCache.h"

#include <QGroupBox>

// A group box painted from the pictures it painted before, when its size,
// title, font, state and colours are the same. The style draws the frame by
// scaling an image in nine pieces and lays the title out at every paint,
// and both of the window's boxes are painted each time the window changes
// between editing and browsing.
class CachedGroupBox : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PictureCache m_pictures;
};
