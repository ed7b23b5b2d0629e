#include "InputDuringWait.h"

#include <QCoreApplication>
#include <QEvent>

namespace {
// Below this a wait goes unnoticed, and keys typed ahead are meant to run.
constexpr qint64 kNoticedWaitMs = 250;

class InputEater : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
            return true;
        default:
            return false;
        }
    }
};
} // namespace

InputDuringWait::~InputDuringWait()
{
    if (m_waiting.elapsed() < kNoticedWaitMs || !QCoreApplication::instance())
        return;
    // What the window system queued meanwhile is delivered now, into the eater.
    InputEater eater;
    QCoreApplication::instance()->installEventFilter(&eater);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCoreApplication::instance()->removeEventFilter(&eater);
}
