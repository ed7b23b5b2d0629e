#pragma once

#include <QByteArray>
#include <QPainter>
#include <QPixmap>
#include <QRect>
#include <QStyleOption>
#include <QWidget>

#include <functional>
#include <type_traits>
#include <vector>

// The last few pictures a control painted of itself, each under a key that
// holds everything its look depends on. Painting a picture kept is one copy
// of its pixels, where the style draws gradients, outlines and scaled
// images line by line.
class PictureCache {
public:
    // Kept: enough for the enabled and the disabled control, and a
    // position or two, by default.
    explicit PictureCache(std::size_t count = 4) : m_pictures(count) {}

    // The picture kept under key, or the one paint makes in a pixmap of
    // size (in logical pixels, at ratio) filled with background, kept in
    // place of the oldest. The painter given to paint has the hints of the
    // painter the picture is for: a control's painter scales images
    // smoothly, say, and one of a pixmap does not.
    const QPixmap& Get(const QByteArray& key, QSize size, qreal ratio, const QColor& background,
                       QPainter::RenderHints hints, const std::function<void(QPainter&)>& paint);

private:
    struct Picture {
        QByteArray key;
        QPixmap pixmap;
    };
    std::vector<Picture> m_pictures;
    std::size_t m_next = 0; // the picture replaced next
};

// A key made of the values a look depends on, byte for byte.
class PictureKey {
public:
    // What every control's look depends on: its style, the screen's pixel
    // ratio, its size, state, direction and colours.
    PictureKey(const QWidget& control, const QStyleOption& option);

    template <typename T> PictureKey& add(const T& value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        m_bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
        return *this;
    }
    PictureKey& add(const QRect& rect) { return add(rect.x()).add(rect.y()).add(rect.width()).add(rect.height()); }
    const QByteArray& bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};
