#pragma once
// The HTTP client: POST of form bodies and GET into streams, over the
// blocking TCP connection of TCPConnection.h, with redirects, keep-alive,
// error replies and an in-memory cookie store.
#include "http/CookieManager.h"
#include "http/HeaderList.h"
#include "http/MultiPartFormDataStream.h"
#include "http/NetExceptions.h"
#include "http/Stream.h"
#include "http/TCPConnection.h"
#include "http/URI.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quillory {

enum THTTPProtocolVersion { pv1_0, pv1_1 };
enum THTTPMethod { hmHead, hmGet, hmPost, hmOptions, hmTrace, hmPut, hmDelete, hmConnect };

// HTTPOptions flags (a bit set).
enum THTTPOption : unsigned {
    hoInProcessAuth = 1u << 0,
    hoKeepOrigProtocol = 1u << 1,
    hoForceEncodeParams = 1u << 2,
};

// Called before a redirect is followed: may change the destination, whether
// it is handled and the method. A change of numRedirect has no effect.
using THTTPOnRedirectEvent =
    std::function<void(std::string& dest, int& numRedirect, bool& handled, THTTPMethod& method)>;

// Basic credentials attached to a request after a Basic challenge.
class TBasicAuthentication {
public:
    std::string Username;
    std::string Password;
    // "Basic " and the Base64 form of "user:password".
    std::string Authentication() const;
};

std::string EncodeBase64(const std::string& bytes);

// Values shared by request and reply.
struct TEntityHeaderInfo {
    std::string ContentType;
    std::int64_t ContentLength = -1;
    bool HasContentLength = false;
    std::int64_t ContentRangeStart = 0;
    std::int64_t ContentRangeEnd = 0;
    std::string ContentVersion;
    std::string ContentEncoding;
    std::string ContentLanguage;
    std::string CacheControl;
    std::string Connection;
    std::string Pragma;
    double Date = 0;
    double Expires = 0;
    double LastModified = 0;
    THeaderList RawHeaders;
};

struct THTTPRequest : TEntityHeaderInfo {
    THTTPRequest();
    std::string Accept = "text/html, */*";
    std::string UserAgent = "Mozilla/3.0 (compatible; Quillory)";
    bool BasicAuthentication = false;
    std::string Username;
    std::string Password;
    std::string ProxyConnection;
    std::string Host;
    std::string AcceptCharSet;
    std::string AcceptEncoding;
    std::string AcceptLanguage;
    std::string From;
    std::string Referer;
    THeaderList CustomHeaders;

    std::string URL; // the request target of the current hop
    THTTPMethod Method = hmGet;
    TStream* Source = nullptr; // not owned
    std::unique_ptr<TBasicAuthentication> Authentication;
};

struct THTTPResponse : TEntityHeaderInfo {
    std::string StatusLine;
    int StatusCode = -1;
    int ResponseVersion = 1; // 0 for "1.0", 1 for "1.1"
    std::string Location;
    std::string ProxyConnection;
    std::string Server;
    std::string TransferEncoding;
    std::vector<std::string> WWWAuthenticate;
    std::vector<std::string> ProxyAuthenticate;
    TStream* ContentStream = nullptr; // not owned
};

struct TProxyConnectionInfo {
    std::string ProxyServer;
    int ProxyPort = 0;
    bool BasicAuthentication = false;
    std::unique_ptr<TBasicAuthentication> Authentication;
};

class THTTPClient : public TTCPClient {
public:
    THTTPClient();
    ~THTTPClient() override;

    // POSTs `form` to `url` and returns the reply body (bytes as received).
    // The request's content type becomes the form's. Failures throw.
    std::string PostForm(const std::string& url, TMultiPartFormDataStream& form);
    // POSTs `source` (always on a fresh connection, as HTTP/1.0 unless
    // hoKeepOrigProtocol is set) and writes the reply body into `target`.
    void PostStream(const std::string& url, TStream& source, TStream& target);
    // GETs `url` into `target` (reusing an open keep-alive connection).
    void GetToStream(const std::string& url, TStream& target);
    // GETs `url` and returns the body.
    std::string Get(const std::string& url);

    // The status line of the most recent reply read.
    const std::string& LastStatusLine() const { return FResponse.StatusLine; }
    int ResponseCode() const { return FResponse.StatusCode; }

    THTTPRequest& Request() { return FRequest; }
    THTTPResponse& Response() { return FResponse; }
    const TURI& URL() const { return FURI; }
    TProxyConnectionInfo& ProxyParams() { return FProxyParams; }

    // The cookie store: created on the first reply when AllowCookies is set
    // and none was attached. An attached store is not owned.
    TCookieManager* CookieManager() const { return FCookieManager; }
    void SetCookieManager(TCookieManager* manager);

    // True while an exchange is in progress on this client.
    bool Busy() const { return FBusy; }

    THTTPProtocolVersion ProtocolVersion = pv1_1;
    unsigned HTTPOptions = hoForceEncodeParams;
    bool HandleRedirects = false;
    int RedirectMaximum = 15;
    int AuthRetries = 3;
    bool AllowCookies = true;
    THTTPOnRedirectEvent OnRedirect;

    // Whether the connection may stay open after the current reply.
    bool KeepConnection();

private:
    enum class TOutcome { Follow, Done, Undefined, AuthRetry };

    void PerformExchange(THTTPMethod method, const std::string& url, TStream* source,
                         TStream* target);
    void PrepareRequest();
    void ConnectAndSend();
    void BuildAndSendHead();
    void ReadReplyHead();
    void ProcessHeaders();
    void HandleCookies();
    TOutcome ProcessReply();
    bool AskRedirect(std::string& location, THTTPMethod& method);
    void ReadBody(TStream* target);
    void ReadChunked(TStream& target);
    void DiscardBody(int timeoutMs);
    void CheckNotBusy() const;
    void PollForClose();
    [[noreturn]] void RaiseProtocolError();
    bool DoAuthorization(bool proxy);
    // Takes the user name and password of a hop's URL (percent-decoded) and
    // binds them to that hop's host and port.
    void TakeCredentials(const TURI& parsed, bool startOfExchange);
    // Whether the bound credentials go with a request to the current target.
    bool CredentialsApply() const;

    // Credentials from a site address ("https://user:secret@host/dir"): sent
    // as Basic authentication to that host and port only.
    struct TSiteCredentials {
        std::string Username, Password;
        std::string Protocol, Host, Port;
        bool Set() const { return !Username.empty(); }
    };
    TSiteCredentials FCredentials;

    THTTPRequest FRequest;
    THTTPResponse FResponse;
    TURI FURI;
    TProxyConnectionInfo FProxyParams;
    TCookieManager* FCookieManager = nullptr;
    std::unique_ptr<TCookieManager> FOwnedCookieManager;
    int FRedirectCount = 0;
    int FAuthRetries = 0;
    int FAuthProxyRetries = 0;
    bool FBusy = false;
    std::string FOriginalURL;
};

} // namespace quillory
