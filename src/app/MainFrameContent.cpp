/*
 * Relays the content thread's output into the main frame: banner bytes become an in-memory stream
 * for the top bar, link-button lines go to the bottom bar, and start-up messages run through
 * HandleStartupMessage with callbacks bound to the frame. StartContentThread gives a new target to
 * a DatFileThread before starting it.
 */
#include "app/MainFrameContent.h"

#include "app/CMainFrame.h"
#include "content/CMessageDlg.h"
#include "content/DatFileThread.h"
#include "content/MessageReporter.h"
#include "content/StartupMessage.h"
#include "core/SettingsStore.h"
#include "skin/CBottomWnd.h"
#include "skin/CTopWnd.h"

#include <QBuffer>

namespace vantrel {

CMainFrameContent::CMainFrameContent(CMainFrame& frame) : QObject(&frame), m_frame(frame) {}

CMainFrameContent::~CMainFrameContent() = default;

void CMainFrameContent::ShowBanner(int bannerNumber, const QByteArray& gif)
{
    // An in-memory stream at its start; the banner window takes it over.
    auto stream = std::make_unique<QBuffer>();
    stream->setData(gif);
    stream->open(QIODevice::ReadOnly);
    // Without a top bar, the stream is destroyed at the end of this call.
    if (CTopWnd* top = m_frame.TopBar())
        top->ForwardBanner(bannerNumber, std::move(stream));
}

void CMainFrameContent::ShowStartupMessage(int id, const QString& link, const QString& text)
{
    StartupMessageServices services;
    services.readOem = [this] { return m_frame.ReadOemFile(); };
    services.runDialog = [this](const QString& message, const QString& url) {
        CMessageDlg dialog(&m_frame);
        dialog.SetMessage(message, url);
        return dialog.Run();
    };
    // Made on the first message and reused after that, so sendReport below always finds a
    // reporter.
    if (!m_reporter)
        m_reporter = std::make_unique<MessageReporter>();
    services.sendReport = [this](const QString& url) { m_reporter->Post(url); };
    HandleStartupMessage(id, link, text, services);
}

void CMainFrameContent::SetLeftButton(const QString& caption, const QString& link)
{
    if (CBottomWnd* bottom = m_frame.BottomBar())
        bottom->SetLeftButton(caption, link);
}

void CMainFrameContent::SetRightButton(const QString& caption, const QString& link)
{
    if (CBottomWnd* bottom = m_frame.BottomBar())
        bottom->SetRightButton(caption, link);
}

std::unique_ptr<DatFileThread> StartContentThread(CMainFrame& frame, int oemNumber)
{
    // Checked before anything is built, so a switched-off thread costs no allocation.
    if (SettingsStore::Instance().Get(settings::ContentThread) == 0) {
        qInfo("vantrel: news and banners from the Internet are switched off");
        return nullptr;
    }
    auto thread = std::make_unique<DatFileThread>();
    thread->SetOemNumber(oemNumber);
    // The target becomes a child of the frame, so destroying the frame deletes it.
    thread->SetMainWindow(new CMainFrameContent(frame));
    // As for the hop-count thread, a failure is not reported: the monitor
    // goes on without banners.
    if (!thread->Start())
        return nullptr;
    return thread;
}

}  // namespace vantrel
