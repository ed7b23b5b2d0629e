#pragma once

#include "ContactListModel.h"
#include "ContactStore.h"

#include <future>
#include <memory>
#include <optional>

// The window's first list fill, begun before the window is built: the
// settings are read, the connection made and every contact read on a thread
// of their own, while the program builds the window, so that the two take
// their time side by side. Nothing of it is shown from there: the window
// reports what failed, as when it connects by itself.
class FirstFill {
public:
    // Starts at once; the settings file must be chosen before, and the
    // application made (it changes the environment the connection reads).
    static FirstFill Start();

    struct Outcome {
        std::unique_ptr<ContactStore> store;        // none when the connection failed
        std::optional<DatabaseError> failure;       // the connection's or the read's
        std::optional<ContactListModel::Rows> rows; // when the read succeeded
    };
    // Waits for the thread and hands over what it did; once only.
    Outcome take();

private:
    explicit FirstFill(std::future<Outcome> outcome) : m_outcome(std::move(outcome)) {}
    std::future<Outcome> m_outcome;
};
