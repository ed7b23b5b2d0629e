#pragma once

#include <QPixmap>
#include <QScrollBar>

#include <array>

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
    struct Picture {
        QByteArray key;
        QPixmap pixmap;
    };
    QByteArray KeyOf(const QStyleOptionSlider& option) const;
    bool CanReuse(const QStyleOptionSlider& option) const;

    // Enough for the enabled and the disabled bar, and a position or two.
    std::array<Picture, 4> m_pictures;
    std::size_t m_next = 0; // the picture replaced next
};
