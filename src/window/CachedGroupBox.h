#pragma once

#include "PictureCache.h"

#include <QGroupBox>

#include <optional>

// A group box whose frame is painted from the pictures it painted before,
// when its size, font, state and colours are the same; its title is painted
// as usual, over it. The style draws the frame by scaling an image in nine
// pieces at every paint, and both of the window's boxes are painted each
// time the window changes between editing and browsing.
class CachedGroupBox : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The one colour the box is painted on, where it is one: the frame's
    // edges are blended with it, so a picture is kept with it beneath.
    std::optional<QColor> Beneath() const;

    PictureCache m_frames;
};
