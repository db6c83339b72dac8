#pragma once
// The "About" page (template 160): the About picture (built-in bitmap 149)
// stretched over the whole page, with the version text in white over it.
#include <QPixmap>
#include <QString>
#include <QWidget>

class QLabel;

namespace vantrel {

class COptAboutPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 160;
    static constexpr int kPictureId = 149;
    static constexpr int kVersionId = 1036;
    // The licence line under the version (a control the template never had).
    static constexpr const char* kLicenceName = "licence";

    explicit COptAboutPage(QWidget* parent = nullptr);

    static QString Title();
    // "Vantrel Version 2.51": the first line of string 179 with the version.
    static QString VersionText();
    // One line with the licence: GPL-3.0-or-later (LICENSE in the sources).
    static QString LicenceText();

    const QPixmap& Picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_picture;
    QLabel* m_version = nullptr;
    QLabel* m_licence = nullptr;
};

}  // namespace vantrel
