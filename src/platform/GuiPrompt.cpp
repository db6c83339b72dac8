#include "platform/GuiPrompt.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QThread>

#include <algorithm>
#include <condition_variable>

namespace vantrel {

struct GuiPrompt::Request {
    QString text;
    QString caption;
    PromptButtons buttons = PromptButtons::Ok;
    PromptIcon icon = PromptIcon::None;

    // The answer. A worker waits on `done`; the mutex lives here, not in the
    // service, so a worker released by the service's destructor never touches
    // the freed service.
    std::mutex mutex;
    std::condition_variable done;
    bool answered = false;
    PromptResult result = PromptResult::Cancel;

    // GUI thread only.
    QPointer<QMessageBox> box;
    QPointer<QEventLoop> loop;  // the GUI-thread caller's wait
};

namespace {

PromptResult FromButton(QMessageBox::StandardButton button, PromptButtons buttons)
{
    switch (button) {
    case QMessageBox::Yes: return PromptResult::Yes;
    case QMessageBox::No: return PromptResult::No;
    case QMessageBox::Ok: return PromptResult::Ok;
    case QMessageBox::Cancel: return PromptResult::Cancel;
    default: break;
    }
    return CautiousAnswer(buttons);
}

}  // namespace

GuiPrompt::GuiPrompt(QObject* parent) : QObject(parent) {}

GuiPrompt::~GuiPrompt()
{
    CancelAll();
}

std::shared_ptr<GuiPrompt::Request> GuiPrompt::Enqueue(const QString& text, const QString& caption,
                                                       PromptButtons buttons, PromptIcon icon)
{
    std::lock_guard lock(m_mutex);
    if (m_cancelled)
        return nullptr;
    auto request = std::make_shared<Request>();
    request->text = text;
    request->caption = caption;
    request->buttons = buttons;
    request->icon = icon;
    m_pending.push_back(request);
    return request;
}

PromptResult GuiPrompt::Show(const QString& text, const QString& caption, PromptButtons buttons,
                             PromptIcon icon)
{
    const std::shared_ptr<Request> request = Enqueue(text, caption, buttons, icon);
    if (!request)
        return CautiousAnswer(buttons);

    if (QThread::currentThread() == thread()) {
        QEventLoop loop;
        request->loop = &loop;
        Open(request);
        bool answered = false;
        {
            std::lock_guard lock(request->mutex);
            answered = request->answered;
        }
        if (!answered)
            loop.exec();
        // An application-wide exit ends every loop, this one too: the box
        // goes and the caller gets the cautious answer.
        Answer(*request, CautiousAnswer(buttons));
    } else {
        // The box goes up on the GUI thread after this call; this thread waits
        // on its own, so the GUI thread runs no loop on its behalf.
        QMetaObject::invokeMethod(this, [this, request] { Open(request); }, Qt::QueuedConnection);
        std::unique_lock lock(request->mutex);
        request->done.wait(lock, [&] { return request->answered; });
    }
    std::lock_guard lock(request->mutex);
    return request->result;
}

void GuiPrompt::Open(const std::shared_ptr<Request>& request)
{
    {
        std::lock_guard lock(request->mutex);
        if (request->answered)
            return;
    }
    auto* box = new QMessageBox;
    box->setWindowTitle(request->caption.isEmpty() ? DefaultPromptCaption() : request->caption);
    box->setText(request->text);
    switch (request->icon) {
    case PromptIcon::None: box->setIcon(QMessageBox::NoIcon); break;
    case PromptIcon::Information: box->setIcon(QMessageBox::Information); break;
    case PromptIcon::Warning: box->setIcon(QMessageBox::Warning); break;
    case PromptIcon::Error: box->setIcon(QMessageBox::Critical); break;
    case PromptIcon::Question: box->setIcon(QMessageBox::Question); break;
    }
    switch (request->buttons) {
    case PromptButtons::Ok: box->setStandardButtons(QMessageBox::Ok); break;
    case PromptButtons::YesNo: box->setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case PromptButtons::OkCancel:
        box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    }
    // A message box of a monitor that stays on top must not hide beneath it.
    box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Not modal: the monitor's Exit (menu, close button, tray) must stay
    // reachable while a box waits for an answer. Inside a modal dialog
    // (options, folder browser) a box that is not modal itself would be
    // blocked by that dialog and could not be answered: it goes on top of it.
    box->setWindowModality(QApplication::activeModalWidget() ? Qt::ApplicationModal
                                                             : Qt::NonModal);
    request->box = box;
    const std::weak_ptr<Request> weak = request;
    connect(box, &QMessageBox::finished, this, [this, weak, box] {
        if (const std::shared_ptr<Request> r = weak.lock())
            Answer(*r, FromButton(box->standardButton(box->clickedButton()), r->buttons));
        box->deleteLater();
    });
    box->show();
    box->raise();
    // The answer is typed into it: without a window manager nothing else
    // gives a new top-level window the keyboard focus.
    box->activateWindow();
}

void GuiPrompt::Answer(Request& request, PromptResult result)
{
    {
        std::lock_guard lock(request.mutex);
        if (request.answered)
            return;
        request.answered = true;
        request.result = result;
    }
    request.done.notify_all();
    {
        std::lock_guard lock(m_mutex);
        m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(),
                                       [&](const auto& r) { return r.get() == &request; }),
                        m_pending.end());
    }
    if (request.loop)
        request.loop->quit();
    if (QMessageBox* box = request.box.data()) {
        request.box = nullptr;
        if (box->isVisible())
            box->done(QDialog::Rejected);  // its finished() handler deletes it
        else
            box->deleteLater();
    }
}

void GuiPrompt::CancelAll()
{
    std::vector<std::shared_ptr<Request>> pending;
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        pending = m_pending;
    }
    for (const auto& r : pending)
        Answer(*r, CautiousAnswer(r->buttons));
}

int GuiPrompt::OpenBoxes() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(std::count_if(m_pending.begin(), m_pending.end(),
                                          [](const auto& r) { return r->box && r->box->isVisible(); }));
}

}  // namespace vantrel
