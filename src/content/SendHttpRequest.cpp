#include "content/SendHttpRequest.h"

#include "content/HttpTransfer.h"

#include <curl/curl.h>

namespace vantrel {

namespace {

// A CURLU and the strings it hands out, freed with their owners.
struct UrlHandle {
    CURLU* h = curl_url();
    ~UrlHandle() { curl_url_cleanup(h); }
    QByteArray Part(CURLUPart part, unsigned flags = 0) const
    {
        char* text = nullptr;
        if (!h || curl_url_get(h, part, &text, flags) != CURLUE_OK)
            return {};
        QByteArray value(text);
        curl_free(text);
        return value;
    }
};

}  // namespace

bool SendHttpRequest(const QString& url, const std::optional<QByteArray>& formData,
                     CInternetSession& session, std::unique_ptr<CHttpFile>* outFile,
                     std::unique_ptr<CHttpConnection>* outConnection)
{
    // Split and canonicalise the URL; anything but http stops here, before a
    // single handle or socket is opened.
    detail::EnsureCurlInitialised();
    UrlHandle parsed;
    if (!parsed.h || curl_url_set(parsed.h, CURLUPART_URL, url.toUtf8().constData(), 0) != CURLUE_OK)
        return false;
    if (parsed.Part(CURLUPART_SCHEME) != "http")
        return false;
    const QByteArray host = parsed.Part(CURLUPART_HOST);
    const QByteArray port = parsed.Part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    const QByteArray canonical = parsed.Part(CURLUPART_URL);
    if (host.isEmpty() || canonical.isEmpty())
        return false;

    detail::HttpTransfer::Request request;
    request.url = canonical;
    request.body = formData;
    request.agent = session.Agent().toUtf8();
    request.access = session.Access();
    request.proxyName = session.ProxyName().toUtf8();

    auto transfer = std::make_shared<detail::HttpTransfer>(session.State());
    if (!transfer->Start(request))
        return false;  // the transfer closes whatever it opened

    if (outFile)
        *outFile = std::make_unique<CHttpFile>(transfer);
    if (outConnection)
        *outConnection = std::make_unique<CHttpConnection>(QString::fromUtf8(host), port.toInt(),
                                                           transfer);
    return true;
}

}  // namespace vantrel
