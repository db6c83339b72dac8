#pragma once
// Dialog units: the pages' templates give positions and sizes in units of the
// dialog font, 4 across to its average character width and 8 down to its
// height (with the templates' 8-point font at 96 dpi, 6 x 13 pixels). They
// are taken from the font the page actually uses, so texts keep fitting
// their controls whatever font the desktop gives.
#include <QCheckBox>
#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QString>
#include <QWidget>

#include <algorithm>

namespace vantrel {

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font)
    {
        const QFontMetrics fm(font);
        // The average width of the 52 letters, rounded, as the platform the
        // templates were made for measured it.
        static const QString kLetters =
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        m_charWidth = std::max(1, (fm.horizontalAdvance(kLetters) / 26 + 1) / 2);
        // A one-line control of the templates (a check box, a radio button)
        // is 10 units tall, and its box must fit them to within a pixel
        // above and below (96 dpi: 20 pixels in 18). Where the font is small
        // beside the style's boxes (144 dpi: Qt draws at a whole factor of 2
        // and lowers the logical dpi to 72, a 10-pixel line beside a
        // 17-pixel box), the unit grows, or the first control of a group
        // would climb over the group's title.
        QCheckBox probe(QStringLiteral("X"));
        probe.setFont(font);
        const int boxHeight = probe.sizeHint().height();
        m_charHeight = std::max({1, fm.height(), (boxHeight - 2) * 8 / 10});
    }

    int Across(int units) const { return (units * m_charWidth + 2) / 4; }
    int Down(int units) const { return (units * m_charHeight + 4) / 8; }
    QRect Rect(int x, int y, int w, int h) const { return {Across(x), Down(y), Across(w), Down(h)}; }
    // Every page of the sheet: 200 x 163 units.
    QSize PageSize() const { return {Across(200), Down(163)}; }

private:
    int m_charWidth = 6;
    int m_charHeight = 13;
};

// Places a control at its template rectangle, grown to the size it needs
// where the font makes its text longer (keeping the rectangle's vertical centre).
inline void PlaceControl(QWidget* control, QRect where)
{
    const QSize need = control->sizeHint();
    const int extraHeight = std::max(0, need.height() - where.height());
    where.setWidth(std::max(where.width(), need.width()));
    where.adjust(0, -extraHeight / 2, 0, extraHeight - extraHeight / 2);
    control->setGeometry(where);
}

}  // namespace vantrel
