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
#include <optional>
#include <string>

namespace quillory {

enum THTTPProtocolVersion { pv1_0, pv1_1 };

// Limits on what a server may send. Beyond each the exchange ends with an
// EReplyLimitExceeded (or EExchangeTimeout) and the connection is closed.
inline constexpr int kMaxReplyLineLength = 64 * 1024; // or MaxLineLength when smaller
inline constexpr std::size_t kMaxReplyHeadLines = 200;
inline constexpr std::size_t kMaxReplyHeadSize = 256 * 1024;
inline constexpr int kMaxInterimReplies = 10; // "100 Continue" replies per exchange
inline constexpr std::int64_t kDefaultMaxBodySize = 256LL * 1024 * 1024;
// Error and redirect bodies are only read to be shown or dropped.
inline constexpr std::int64_t kMaxErrorBodySize = 1024 * 1024;
inline constexpr int kDefaultExchangeTimeout = 5 * 60 * 1000; // ms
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

// Whether credentials given with the address `site` go with a request to
// `target` (both resolved: protocol, host and port set): the same host and
// port, never from "https" down to "http"; a plain site's move to "https" on
// the standard ports (80 to 443) keeps them.
bool CredentialsGoTo(const TURI& site, const TURI& target);

// The target a request URL leads to from the current target `current`
// (`parsed` is the URL split by TURI): an address without a host continues
// from the current one's host and port, one without a scheme keeps the
// current scheme ("http" when there is none yet). Throws EUnknownProtocol
// for a scheme without a default port when no port is given.
TURI ResolveTarget(const TURI& current, const TURI& parsed);

// Why a redirect from `from` to `to` (both resolved) is not followed, or
// nothing when it may be: never from "https" down to "http", never to a
// scheme other than "http" and "https", and a request with a body (a form)
// never to another origin (scheme, host or port).
std::optional<std::string> RedirectRefusal(const TURI& from, const TURI& to, bool withBody);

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
    // The largest reply body taken (a stated Content-Length above it is
    // refused before reading); -1 means no limit.
    std::int64_t MaxBodySize = kDefaultMaxBodySize;
    // Milliseconds from the first byte of an exchange's request to the last
    // byte of its reply (redirects included); 0 means no limit. Each single
    // wait still has ReadTimeout.
    int ExchangeTimeout = kDefaultExchangeTimeout;

    // Whether the connection may stay open after the current reply.
    bool KeepConnection();

private:
    enum class TOutcome { Follow, Done, Undefined, AuthRetry };

    void PerformExchange(THTTPMethod method, const std::string& url, TStream* source,
                         TStream* target);
    void PrepareRequest();
    void ConnectAndSend();
    // ConnectAndSend and ReadReplyHead, sent again on a new connection when
    // a reused one turns out to be closed.
    void SendAndReadHead();
    void BuildAndSendHead();
    void ReadReplyHead();
    void ProcessHeaders();
    void HandleCookies();
    TOutcome ProcessReply();
    bool AskRedirect(std::string& location, THTTPMethod& method);
    // Throws ERedirectRefused when the redirect to `location` must not be
    // followed (see RedirectRefusal).
    void CheckRedirect(const std::string& location, THTTPMethod method) const;
    void ReadBody(TStream* target, std::int64_t limit);
    void ReadChunked(TStream& target, std::int64_t limit);
    // One line of a reply head (or chunk framing), counted against the head limits.
    // `counted` false: held to the line length only (chunk framing).
    std::string ReadHeadLine(bool counted = true);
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
    bool FReusedConnection = false;
    bool FDeadlineStarted = false;
    int FInterimReplies = 0;
    std::size_t FHeadLines = 0;
    std::size_t FHeadBytes = 0;
    std::string FOriginalURL;
};

} // namespace quillory
