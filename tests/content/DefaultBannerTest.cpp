// The default banner: the skin generator's GIF writer (against hand-worked
// bytes and giflib as an independent decoder), the file it draws, and the copy
// into a new data folder.
#include "../../res/skingen/GifWriter.h"
#include "GifFixtures.h"
#include "content/BannerLimits.h"
#include "content/DefaultBanner.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "AppEnvironment.h"

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

namespace {

using namespace vantrel;

giffix::Bytes ToBytes(const QByteArray& a)
{
    return giffix::Bytes(a.begin(), a.end());
}

TEST(GifWriter, LzwCodesByHand)
{
    // Indices 1 1 1 1 at minimum code size 2: codes clear(4) 1 6 1 end(5), all
    // 3 bits wide, least significant bit first:
    //   4 = 100, 1 = 001, 6 = 110, 1 = 001, 5 = 101  ->  8C 53
    EXPECT_EQ(skingen::LzwEncode({1, 1, 1, 1}, 2), QByteArray("\x8c\x53", 2));
    // Nothing but clear and end.
    EXPECT_EQ(skingen::LzwEncode({}, 2), QByteArray("\x2c", 1));
}

TEST(GifWriter, FramesDecodeExactlyWithGiflib)
{
    // 256 colours, as noise: the code table fills up several times (clear
    // codes) and the code width runs through 9 to 12 bits.
    QRandomGenerator rng(7);
    QList<QRgb> colours;
    for (int i = 0; i < 256; ++i)
        colours.append(qRgb(i, 255 - i, (i * 37) & 0xff));
    QList<skingen::GifFrame> frames;
    for (int f = 0; f < 3; ++f) {
        QImage img(97, 41, QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                img.setPixel(x, y, colours[f == 1 ? (x / 8) % 4 : static_cast<int>(rng.bounded(256))]);
        frames.append({img, 10 * (f + 1)});
    }
    const QByteArray file = skingen::EncodeGif(frames);
    const giffix::Decoded d = giffix::DecodeWithGiflib(ToBytes(file));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, 97);
    EXPECT_EQ(d.height, 41);
    ASSERT_EQ(d.frames.size(), 3u);
    for (int f = 0; f < 3; ++f) {
        SCOPED_TRACE(f);
        const giffix::Frame& frame = d.frames[f];
        EXPECT_EQ(frame.delay, 10 * (f + 1));
        ASSERT_EQ(frame.pixels.size(), 97u * 41u);
        int wrong = 0;
        for (int i = 0; i < 97 * 41; ++i) {
            const giffix::Rgb c = d.tables[f][frame.pixels[i]];
            if (qRgb(c.r, c.g, c.b) != frames[f].image.pixel(i % 97, i / 97))
                ++wrong;
        }
        EXPECT_EQ(wrong, 0);
    }
    EXPECT_TRUE(file.contains("NETSCAPE2.0")) << "the banner loops";
    EXPECT_TRUE(skingen::EncodeGif({}).isEmpty());
    EXPECT_TRUE(skingen::EncodeGif({frames[0], {QImage(3, 3, QImage::Format_RGB32), 0}}).isEmpty());
}

TEST(GifWriter, ShippedBannerFitsTheBannerArea)
{
    QFile f(QStringLiteral(VANTREL_BINARY_DIR "/bin/vantrel.gif"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "the build draws the default banner";
    const QByteArray bytes = f.readAll();
    EXPECT_LT(bytes.size(), kMaxBannerBytes);
    const giffix::Decoded d = giffix::DecodeWithGiflib(ToBytes(bytes));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, 162);
    EXPECT_EQ(d.height, 60);
    EXPECT_GE(d.frames.size(), 2u);
}

class SeedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("program")));
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("data")));
    }
    QString Program() const { return m_dir.filePath(QStringLiteral("program")); }
    QString Data() const { return m_dir.filePath(QStringLiteral("data")); }
    static void Write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QByteArray Read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir m_dir;
};

TEST_F(SeedTest, CopiesIntoANewDataFolderOnly)
{
    Write(Program() + "/vantrel.gif", "GIF89a-default");
    EXPECT_EQ(SeedDefaultBanner(Data(), Program()), SeedResult::Copied);
    EXPECT_EQ(Read(Data() + "/vantrel.gif"), QByteArray("GIF89a-default"));

    // The user's own banner stays.
    Write(Data() + "/vantrel.gif", "GIF89a-mine");
    EXPECT_EQ(SeedDefaultBanner(Data(), Program()), SeedResult::AlreadyThere);
    EXPECT_EQ(Read(Data() + "/vantrel.gif"), QByteArray("GIF89a-mine"));
    EXPECT_EQ(QDir(Data()).entryList(QDir::Files), QStringList{QStringLiteral("vantrel.gif")})
        << "no temporary file left behind";
}

TEST_F(SeedTest, BadSourcesAreRefused)
{
    const QString source = Program() + "/vantrel.gif";
    // Missing.
    EXPECT_EQ(SeedDefaultBanner(Data(), Program()), SeedResult::NoSource);
    // A FIFO: opened without blocking and refused.
    ASSERT_EQ(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
    EXPECT_EQ(SeedDefaultBanner(Data(), Program()), SeedResult::NoSource);
    QFile::remove(source);
    // Larger than any banner is allowed to be.
    Write(source, QByteArray(static_cast<qsizetype>(kMaxBannerBytes) + 1, 'x'));
    EXPECT_EQ(SeedDefaultBanner(Data(), Program()), SeedResult::NoSource);
    EXPECT_FALSE(QFile::exists(Data() + "/vantrel.gif"));
    // At the limit it is taken.
    Write(source, QByteArray(static_cast<qsizetype>(kMaxBannerBytes), 'x'));
    EXPECT_EQ(SeedDefaultBanner(Data(), Program()), SeedResult::Copied);
    EXPECT_EQ(Read(Data() + "/vantrel.gif").size(), kMaxBannerBytes);
    // A data folder that cannot be written to (a file stands in its place).
    Write(m_dir.filePath("plain"), "x");
    EXPECT_EQ(SeedDefaultBanner(m_dir.filePath("plain"), Program()), SeedResult::WriteFailed);
}

}  // namespace

[[maybe_unused]] ::testing::Environment* const g_appEnvironment =
    vantrel::test::AddAppEnvironment<QGuiApplication>();
