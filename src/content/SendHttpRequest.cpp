#include "content/SendHttpRequest.h"

#include "content/HttpHelperClient.h"

namespace vantrel {

bool SendHttpRequest(const QString& url, const std::optional<QByteArray>& formData,
                     CInternetSession& session, std::unique_ptr<CHttpFile>* outFile,
                     std::unique_ptr<CHttpConnection>* outConnection)
{
    // The helper splits and canonicalises the URL and refuses anything but
    // http before a single handle or socket is opened.
    detail::helper::Request request;
    request.url = url.toUtf8();
    request.body = formData;
    request.agent = session.Agent().toUtf8();
    request.access = session.Access();
    request.proxyName = session.ProxyName().toUtf8();
    const detail::SessionState& state = *session.State();
    request.connectMs = state.connectTimeout.count();
    request.idleMs = state.idleTimeout.count();
    request.deadlineMs = state.requestDeadline.count();
    request.logFailures = detail::HttpFailuresLogged();

    auto transfer = std::make_shared<detail::HttpHelperClient>(session.State());
    if (!transfer->Start(request))
        return false;  // the helper is ended and reaped with the transfer

    if (outFile)
        *outFile = std::make_unique<CHttpFile>(transfer);
    if (outConnection)
        *outConnection = std::make_unique<CHttpConnection>(QString::fromUtf8(transfer->Host()),
                                                           transfer->Port(), transfer);
    return true;
}

}  // namespace vantrel
