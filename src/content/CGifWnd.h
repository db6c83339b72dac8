#pragma once
// The banner's picture: decodes a GIF, composes its frames onto a backing
// picture the size of the window and animates them with their delays, looping
// for ever.
#include "content/GifAnimator.h"

#include <QIODevice>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace vantrel {

class CGifWnd : public QWidget {
    Q_OBJECT
public:
    explicit CGifWnd(QWidget* parent = nullptr);
    ~CGifWnd() override;

    // Loads the file in `stream` (from its current position) and shows its
    // first frame. The stream is deleted before returning, in every case. True
    // when a picture was set up. A new load stops the old animation at once.
    bool Load(std::unique_ptr<QIODevice> stream);

    // Whether the frame timer runs, and its interval in milliseconds.
    bool IsAnimating() const { return frameTimer_.isActive(); }
    int FrameInterval() const { return frameTimer_.interval(); }

    const GifAnimator& Animator() const { return animator_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowFrame(bool first);
    void StopAndFree();

    GifAnimator animator_;
    QTimer frameTimer_;  // one-shot, re-armed after each frame
};

}  // namespace vantrel
