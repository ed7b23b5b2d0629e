#pragma once

#include "ShowMessage.h"

class QWidget;

// Shows every message as a modal box over the given window, for as long as it
// lives; the presenter installed before it comes back afterwards.
class MessageBoxPresenter : public MessagePresenter {
public:
    explicit MessageBoxPresenter(QWidget* window);
    ~MessageBoxPresenter() override;
    MessageBoxPresenter(const MessageBoxPresenter&) = delete;
    MessageBoxPresenter& operator=(const MessageBoxPresenter&) = delete;

    MessageAnswer present(std::string_view text, MessageStyle style, std::string_view title) override;

private:
    QWidget* m_window;
    MessagePresenter* m_previous;
};
