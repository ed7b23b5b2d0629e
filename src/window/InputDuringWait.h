#pragma once

#include <QElapsedTimer>

// Held while the window waits on the contacts' place. When the wait was long
// enough for the user to notice (a busy or stalled server), the keys and
// clicks that piled up meanwhile are dropped as it ends: run afterwards they
// would act on a window in another state than the one they were meant for
// (Alt+O typed while a Save hung would bring up the quit question).
class InputDuringWait {
public:
    InputDuringWait() { m_waiting.start(); }
    ~InputDuringWait();
    InputDuringWait(const InputDuringWait&) = delete;
    InputDuringWait& operator=(const InputDuringWait&) = delete;

private:
    QElapsedTimer m_waiting;
};
