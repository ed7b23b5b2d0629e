/*
 * Hands each message to the installed presenter, or writes it to stderr when there is none, so
 * that callers need no window.
 */
#include "ShowMessage.h"

#include <cstdio>

namespace {
MessagePresenter* g_presenter = nullptr;
}

MessagePresenter* SetMessagePresenter(MessagePresenter* presenter)
{
    MessagePresenter* previous = g_presenter;
    g_presenter = presenter;
    return previous;
}

MessageAnswer ShowMessage(std::string_view text, MessageStyle style, std::string_view title)
{
    if (g_presenter)
        return g_presenter->present(text, style, title);
    // A string_view need not end in NUL, so the precision bounds what is printed.
    std::fprintf(stderr, "%.*s: %.*s\n", int(title.size()), title.data(), int(text.size()), text.data());
    return style == MessageStyle::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
}
