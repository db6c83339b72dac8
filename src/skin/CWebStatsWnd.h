#pragma once
// The website panel: the host name, address and hop distance of the website
// the computer talks to now, and the user's own address. While no website is
// current the website figures are drawn in the skin's dim colour.
#include "monitor/IpAddress.h"
#include "skin/CSkinWnd.h"

#include <QRect>

#include <cstdint>
#include <functional>
#include <optional>

namespace vantrel {

class CWebStatsWnd : public CSkinWnd {
    Q_OBJECT
public:
    static constexpr int kControlId = 115;
    static constexpr QRect kNameRect{47, 25, 122, 12};
    static constexpr QRect kAddressRect{77, 44, 92, 12};
    static constexpr QRect kHopsRect{77, 63, 92, 12};
    static constexpr QRect kUserRect{58, 83, 111, 12};

    // Asks the hop-count worker for the distance of an address (posts; the
    // answer comes back through SetHopCount).
    using HopCountPoster = std::function<void(std::uint32_t address)>;
    using AddressHopCountPoster = std::function<void(const IpAddr& address)>;

    CWebStatsWnd();

    void SetUserIP(const QString& text);
    void SetWebsiteName(const QString& name);
    // A website is current: clears the dim flag, shows the address text and,
    // for a new non-zero address, asks `postHopRequest` (when given) for its
    // hop count.
    void SetWebsiteIP(std::uint32_t address, const QString& text,
                      const HopCountPoster& postHopRequest = {});
    // The same for an address of either family.
    void SetWebsite(const IpAddr& address, const QString& text, const AddressHopCountPoster& postHopRequest = {});
    // The round-trip time of the website's connection as the kernel measures
    // it (microseconds); nothing when unknown. Shown in the address tooltip.
    void SetWebsiteRtt(std::optional<quint32> rtt);
    // No website is current: the figures turn dim until the next SetWebsiteIP.
    void DimWebsite();
    // The answer of the hop-count worker: shown when it is for the current
    // address, else the count is reset to unknown.
    void SetHopCount(std::uint32_t address, int hops);
    void SetHopCount(const IpAddr& address, int hops);

    const QString& UserAddressText() const { return m_userAddress; }
    const QString& WebsiteName() const { return m_websiteName; }
    const QString& WebsiteAddressText() const { return m_websiteAddressText; }
    // The IPv4 website (0 for none or an IPv6 one): what the trace route
    // command works with.
    std::uint32_t WebsiteAddress() const { return m_website.V4Value(); }
    IpAddr WebsiteIp() const { return m_website; }
    // The text a field shows in `width` pixels with `metrics`: whole when it
    // fits, else cut in the middle with an ellipsis, so both ends of an
    // address stay readable.
    static QString FitAddress(const QFontMetrics& metrics, const QString& text, int width);
    // The tooltip at a panel position: the whole address (and the round-trip
    // time) over the address field, the whole user address over its field.
    QString ToolTipAt(const QPoint& position) const;
    int HopCount() const { return m_hopCount; }
    bool IsDim() const { return m_dim; }
    QString HopText() const;

    void ReloadSkin() override;
    void OnCommand(int commandId) override;

protected:
    bool event(QEvent* event) override;
    bool OnCreate() override;
    void PaintContents(QPainter& painter) override;

private:
    void LoadColors();

    CSkinButton m_urlButton;
    CSkinButton m_hopsButton;
    QImage m_buttonStrip;
    SkinButtonGeometry m_urlGeometry = SkinButtonGeometry::Column(0, 28, 16);
    SkinButtonGeometry m_hopsGeometry = SkinButtonGeometry::Column(28, 60, 16);
    bool m_dim = true;
    ColorRef m_textColor;
    ColorRef m_dimColor;
    QString m_websiteName;
    QString m_websiteAddressText;
    QString m_userAddress;
    int m_hopCount = 0;
    IpAddr m_website;
    std::optional<quint32> m_rtt;  // microseconds
};

}  // namespace vantrel
