#include "content/CGifWnd.h"

#include <QPainter>
#include <QResizeEvent>

namespace vantrel {

CGifWnd::CGifWnd(QWidget* parent) : QWidget(parent)
{
    frameTimer_.setSingleShot(true);
    connect(&frameTimer_, &QTimer::timeout, this, [this] { ShowFrame(false); });
    animator_.SetWindowSize(size());
}

CGifWnd::~CGifWnd() { StopAndFree(); }

void CGifWnd::StopAndFree()
{
    frameTimer_.stop();
    animator_.Free();
}

bool CGifWnd::Load(std::unique_ptr<QIODevice> stream)
{
    StopAndFree();
    // A hidden widget gets its resize event only when shown: take the size now.
    animator_.SetWindowSize(size());
    QByteArray bytes;
    if (stream) {
        if (!stream->isOpen())
            stream->open(QIODevice::ReadOnly);
        if (stream->isReadable())
            bytes = stream->readAll();
        stream.reset();
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const bool ok = animator_.Load({data, static_cast<std::size_t>(bytes.size())});
    if (ok)
        ShowFrame(true);  // the load composed the first frame
    else
        update();
    return ok;
}

// A frame whose delay is 0 starts no timer: the picture stays as composed.
void CGifWnd::ShowFrame(bool first)
{
    if (!first)
        animator_.ShowNextFrame();
    update();
    if (const int interval = animator_.NextFrameInterval(); interval != 0)
        frameTimer_.start(interval);
}

void CGifWnd::paintEvent(QPaintEvent*)
{
    const QImage view = animator_.View();
    if (view.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, view);
}

void CGifWnd::resizeEvent(QResizeEvent* event)
{
    animator_.SetWindowSize(event->size());
    QWidget::resizeEvent(event);
}

}  // namespace vantrel
