/*
 * Connects and reads the contacts through std::async, turning a DatabaseError into part of the
 * outcome that take() collects.
 */
#include "FirstFill.h"

namespace {
FirstFill::Outcome ConnectAndRead()
{
    FirstFill::Outcome outcome;
    try {
        // Kept in the outcome before the read, so a failed read still hands over the open store.
        outcome.store = ConnectOrThrow();
        ContactStore& store = *outcome.store;
        outcome.rows.emplace(ContactListModel::read([&store](const auto& onRow) { store.ReadAllContacts(onRow); },
                                                    store.ReadSizeHint()));
    } catch (const DatabaseError& error) {
        outcome.failure = error;
    }
    return outcome;
}
} // namespace

FirstFill FirstFill::Start()
{
    return FirstFill(std::async(std::launch::async, ConnectAndRead));
}

FirstFill::Outcome FirstFill::take()
{
    return m_outcome.get();
}
