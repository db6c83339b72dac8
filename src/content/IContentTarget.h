#pragma once
// What the content thread hands to the user interface. Every call comes on the
// thread of TargetObject() while the content thread waits for it to return, so
// texts passed by reference stay valid for the call and the receiver copies
// what it keeps. Calls stop once TargetObject() is destroyed.
#include <QByteArray>
#include <QString>

class QObject;

namespace vantrel {

class IContentTarget {
public:
    virtual ~IContentTarget() = default;
    virtual QObject* TargetObject() = 0;

    // A banner: its number and its bytes (empty when the server answered
    // other than 200); the receiver passes them to the banner window.
    virtual void ShowBanner(int bannerNumber, const QByteArray& gif) = 0;
    // A start-up message (id never 0); returns when it has been dealt with.
    virtual void ShowStartupMessage(int id, const QString& link, const QString& text) = 0;
    // The bottom bar's link buttons.
    virtual void SetLeftButton(const QString& caption, const QString& link) = 0;
    virtual void SetRightButton(const QString& caption, const QString& link) = 0;
};

}  // namespace vantrel
