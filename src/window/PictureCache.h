#pragma once

#include <QByteArray>
#include <QPainter>
#include <QPixmap>
#include <QRect>
#include <QStyleOption>
#include <QWidget>

#include <functional>
#include <optional>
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
    // place of the oldest. The painter given to paint starts as the one the
    // picture is for: a control's painter has its font, pen and hints (it
    // scales images smoothly, say), where one of a pixmap has defaults.
    const QPixmap& Get(const QByteArray& key, QSize size, qreal ratio, const QColor& background, const QPainter& like,
                       const std::function<void(QPainter&)>& paint);

private:
    struct Picture {
        QByteArray key;
        QPixmap pixmap;
    };
    std::vector<Picture> m_pictures;
    std::size_t m_next = 0; // the picture replaced next
};

// The one colour a control is painted on, where it is one: the background of
// the window, or of the widget it is in that fills its own, with nothing but
// plain containers between. A picture painted on
// that colour is, pixel for pixel, what painting in place gives, smoothed
// edges and text included; on a see-through picture these are blended
// twice, and may come out a shade off.
std::optional<QColor> SolidBackgroundBeneath(const QWidget& control);

class PictureKey;

// Paints control, as its own paint would, from the picture kept under key,
// which paint makes on the one colour beneath the control; where there is
// no one colour beneath, paints nothing and says so.
bool PaintFromPicture(QWidget& control, PictureCache& pictures, PictureKey key,
                      const std::function<void(QPainter&)>& paint);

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
    PictureKey& add(const QSize& size) { return add(size.width()).add(size.height()); }
    // A text, and where it ends: "ab" then "c" is not "a" then "bc".
    PictureKey& add(const QString& text)
    {
        m_bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * qsizetype(sizeof(char16_t)));
        return add(text.size());
    }
    const QByteArray& bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};
