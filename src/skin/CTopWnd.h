#pragma once
// The top bar: the frame around the banner area (162 x 60 at (10, 10)) and the
// three small buttons at its top right: help, hide to the tray, close.
#include "skin/CSkinWnd.h"

#include <QIODevice>
#include <QPointer>
#include <QRect>

#include <memory>

namespace vantrel {

class CTopWnd : public CSkinWnd {
    Q_OBJECT
public:
    static constexpr int kControlId = 113;
    static constexpr int kBannerControlId = 113;
    // The banner area in panel coordinates: 162 x 60 pixels.
    static constexpr QRect kBannerRect{10, 10, 162, 60};

    CTopWnd();

    // The OEM number the banner sends with a click; set before Create().
    void SetOemNumber(int oem) { m_oemNumber = oem; }
    int OemNumber() const { return m_oemNumber; }

    // Hands a banner from the content server (its number and a stream of the
    // GIF bytes, whose ownership passes on) to the banner window. Without a
    // banner window the stream is dropped.
    void ForwardBanner(int bannerNumber, std::unique_ptr<QIODevice> stream);

    // The banner child (null when it could not be made).
    QWidget* BannerWindow() const { return m_banner; }

    void ReloadSkin() override;
    void OnCommand(int commandId) override;

    const QImage& ButtonStrip() const { return m_buttonStrip; }

protected:
    bool OnCreate() override;

private:
    // Creates the banner window in kBannerRect with control id 113, handing it
    // the OEM number. False when it could not be made.
    bool CreateBannerWindow();

    QPointer<QWidget> m_banner;
    int m_oemNumber = 1;
    QImage m_buttonStrip;
    SkinButtonGeometry m_helpGeometry = SkinButtonGeometry::Column(0, 12, 12);
    SkinButtonGeometry m_hideGeometry = SkinButtonGeometry::Column(12, 12, 12);
    SkinButtonGeometry m_closeGeometry = SkinButtonGeometry::Column(24, 12, 12);
    CSkinButton m_helpButton;
    CSkinButton m_hideButton;
    CSkinButton m_closeButton;
};

}  // namespace vantrel
