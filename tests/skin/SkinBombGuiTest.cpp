// The real monitor under the test's X server with hostile skins: bitmaps of
// a kilobyte that declare 4,096 x 4,096 pixels, and backgrounds as tall as
// a skin bitmap may be, which stacked are taller than the screen.
#include "QtPrinters.h"
#include "RealMonitor.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using vantrel::test::XdoTool;

QSize WindowSize(const QByteArray& id)
{
    const QByteArray out = XdoTool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                                    QString::fromLatin1(id)});
    int w = 0, h = 0;
    for (const QByteArray& line : out.split('\n')) {
        if (line.startsWith("WIDTH="))
            w = line.mid(6).toInt();
        if (line.startsWith("HEIGHT="))
            h = line.mid(7).toInt();
    }
    return QSize(w, h);
}

// The monitor's top-level window (at least 100 pixels wide; the banner and
// tray windows are other windows).
QByteArray FindMonitor(int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        for (const QByteArray& id : vantrel::test::WaitForWindows(QStringLiteral("Vantrel"), 0))
            if (!id.isEmpty() && WindowSize(id).width() >= 100)
                return id;
        QThread::msleep(50);
    }
    return {};
}

QSize ScreenSize()
{
    const QList<QByteArray> wh = XdoTool({QStringLiteral("getdisplaygeometry")}).split(' ');
    return wh.size() == 2 ? QSize(wh[0].toInt(), wh[1].toInt()) : QSize();
}

// Peak resident memory of a process, in kB; -1 if unknown.
long PeakResidentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

// A BMP whose RLE8 stream ends at once: about 1 KB that declares w x h.
QByteArray RleBomb(std::uint32_t w, std::uint32_t h)
{
    QByteArray b("BM");
    const auto put = [&b](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
    };
    const std::uint32_t offset = 14 + 40 + 256 * 4;
    put(offset + 2, 4);
    put(0, 4);
    put(offset, 4);
    put(40, 4);
    put(w, 4);
    put(h, 4);
    put(1, 2);
    put(8, 2);
    put(1, 4);  // RLE8
    put(2, 4);
    put(0, 16);
    b.append(QByteArray(256 * 4, '\x40'));
    b.append("\x00\x01", 2);  // end of bitmap
    return b;
}

class SkinBombGui : public vantrel::test::RealMonitorTest {
protected:
    void SetUp() override
    {
        RealMonitorTest::SetUp();
        if (IsSkipped())
            return;
        SeedNoAlert();
        ASSERT_TRUE(m_skin.isValid());
        Seed(QStringLiteral("Settings/SkinFolder"), m_skin.path());
    }
    void Write(const QString& name, const QByteArray& bytes)
    {
        QFile f(m_skin.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QTemporaryDir m_skin;
};

const char* const kSkinFiles[] = {
    "vt_top.bmp",        "vt_topbtns.bmp",  "vt_netinfo.bmp", "vt_srlights.bmp",
    "vt_xferlights.bmp", "vt_connection.bmp", "vt_clearpace.bmp", "vt_website.bmp",
    "vt_webbtns.bmp",    "vt_bottom.bmp",   "vt_btmbtns.bmp", "vt_min_win.bmp",
};

TEST_F(SkinBombGui, KilobyteBitmapsDeclaringHugeSizesGiveTheBuiltInSkin)
{
    for (const char* name : kSkinFiles)
        Write(QLatin1String(name), RleBomb(4096, 4096));
    QProcess* monitor = Start();
    const QByteArray win = FindMonitor(15000);
    // Measured whether or not a window came: the skin is read before it.
    const long peak = PeakResidentKb(monitor->processId());
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 100 * 1024) << "peak resident kB";
    ASSERT_FALSE(win.isEmpty()) << "no monitor window";
    // The built-in panels: 71 + 158 + 66 + 97 + 33 rows, 184 columns.
    EXPECT_EQ(WindowSize(win), QSize(184, 425));
}

TEST_F(SkinBombGui, TallBackgroundsKeepTheMonitorWithinTheScreen)
{
    const QSize screen = ScreenSize();
    ASSERT_TRUE(screen.isValid());
    // Five backgrounds of 512 rows, the most a skin bitmap may have: 2,560
    // rows stacked, more than the test's screen.
    QImage tall(184, 512, QImage::Format_Indexed8);
    tall.setColorTable({qRgb(10, 20, 30)});
    tall.fill(0);
    for (const char* name : {"vt_top.bmp", "vt_netinfo.bmp", "vt_connection.bmp", "vt_website.bmp",
                             "vt_bottom.bmp"})
        ASSERT_TRUE(tall.save(m_skin.filePath(QLatin1String(name)), "BMP"));
    ASSERT_LT(screen.height(), 5 * 512) << "the screen must be shorter than the skin";
    Start();
    const QByteArray win = FindMonitor(15000);
    ASSERT_FALSE(win.isEmpty()) << "no monitor window";
    const QSize size = WindowSize(win);
    EXPECT_EQ(size.width(), 184);
    EXPECT_LE(size.height(), screen.height());
    EXPECT_GT(size.height(), 425) << "the tall skin was not used";
}

}  // namespace
