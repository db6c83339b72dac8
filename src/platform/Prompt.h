#pragma once
// The one prompt service: message boxes that any thread may show. The call is
// carried to the GUI thread and waits there for the user's answer. Tests put a
// recording fake in its place with SetPromptService().
#include <QString>

namespace vantrel {

enum class PromptButtons { Ok, YesNo, OkCancel };
enum class PromptIcon { None, Information, Warning, Error, Question };
enum class PromptResult { Ok, Cancel, Yes, No };

class IPromptService {
public:
    virtual ~IPromptService() = default;
    // caption empty: DefaultPromptCaption().
    virtual PromptResult Show(const QString& text, const QString& caption, PromptButtons buttons,
                              PromptIcon icon) = 0;
    // The program is closing: every prompt still waiting for the user gets
    // the cautious answer now, and later ones get it at once.
    virtual void CancelAll() {}
};

// The answer given without asking: Ok, Cancel or No.
PromptResult CautiousAnswer(PromptButtons buttons);

// The service in force. Before a GUI installs its own (and in vantrelctl) the
// text goes to standard error and the answer is the cautious one: Ok, or No.
IPromptService& Prompt();

// Replaces the service; nullptr restores the console one. Not owned.
void SetPromptService(IPromptService* service);

// True while a service other than the console one is installed (a window
// shows the box; the console one only writes to standard error).
bool HasPromptService();

// The caption of a box whose caller gave none: the program's title, handed
// down once at start by the program (this floor knows no texts of its own).
// Empty until set: the console service then prints the text alone.
void SetDefaultPromptCaption(const QString& caption);
QString DefaultPromptCaption();

// Shorthand for Prompt().Show().
PromptResult MessageBox(const QString& text, const QString& caption = {},
                        PromptButtons buttons = PromptButtons::Ok,
                        PromptIcon icon = PromptIcon::None);

}  // namespace vantrel
