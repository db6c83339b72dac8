#pragma once
// The prompt service of the running monitor: a QMessageBox on the GUI thread.
//
// The boxes are not modal (except on top of a modal dialog, which would
// otherwise block them): the monitor stays usable while one is up, so its
// menu, close button and tray icon can always end the program. A caller on
// the GUI thread waits in a local event loop; a worker thread's call puts the
// box up through a queued call and the worker waits on its own thread, so no
// box ever runs a nested event loop on behalf of a worker (a close then never
// has to unwind through one). CancelAll() answers every open box with the
// cautious answer and releases every waiting caller; from then on each call
// is answered that way at once.
#include "platform/Prompt.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <mutex>
#include <vector>

class QMessageBox;

namespace vantrel {

class GuiPrompt final : public QObject, public IPromptService {
    Q_OBJECT
public:
    // Lives in the GUI thread; create it there.
    explicit GuiPrompt(QObject* parent = nullptr);
    ~GuiPrompt() override;

    PromptResult Show(const QString& text, const QString& caption, PromptButtons buttons,
                      PromptIcon icon) override;
    void CancelAll() override;

    // The boxes up now (GUI thread only).
    int OpenBoxes() const;

private:
    struct Request;

    std::shared_ptr<Request> Enqueue(const QString& text, const QString& caption,
                                     PromptButtons buttons, PromptIcon icon);
    void Open(const std::shared_ptr<Request>& request);
    void Answer(Request& request, PromptResult result);

    mutable std::mutex m_mutex;
    bool m_cancelled = false;                         // guarded by m_mutex
    std::vector<std::shared_ptr<Request>> m_pending;  // asked, not yet answered; m_mutex
};

}  // namespace vantrel
