#pragma once
// Test servers for end-to-end runs: a private MariaDB (own data folder,
// loopback port, own socket) and the coupon server script under `php -S` on
// loopback. Everything is started by the tests, bounded in time and stopped
// at the end; no system service is touched.
//
// QUILLORY_E2E_FRONT chooses what stands before the script: nothing (php -S
// alone), "https" (a TLS front, socat, with a certificate from a CA made for
// the run; SSL_CERT_FILE points at that CA), or "nginx" (nginx with PHP-FPM,
// as sellers deploy it). Each runs privately under the build tree.
#include "coupons/CouponRecord.h"
#include "coupons/CouponService.h"

#include <chrono>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quillory::e2e {

using namespace std::chrono_literals;

// The source tree and the folder where test servers keep their data.
std::string SourceDir();
std::string DataDir();
// A fresh, empty folder below DataDir() for this process.
std::string MakeScratchDir(const std::string& name);

// A child process in a process group of its own, so that stopping it also
// stops the workers it started.
class TProcess {
public:
    TProcess() = default;
    ~TProcess() { Stop(); }
    TProcess(const TProcess&) = delete;
    TProcess& operator=(const TProcess&) = delete;

    // Output goes to `logPath`; standard input comes from `inputPath` (or
    // /dev/null). `extraEnv` entries are "NAME=value".
    void Start(const std::vector<std::string>& argv, const std::string& logPath,
               const std::vector<std::string>& extraEnv = {}, const std::string& inputPath = {});
    // Waits for the exit; returns the exit status, or throws after `limit`
    // (the process is then stopped).
    int Wait(std::chrono::milliseconds limit);
    // SIGTERM to the group, SIGKILL after `grace`. Harmless when not running.
    void Stop(std::chrono::milliseconds grace = 5000ms);
    bool Running();

private:
    pid_t FPid = -1;
};

// Runs a program to its end; returns its exit status. Throws when it cannot
// be started or does not end within `limit`.
int RunProgram(const std::vector<std::string>& argv, const std::string& logPath,
               std::chrono::milliseconds limit, const std::string& inputPath = {});

// A loopback port that was free a moment ago.
int FreeLoopbackPort();
// True once something accepts connections on 127.0.0.1:port.
bool WaitForPort(int port, std::chrono::milliseconds limit);

// A raw HTTP/1.0 exchange as a browser would make it.
struct THttpReply {
    int Status = 0;
    std::string Head;
    std::string Body;
    std::string Header(const std::string& name) const;
};
// `sourceAddress` (a loopback address such as "127.0.0.2") sets where the
// request comes from; `extraHeaders` are whole lines ended by CR LF. The port
// of a TLS front is spoken to over TLS.
THttpReply HttpPost(int port, const std::string& path, const std::string& contentType,
                    const std::string& body, std::chrono::milliseconds limit = 10000ms,
                    const std::string& sourceAddress = {}, const std::string& extraHeaders = {},
                    const std::string& protocol = "HTTP/1.0");
// application/x-www-form-urlencoded, as browsers encode form fields.
std::string UrlEncode(const std::string& text);
// Every byte but ASCII letters and digits as "%XX", for the user part of an
// address.
std::string PercentEncode(const std::string& text);
// "Basic " and the base64 of "user:password".
std::string BasicAuthorization(const std::string& user, const std::string& password);

// What stands before the script in this run (QUILLORY_E2E_FRONT).
enum class TFront { Direct, Https, Nginx };
TFront E2EFront();

// A value as a PHP double-quoted string literal, backslash, quote and "$"
// escaped, as the settings script writes them.
std::string PhpString(const std::string& value);

class TMariaDbServer {
public:
    ~TMariaDbServer() { Stop(); }
    // Creates a data folder in `dir`, starts mariadbd on a free loopback port
    // and creates the database and its user.
    void Start(const std::string& dir);
    void Stop();
    // Runs SQL as the administrator; `database` may be empty.
    void Sql(const std::string& sql, const std::string& database = {});
    // Feeds a file of SQL to the database.
    void SqlFile(const std::string& path);
    // Runs a query as the administrator and returns its output, tab-separated.
    std::string Query(const std::string& sql, const std::string& database);

    int Port = 0;
    std::string Database = "quillory_coupons";
    std::string User = "quillory";
    // Characters that need escaping in coupsettings.php.
    std::string Password = "pa\"ss$wo\\rd";

private:
    std::string FDir;
    std::string FSocket;
    TProcess FProcess;
};

struct TServerSettings {
    std::string Hostname;
    std::string Database;
    std::string Username;
    std::string Password;
    std::string InvalidPage = "http://shop.example/invalid.html";
    std::string Dsn; // written only when not empty
    // The seller's credentials: the script gets $adminuser and a bcrypt hash
    // of the password, and the site address carries both. No user: neither
    // line is written.
    std::string AdminUser = "seller";
    std::string AdminPassword = "e2e p@ss:w/%rd";
    bool AllowOpenAdmin = false; // writes $allowopenadmin = true;
    // When not empty, the whole coupsettings.php instead of the text above.
    std::string Script;
    // The nginx front only, and only when the tests run as root: the system
    // user PHP-FPM's workers run as (and its group), as on a real server.
    // Empty: the user running the tests.
    std::string FpmUser;
};

// The coupon server script with its settings under `php -S`.
class TPhpCouponServer {
public:
    ~TPhpCouponServer() { Stop(); }
    // Copies the server script into `dir`/www, writes coupsettings.php there
    // and starts PHP's built-in server with `workers` worker processes (or
    // PHP-FPM with as many children), and the front of this run.
    void Start(const std::string& dir, const TServerSettings& settings, int workers = 4);
    void Stop();
    // The site address the client is given, with the credentials when there
    // are any: "http://seller:e2e%20p%40ss...@127.0.0.1:PORT",
    // "https://...@127.0.0.1:PORT" through the TLS front.
    std::string SiteURL() const;
    // The same without the user part.
    std::string PlainSiteURL() const;
    std::string DocRoot() const { return FDocRoot; }
    const TServerSettings& Settings() const { return FSettings; }
    // Where plain HTTP requests as a browser makes them go (HttpPost): php -S,
    // or nginx in the nginx run.
    int Port = 0;

private:
    void StartPhpBuiltIn(const std::string& dir, int workers, int port);
    void StartNginx(const std::string& dir, int workers);
    void StartTlsFront(const std::string& dir);

    std::string FDocRoot;
    TServerSettings FSettings;
    std::string FScheme = "http";
    std::string FHost = "127.0.0.1";
    int FSitePort = 0;
    TProcess FProcess; // php -S or php-fpm
    TProcess FFront;   // socat or nginx
};

// Every coupon the service lists, decoded; a failed request fails the
// calling test (and gives an empty list).
std::vector<TCoupon> ListCoupons(TCouponService& service);

// A server on a fresh SQLite file in `dir` holding `count` coupons shaped like
// a real shop's (names with commas, two-line comments, order pages with
// query strings), written straight into its tables: adding them one request
// at a time would take minutes. Throws when the server cannot be filled.
std::unique_ptr<TPhpCouponServer> StartFilledCouponServer(const std::string& dir, int count,
                                                          int workers = 2);

// The settings script text: seven lines ended by CR LF, values escaped, and
// the $dsn, $adminuser, $adminhash and $allowopenadmin lines as set.
std::string SettingsScript(const TServerSettings& settings);
// A bcrypt hash of `password` made by PHP (cost 5: quick, and the cost does
// not change what is checked).
std::string PhpPasswordHash(const std::string& password);

} // namespace quillory::e2e
