#pragma once

#include <string_view>

// The message styles and answers keep the values of the message-box API the
// program's texts were written against, so logs and tests read the same.
enum class MessageStyle : int {
    YesNo = 4,        // question without icon, answers Yes or No
    Error = 16,       // error icon, one OK button
    Warning = 48,     // warning icon, one OK button
    Information = 64, // information icon, one OK button
};

enum class MessageAnswer : int {
    Ok = 1,
    Yes = 6,
    No = 7,
};

// Whoever shows messages to the user. The program installs one that shows a
// modal box over its window; tests install a scripted one.
class MessagePresenter {
public:
    virtual ~MessagePresenter() = default;
    virtual MessageAnswer present(std::string_view text, MessageStyle style, std::string_view title) = 0;
};

// Installs the presenter used by ShowMessage and returns the previous one.
// Without one, messages go to stderr and every question is answered No.
MessagePresenter* SetMessagePresenter(MessagePresenter* presenter);

MessageAnswer ShowMessage(std::string_view text, MessageStyle style, std::string_view title);

// Only a Yes answer ever counts; anything else is treated as No.
inline bool IsYes(MessageAnswer answer)
{
    return answer == MessageAnswer::Yes;
}
