/*
 * Records what would have gone to a message box and answers it from a queue. On construction the
 * object installs itself as the presenter; present() then copies each message into shown and takes
 * a scripted answer only for a YesNo question; destruction puts the former presenter back. Nested
 * instances therefore have to end in reverse order.
 */
#pragma once

#include "ShowMessage.h"

#include <deque>
#include <string>
#include <string_view>
#include <vector>

struct RecordedMessage {
    std::string text;
    MessageStyle style;
    std::string title;

    friend bool operator==(const RecordedMessage&, const RecordedMessage&) = default;
};

// Stands in for the message boxes while it lives: records every message and
// answers questions from a script (an unscripted question is answered No).
class ScriptedMessages : public MessagePresenter {
public:
    ScriptedMessages() : m_previous(SetMessagePresenter(this)) {}
    ~ScriptedMessages() override { SetMessagePresenter(m_previous); }
    ScriptedMessages(const ScriptedMessages&) = delete;
    ScriptedMessages& operator=(const ScriptedMessages&) = delete;

    void answerNext(MessageAnswer answer) { m_answers.push_back(answer); }

    MessageAnswer present(std::string_view text, MessageStyle style, std::string_view title) override
    {
        shown.push_back({std::string(text), style, std::string(title)});
        if (style != MessageStyle::YesNo)
            return MessageAnswer::Ok;
        if (m_answers.empty()) {
            // An empty queue still gives an answer, so the caller goes on; a test finds the
            // surprise in this count.
            ++unscriptedQuestions;
            return MessageAnswer::No;
        }
        const MessageAnswer answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }

    std::vector<RecordedMessage> shown;
    int unscriptedQuestions = 0;

private:
    MessagePresenter* m_previous;
    std::deque<MessageAnswer> m_answers;
};

#include <QByteArray>

inline char* toString(const std::vector<RecordedMessage>& messages)
{
    std::string text;
    for (const RecordedMessage& m : messages)
        text += "\n  (" + m.text + ", " + std::to_string(int(m.style)) + ", " + m.title + ")";
    // QCOMPARE frees this text with delete[], which matches how qstrdup allocates it.
    return qstrdup(text.c_str());
}
