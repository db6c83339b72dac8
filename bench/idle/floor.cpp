// The floor of the idle benchmark: what any Qt program with one window of the
// monitor's size (184 x 425) and a tray icon costs, and nothing else. The
// monitor's resident memory is read against this.
#include <QApplication>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(184, 425);
    window.show();
    QPixmap icon(16, 16);
    icon.fill(Qt::darkGreen);
    QSystemTrayIcon tray{QIcon(icon)};
    tray.show();
    return app.exec();
}
