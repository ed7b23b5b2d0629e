#pragma once

#include "PictureCache.h"

#include <QProxyStyle>

// The application's style, with the panels of text boxes painted from the
// pictures painted before: the same size, state and colours. The style
// outlines each box with a rounded, smoothed line at every paint, and both
// of the window's boxes are painted each time it changes between editing
// and browsing. A box's panel is the same on the window's greys either way;
// what is typed, the cursor and the selection are painted over it as usual.
class CachedLineEditStyle : public QProxyStyle {
public:
    CachedLineEditStyle() = default;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;

private:
    // Two boxes, enabled and not, either of them with the focus.
    mutable PictureCache m_panels{8};
};
