// The floor of the idle benchmark: what any Qt program with one window of the
// monitor's size (184 x 425) and a tray icon costs, and nothing else. The
// monitor's resident memory is read against this.
//
// With --text the window also draws two short lines once a second, one in a
// regular and one in a bold face of 11 pixels (the panels' fonts at 96 dpi):
// what drawing any text at all costs a Qt program (the font database,
// FreeType, HarfBuzz, the font files).
#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <cstring>

namespace {

class TextWindow : public QWidget {
public:
    void Tick()
    {
        ++m_ticks;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        p.setPen(Qt::green);
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(11);
        p.setFont(font);
        p.drawText(QRect(8, 8, 168, 16), Qt::AlignRight, QStringLiteral("%1 kb").arg(m_ticks * 1234));
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRect(8, 28, 168, 16), Qt::AlignLeft, QStringLiteral("Sent: %1").arg(m_ticks));
    }

private:
    int m_ticks = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const bool text = argc > 1 && std::strcmp(argv[1], "--text") == 0;
    TextWindow textWindow;
    QWidget plain;
    QWidget& window = text ? static_cast<QWidget&>(textWindow) : plain;
    window.resize(184, 425);
    window.show();
    QTimer tick;
    if (text) {
        QObject::connect(&tick, &QTimer::timeout, &textWindow, &TextWindow::Tick);
        tick.start(1000);
    }
    QPixmap icon(16, 16);
    icon.fill(Qt::darkGreen);
    QSystemTrayIcon tray{QIcon(icon)};
    tray.show();
    return app.exec();
}
