// Program entry of the window: the application object titled "Kerbloom",
// the main window, its start-up, and the event loop until the window is
// closed. Takes no arguments of its own.
#include "app/EventBoundary.h"
#include "app/Kerbloom_MainForm.h"

#include "platform/Messages.h"

#include <QApplication>

#include <csignal>

int main(int argc, char* argv[]) {
    // A file-size limit (ulimit -f) then fails the write that passes it,
    // which shows its message, instead of ending the program unannounced.
    std::signal(SIGXFSZ, SIG_IGN);
    // The GL layer draws on the preview through EGL on X11, so the window
    // runs on the X11 platform plugin (through XWayland on Wayland desktops).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kerbloom"));
    QApplication::setApplicationDisplayName(QStringLiteral("Kerbloom"));
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.kerbloom.Kerbloom"));
    SetMessageSink(ShowMessageBox);

    int result = 0;
    {
        TGLForm form;
        GLForm = &form;
        form.FormCreate();
        if (form.TerminationRequested()) {
            // A failed start ends here: the message was shown, the window
            // never opens, and shutdown runs as the window goes.
            result = 1;
        } else {
            form.show();
            result = application.exec();
        }
    }
    SetMessageSink(nullptr);
    return result;
}
