#include "MessageBoxPresenter.h"

#include <QMessageBox>
#include <QString>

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
    const int answer = box.exec();
    if (answer == QMessageBox::Yes)
        return MessageAnswer::Yes;
    return style == MessageStyle::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
}
