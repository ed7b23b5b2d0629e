#pragma once

#include "PictureCache.h"

#include <QScrollBar>

// A scroll bar that paints from the pictures it painted before, when what it
// shows is the same: the same size, state, colours and the same places of
// its slider, groove and arrows. The style paints a bar with gradients and
// outlines line by line, which made the list's two bars a third of the whole
// window's paint each time the window changed between editing and browsing.
// While the pointer is over the bar or its slider is held, the style paints
// it as usual, since only the bar itself knows what is lit then.
class CachedScrollBar : public QScrollBar {
public:
    explicit CachedScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QByteArray KeyOf(const QStyleOptionSlider& option) const;
    bool CanReuse(const QStyleOptionSlider& option) const;

    PictureCache m_pictures;
};
