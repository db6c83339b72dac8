#pragma once
// The main window's side of the content thread: banners go to the top bar's
// banner window, link-button lines to the bottom bar, start-up messages to
// the message dialog (shown once per message number).
#include "content/IContentTarget.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace vantrel {

class CMainFrame;
class DatFileThread;
class MessageReporter;

class CMainFrameContent final : public QObject, public IContentTarget {
    Q_OBJECT
public:
    // A child of the frame: calls stop when the frame is destroyed.
    explicit CMainFrameContent(CMainFrame& frame);
    // Ends a report still being sent at once.
    ~CMainFrameContent() override;

    QObject* TargetObject() override { return this; }
    void ShowBanner(int bannerNumber, const QByteArray& gif) override;
    void ShowStartupMessage(int id, const QString& link, const QString& text) override;
    void SetLeftButton(const QString& caption, const QString& link) override;
    void SetRightButton(const QString& caption, const QString& link) override;

private:
    CMainFrame& m_frame;
    // The start-up messages' reports; made with the first message.
    std::unique_ptr<MessageReporter> m_reporter;
};

// Makes the content thread for `frame`: made, given the OEM number and the
// frame's content target, then started. Null when the thread could not be
// started, and when the user switched it off ("ContentThread" 0: no request
// goes to the content server, the default banner stays).
std::unique_ptr<DatFileThread> StartContentThread(CMainFrame& frame, int oemNumber);

}  // namespace vantrel
