// vantrelctl gif-frames: what the banner shows, frame by frame, as PNG files,
// so banner authors can preview their files.
#include "cli/Subcommand.h"
#include "content/BannerLimits.h"
#include "content/GifAnimator.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QRegularExpression>

#include <cstdio>

namespace {

// The default for --size, giving "162x60".
constexpr int kDefaultWidth = 162;  // the banner area, pixels
constexpr int kDefaultHeight = 60;
// Without --frames: one loop of the animation, at most this many frames.
constexpr int kMaxDefaultFrames = 1000;

// None, and any value the switch does not list, ends in "decoded".
const char* Describe(vantrel::GifImageError error)
{
    using vantrel::GifImageError;
    switch (error) {
    case GifImageError::None:
        break;
    case GifImageError::NoImage:
        return "no image in the data";
    case GifImageError::Truncated:
        return "the file ends inside the image";
    case GifImageError::TooLarge:
        return "the image is too large";
    case GifImageError::BadCodeSize:
        return "LZW minimum code size above 11";
    case GifImageError::BadCode:
        return "an LZW code beyond the table";
    case GifImageError::BrokenChain:
        return "a broken LZW code chain";
    }
    return "decoded";
}

int RunGifFrames(const QStringList& arguments)
{
    using namespace vantrel;
    QStringList args = arguments;
    const QString sizeText = cli::TakeOption(args, QStringLiteral("--size"),
                                             QStringLiteral("%1x%2").arg(kDefaultWidth).arg(kDefaultHeight));
    const QString framesText = cli::TakeOption(args, QStringLiteral("--frames"));
    const bool backing = cli::TakeFlag(args, QStringLiteral("--backing"));
    // Once the options are taken out, exactly FILE and DIR must remain; an unknown option counts
    // as one of the two.
    if (args.size() != 2)
        return cli::UsageError(QStringLiteral("gif-frames needs FILE and DIR"));

    // At most five digits each, so toInt cannot overflow before the range check.
    static const QRegularExpression sizePattern(QStringLiteral("^([0-9]{1,5})x([0-9]{1,5})$"));
    const auto sizeMatch = sizePattern.match(sizeText);
    // A size that does not match gives 0, which the range check below rejects.
    const int width = sizeMatch.hasMatch() ? sizeMatch.captured(1).toInt() : 0;
    const int height = sizeMatch.hasMatch() ? sizeMatch.captured(2).toInt() : 0;
    if (width < 1 || height < 1 || width > kGifMaxDimension || height > kGifMaxDimension)
        return cli::UsageError(QStringLiteral("--size must be WxH, each 1 to %1").arg(kGifMaxDimension));
    int frames = 0;
    if (!framesText.isEmpty()) {
        bool ok = false;
        frames = framesText.toInt(&ok);
        // "0", "-3" and "abc" are all rejected.
        if (!ok || frames < 1)
            return cli::UsageError(QStringLiteral("--frames must be a positive number"));
    }

    // The same bound as the banner window's: what it would refuse, this
    // refuses too.
    const FileReadResult file = ReadRegularFile(args[0], kMaxBannerBytes);
    if (!file.Ok()) {
        std::fprintf(stderr, "vantrelctl: %s\n", qPrintable(file.message));
        return 1;
    }
    const QByteArray& bytes = file.bytes;
    const QDir dir(args[1]);
    // mkpath(".") creates the folder and any missing parents, and it also succeeds when the folder
    // already exists.
    if (!dir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "vantrelctl: cannot create %s\n", qPrintable(args[1]));
        return 1;
    }

    GifAnimator animator;
    animator.SetWindowSize({width, height});
    if (!animator.Load({reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                        static_cast<std::size_t>(bytes.size())})) {
        std::fprintf(stderr, "vantrelctl: %s is not a GIF the banner can show\n",
                     qPrintable(args[0]));
        return 1;
    }

    const int limit = frames > 0 ? frames : kMaxDefaultFrames;
    // At least four digits, wider when the limit needs it: the default 1000 gives "frame-0001.png"
    // and --frames 12345 gives five digits, so the names sort in frame order.
    const int digits = std::max(4, static_cast<int>(QString::number(limit).size()));
    for (int n = 1;; ++n) {
        const QString name =
            QStringLiteral("frame-%1.png").arg(n, digits, 10, QLatin1Char('0'));
        // The banner would go on showing the last good picture; a preview
        // tool must say the frame is broken instead of writing it as black.
        const GifImageError error = animator.Decoder().LastImageError();
        // This is checked before each frame is written, including the first one after Load.
        if (error != GifImageError::None) {
            std::fprintf(stderr, "vantrelctl: %s: frame %d cannot be decoded: %s\n",
                         qPrintable(args[0]), n, Describe(error));
            return 1;
        }
        // With --backing, the animator's Backing() picture is written in place of View().
        const QImage picture = backing ? animator.Backing() : animator.View();
        if (!picture.save(dir.filePath(name), "PNG")) {
            std::fprintf(stderr, "vantrelctl: cannot write %s\n", qPrintable(dir.filePath(name)));
            return 1;
        }
        // The delay is read before advancing, so each printed line pairs a frame with its own
        // delay.
        const int interval = animator.NextFrameInterval();
        std::printf("%s\t%d ms\n", qPrintable(name), interval);
        // The banner stops at a frame whose delay is 0.
        if (n >= limit || interval == 0)
            break;
        animator.ShowNextFrame();
        // Only without --frames does a restarted scan end the run; with --frames, frames repeat
        // until the count is reached.
        if (frames == 0 && animator.Decoder().LastScanRestarted())
            break;  // one loop shown
    }
    // A failed write to standard output turns the success status into 1.
    return cli::FinishOutput(0);
}

vantrel::cli::Registration registration{
    "gif-frames", "gif-frames FILE DIR [--size WxH] [--frames N] [--backing]",
    "the banner's frames as PNG files", &RunGifFrames};

}  // namespace
