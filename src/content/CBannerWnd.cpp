/*
 * Builds the top bar's banner area. Create sizes and notches the window, makes the image child and
 * feeds it the disk banner. SetBanner later hands the child each server banner and records that
 * banner's number. Clicks are caught by an event filter on the child, which covers the whole
 * window, while this window's own mouse handlers take left-button events so the top bar never sees
 * them. banner_ stays 0 until SetBanner is called, which keeps the disk banner from opening
 * anything.
 */
#include "content/CBannerWnd.h"

#include "content/BannerLimits.h"
#include "core/Pictures.h"
#include "core/ServerAddress.h"
#include "core/Strings.h"
#include "platform/Prompt.h"
#include "platform/SafeFile.h"
#include "platform/Shell.h"

#include <QBuffer>
#include <QMouseEvent>
#include <QPixmap>
#include <QRegion>

namespace vantrel {

CBannerWnd::CBannerWnd(QWidget* parent) : QWidget(parent), hand_(HandCursor())
{
    setObjectName(QString::number(kControlId));
}

QCursor CBannerWnd::HandCursor()
{
    const QPixmap picture =
        QPixmap::fromImage(ReadPicture(QString::fromLatin1(kHandCursorResource), "bmp"));
    if (picture.isNull())
        return QCursor(Qt::PointingHandCursor);
    return QCursor(picture, 5, 0);
}

bool CBannerWnd::Create(const QRect& rect)
{
    setGeometry(rect);
    const int width = rect.width();
    const int height = rect.height();
    // Two rectangles are joined: the full-height strip left of kCutLeft and everything from
    // kCutHeight down. With a 162 x 60 rect, that leaves x 117 to 161 and y 0 to 5 cut out. min
    // and max keep both regions valid when the rect is narrower than kCutLeft or shorter than
    // kCutHeight.
    setMask(QRegion(0, 0, std::min(kCutLeft, width), height) |
            QRegion(0, kCutHeight, width, std::max(0, height - kCutHeight)));
    setCursor(hand_);

    child_ = new CGifWnd(this);
    if (!child_) {
        MessageBox(QString::fromLatin1(strings::kUnableToCreateBanner));
        return false;
    }
    child_->setObjectName(QString::number(kImageChildId));
    child_->setWindowTitle(QStringLiteral("BannerWindow"));
    child_->setGeometry(0, 0, width, height);
    child_->setCursor(hand_);
    // This routes the child's presses to eventFilter, which is where the click-through page is
    // opened.
    child_->installEventFilter(this);
    child_->show();

    // The disk banner: a regular file of at most kMaxBannerBytes, read without
    // blocking, so a named pipe or /dev/zero under its name cannot hold up
    // start-up. Missing: no picture until the first server banner.
    FileReadResult disk = ReadRegularFile(QString::fromLatin1(kDiskBanner), kMaxBannerBytes);
    if (disk.Ok()) {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(std::move(disk.bytes));
        child_->Load(std::move(buffer));
    } else if (disk.error != FileError::Missing) {
        qWarning("vantrel: banner not shown: %s", qPrintable(disk.message));
    }
    show();
    return true;
}

void CBannerWnd::SetBanner(int bannerNumber, std::unique_ptr<QIODevice> stream)
{
    banner_ = bannerNumber;
    if (child_)
        child_->Load(std::move(stream));
}

QString CBannerWnd::ClickThroughUrl() const
{
    return ContentUrl(QStringLiteral("/vantrel_click.asp?customer_id=%1&oem=%2&banner=%3")
                          .arg(CustomerNumber())
                          .arg(oem_)
                          .arg(banner_));
}

bool CBannerWnd::eventFilter(QObject* watched, QEvent* event)
{
    // Every press opens the browser once; there is no throttling.
    if (watched == child_ && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && banner_ != 0)
        Shell().OpenUrl(ClickThroughUrl());
    // The press is not consumed here, so the child still receives it after the browser is asked to
    // open the page.
    return QWidget::eventFilter(watched, event);
}

void CBannerWnd::mousePressEvent(QMouseEvent* event)
{
    // Other buttons go to QWidget, which ignores them, so they travel on to the parent.
    if (event->button() == Qt::LeftButton)
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

void CBannerWnd::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        event->accept();
    else
        QWidget::mouseDoubleClickEvent(event);
}

void CBannerWnd::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        event->accept();
    else
        QWidget::mouseMoveEvent(event);
}

void CBannerWnd::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        event->accept();
    else
        QWidget::mouseReleaseEvent(event);
}

}  // namespace vantrel
