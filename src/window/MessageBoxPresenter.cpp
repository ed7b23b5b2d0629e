#include "MessageBoxPresenter.h"

#include <QAbstractButton>
#include <QEvent>
#include <QMessageBox>
#include <QString>

namespace {
// Alt and a button's letter press it at once, as the window's own buttons
// do: Qt's buttons show the press for a tenth of a second first, and the
// answer, and what the user types next, would wait for it.
class PressAtOnce : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (button && event->type() == QEvent::Shortcut && button->isEnabled()) {
            button->click();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};
} // namespace

MessageBoxPresenter::MessageBoxPresenter(QWidget* window) : m_window(window), m_previous(SetMessagePresenter(this)) {}

MessageBoxPresenter::~MessageBoxPresenter()
{
    SetMessagePresenter(m_previous);
}

MessageAnswer MessageBoxPresenter::present(std::string_view text, MessageStyle style, std::string_view title)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    switch (style) {
    case MessageStyle::YesNo:
        buttons = QMessageBox::Yes | QMessageBox::No;
        break;
    case MessageStyle::Error:
        icon = QMessageBox::Critical;
        break;
    case MessageStyle::Warning:
        icon = QMessageBox::Warning;
        break;
    case MessageStyle::Information:
        icon = QMessageBox::Information;
        break;
    }
    // Texts keep their CR LF line breaks; the box wants plain line feeds.
    QString body = QString::fromUtf8(text.data(), qsizetype(text.size()));
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QMessageBox box(icon, QString::fromUtf8(title.data(), qsizetype(title.size())), body, buttons, m_window);
    box.setObjectName(QStringLiteral("ShowMessage"));
    box.setTextFormat(Qt::PlainText);
    PressAtOnce pressAtOnce;
    for (QAbstractButton* button : box.buttons())
        button->installEventFilter(&pressAtOnce);
    const int answer = box.exec();
    if (answer == QMessageBox::Yes)
        return MessageAnswer::Yes;
    return style == MessageStyle::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
}
