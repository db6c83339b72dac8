#pragma once
// The program's only top-level window: a frameless column of the five panels.
#include <QWidget>

namespace vantrel {

class CMainFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 184;
    static constexpr int kHeight = 425;  // 71 + 66 + 158 + 97 + 33: the five panels

    explicit CMainFrame(QWidget* parent = nullptr);

    // Creates, places and shows the window. False when it cannot be made.
    bool Create();

public Q_SLOTS:
    // A second start of the program: show, restore and raise the window, also
    // when it was hidden.
    void ActivateFromSecondStart();
};

}  // namespace vantrel
