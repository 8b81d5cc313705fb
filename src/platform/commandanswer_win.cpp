#include "platform/commandanswer.h"

#include <QApplication>
#include <QMessageBox>

namespace vorlane {

void showCommandLineAnswer(
    int &argc, char **argv, bool isError, const std::function<QString()> &text)
{
    // The message box needs the application object with its windows.
    QApplication app(argc, argv);
    QMessageBox box(isError ? QMessageBox::Warning : QMessageBox::Information,
        QCoreApplication::applicationName(), text(), QMessageBox::Ok);
    box.exec();
}

} // namespace vorlane
