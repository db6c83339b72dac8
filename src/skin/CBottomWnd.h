#pragma once
// The bottom bar: two pill-shaped link buttons whose captions and addresses the
// OEM file and the content server can replace at run time.
#include "skin/CSkinWnd.h"

namespace vantrel {

class CBottomWnd : public CSkinWnd {
    Q_OBJECT
public:
    static constexpr int kControlId = 115;

    CBottomWnd();

    // An empty caption or address leaves the old one.
    void SetLeftButton(const QString& caption, const QString& address);
    // Both values are taken as they are, empty or not.
    void SetRightButton(const QString& caption, const QString& address);

    const QString& LeftAddress() const { return m_leftAddress; }
    const QString& RightAddress() const { return m_rightAddress; }
    CSkinButton& LeftButton() { return m_leftButton; }
    CSkinButton& RightButton() { return m_rightButton; }

    void ReloadSkin() override;
    void OnCommand(int commandId) override;

protected:
    bool OnCreate() override;

private:
    void ApplyButtonColors();

    CSkinButton m_leftButton;
    CSkinButton m_rightButton;
    QString m_leftAddress;
    QString m_rightAddress;
    QImage m_buttonStrip;
    SkinButtonGeometry m_leftGeometry = SkinButtonGeometry::Column(0, 73, 17);
    SkinButtonGeometry m_rightGeometry = SkinButtonGeometry::Column(73, 73, 17);
};

}  // namespace vantrel
