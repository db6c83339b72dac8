#pragma once
// The advertising area of the top bar: a 162 x 60 window whose picture is a
// CGifWnd child. A left press on a server banner opens its click-through page.
#include "content/CGifWnd.h"

#include <QCursor>
#include <QIODevice>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace vantrel {

class CBannerWnd : public QWidget {
    Q_OBJECT
public:
    static constexpr int kControlId = 113;     // object name "113"
    static constexpr int kImageChildId = 116;  // object name "116"
    // The top-right corner from this x to the right edge, kCutHeight pixels
    // high, is left out of the window: the top bar shows through it.
    static constexpr int kCutLeft = 117;
    static constexpr int kCutHeight = 6;
    // The banner shown until the first server banner, from the current directory.
    static constexpr const char* kDiskBanner = "vantrel.gif";
    // The pointing hand, hot spot at the fingertip.
    static constexpr const char* kHandCursorResource = ":/cursors/148.bmp";

    explicit CBannerWnd(QWidget* parent = nullptr);

    // Sent as `oem` in the click-through URL; the top bar sets it before Create().
    void SetOemNumber(int oem) { oem_ = oem; }
    int OemNumber() const { return oem_; }

    // Places the window at `rect` of its parent, shapes it, makes the image
    // child and shows "vantrel.gif" from the current directory when it opens.
    // False, after the message box "Unable to create Banner windows", when the
    // image child cannot be made.
    bool Create(const QRect& rect);

    // A banner from the content server: its number, then its bytes. The image
    // child takes the stream and deletes it whether or not it holds a picture;
    // the number is taken over either way.
    void SetBanner(int bannerNumber, std::unique_ptr<QIODevice> stream);
    int BannerNumber() const { return banner_; }

    // The click-through address of the banner on show, with the customer
    // number as it is now.
    QString ClickThroughUrl() const;

    CGifWnd* ImageChild() const { return child_; }

    // The pointing hand from the built-in resources; Qt's own pointing hand when
    // the resource is missing.
    static QCursor HandCursor();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A left press on the banner does what the banner does and nothing else:
    // taken here, it never reaches the top bar, which would drag the monitor.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int banner_ = 0;  // 0: the disk banner, which is not clickable
    int oem_ = 1;
    QCursor hand_;
    QPointer<CGifWnd> child_;
};

}  // namespace vantrel
