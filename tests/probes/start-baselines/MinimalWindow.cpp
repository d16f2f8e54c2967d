// A Qt Widgets window titled "Baseline", shown until the program is ended.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Baseline"));
    window.resize(900, 620);
    window.show();
    return QApplication::exec();
}
