#include "options/COptAboutPage.h"

#include "core/Pictures.h"
#include "core/Strings.h"
#include "options/DialogUnits.h"
#include "skin/SkinModel.h"

#include <QLabel>
#include <QPainter>

namespace vantrel {

COptAboutPage::COptAboutPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QString::number(kTemplateId));
    setWindowTitle(Title());

    m_picture = QPixmap::fromImage(ReadPicture(skin::BuiltinBitmapPath(kPictureId), "bmp"));
    // The page takes the picture's size (313 x 263); without the picture the
    // page keeps the size of the others.
    const DialogUnits du(font());
    const QSize size = m_picture.isNull() ? du.PageSize() : m_picture.size();
    setFixedSize(size);

    m_version = new QLabel(VersionText(), this);
    m_version->setObjectName(QString::number(kVersionId));
    m_version->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Centred across the page, 132 units down on the 163 units of a page.
    m_version->setGeometry(0, size.height() * 132 / 163, size.width(), du.Down(18));
    // White text on no background of its own: the text lies on the picture.
    QPalette palette = m_version->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    m_version->setPalette(palette);
    m_version->setAutoFillBackground(false);

    m_licence = new QLabel(LicenceText(), this);
    m_licence->setObjectName(QLatin1String(kLicenceName));
    m_licence->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_licence->setGeometry(0, m_version->y() + m_version->sizeHint().height(), size.width(),
                           m_licence->sizeHint().height());
    m_licence->setPalette(palette);
    m_licence->setAutoFillBackground(false);
}

QString COptAboutPage::LicenceText()
{
    return QStringLiteral("Free software under the GNU GPL, version 3 or later");
}

QString COptAboutPage::Title()
{
    return QStringLiteral("About");
}

QString COptAboutPage::VersionText()
{
    const QString format = strings::Load(strings::IDS_VERSION).section(QLatin1Char('\n'), 0, 0);
    return QString(format).replace(QStringLiteral("%s"), QStringLiteral(VANTREL_VERSION));
}

void COptAboutPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_picture.isNull()) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawPixmap(rect(), m_picture);
}

}  // namespace vantrel
