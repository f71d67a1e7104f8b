/*
 * Shows an error text in a modal box and returns once the user has dismissed it.
 */
#include "app/EventBoundary.h"

#include <QApplication>
#include <QMessageBox>

void ShowMessageBox(const std::string& AMessage) {
    QString text = QString::fromStdString(AMessage);
    // Pairs go first, or each CRLF would end up as two line breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

