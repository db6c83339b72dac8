#pragma once
// Reads a Trace Route dialog that a command opens modally: a timer, running
// inside the dialog's own modal loop, waits until the trace has finished (or
// `bound` has passed, when a hung trace is cancelled), takes the number of
// rows and the status line, and closes the dialog.
#include "tools/traceroute/CTraceRouteDlg.h"

#include <QApplication>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>

class TraceDialogWatch {
public:
    explicit TraceDialogWatch(std::chrono::seconds bound)
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        QObject::connect(&m_timer, &QTimer::timeout, [this, deadline] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<vantrel::CTraceRouteDlg*>(w);
                if (!dialog || !dialog->isVisible())
                    continue;
                if (dialog->IsRunning() && std::chrono::steady_clock::now() < deadline)
                    return;
                auto* list = dialog->findChild<QTreeWidget*>(QStringLiteral("1041"));
                rows = list ? list->topLevelItemCount() : -2;
                status = dialog->StatusText();
                dialog->reject();  // ends the modal loop, or cancels a hung one first
                dialog->reject();
            }
        });
        m_timer.start(10);
    }
    void Stop() { m_timer.stop(); }

    // -1 while no finished dialog has been read.
    int rows = -1;
    QString status;

private:
    QTimer m_timer;
};
