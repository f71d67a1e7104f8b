// Runs the window's Qt Test classes in one process on the X11 platform
// plugin, as the program runs. Without an X display it reports a skip (77).
// "test_app TWindowTest [Qt Test arguments]" runs one class only.
#include "FontBitmapsTest.h"
#include "MapPreviewTest.h"
#include "PreviewMathTest.h"
#include "WindowTest.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fputs("No X display: the window tests need one (run them under xvfb-run).\n", stderr);
        return 77;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kerbloom"));
    // A window that is not a portable install keeps its files in the home
    // folder: the tests get one of their own, never the user's.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");

    QStringList arguments = QApplication::arguments();
    QString only;
    if (arguments.size() > 1 && arguments[1].startsWith(QLatin1Char('T'))) {
        only = arguments[1];
        arguments.removeAt(1);
    }
    int failures = 0;
    auto run = [&](QObject&& ATest) {
        if (only.isEmpty() || only == QLatin1String(ATest.metaObject()->className()))
            failures += QTest::qExec(&ATest, arguments);
    };
    run(TPreviewMathTest());
    run(TFontBitmapsTest());
    run(TMapPreviewTest());
    run(TWindowTest());
    return failures == 0 ? 0 : 1;
}
