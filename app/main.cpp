// The main program: the conversation window, the tray icon and every service the application runs.
#include <QApplication>

#include "app/QuitSignalPipe.h"
#include "app/VexiloApp.h"
#include "app/account-ui/AccountViews.h"

int main(int argc, char** argv) {
    vexilo::app::QuitSignalPipe::holdQuitSignals();
    vexilo::accountui::prepareWebEngineProcess();
    QApplication application(argc, argv);
    vexilo::app::QuitSignalPipe quitSignals;
    vexilo::app::VexiloApp app(vexilo::app::AppServices::system());
    QObject::connect(&quitSignals, &vexilo::app::QuitSignalPipe::quitRequested, &app,
                     &vexilo::app::VexiloApp::requestQuit);
    app.launch(QApplication::arguments());
    QApplication::exec();
    return 0;
}
