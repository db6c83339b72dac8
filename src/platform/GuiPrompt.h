#pragma once
// The prompt service of the running monitor: QMessageBox on the GUI thread.
// Called from a worker, the call is carried to the GUI thread and the worker
// waits for the answer there.
#include "platform/Prompt.h"

#include <QObject>

namespace vantrel {

class GuiPrompt final : public QObject, public IPromptService {
    Q_OBJECT
public:
    // Lives in the GUI thread; create it there.
    explicit GuiPrompt(QObject* parent = nullptr);

    PromptResult Show(const QString& text, const QString& caption, PromptButtons buttons,
                      PromptIcon icon) override;

private:
    PromptResult ShowHere(const QString& text, const QString& caption, PromptButtons buttons,
                          PromptIcon icon);
};

}  // namespace vantrel
