#pragma once
// The server settings script coupsettings.php that the settings dialog writes
// for the seller to upload beside couponsactions.php.
#include <stdexcept>
#include <string>

namespace quillory {

struct TServerSettings {
    std::string HostName;
    std::string Database;
    std::string UserName;
    std::string Password;
    std::string InvalidPage;
    // The seller's admin user name and a bcrypt hash of the password; both
    // lines are written only when the user name is not empty.
    std::string AdminUser;
    std::string AdminHash;
    // The key that signs the passes to discounted order pages; its line is
    // written only when it is not empty (order pages protected).
    std::string OrderSecret;
    // A PDO data source name that overrides host and database (an SQLite
    // file: "sqlite:/var/lib/quillory/coupons.sqlite"); its line is written
    // only when it is not empty.
    std::string Dsn;
};

// bcrypt work factor of the admin hash: 2^10 rounds, about 50 ms on the web
// server per request, the figure PHP itself uses by default.
inline constexpr unsigned long kAdminHashCost = 10;
// bcrypt reads at most this many bytes of a password.
inline constexpr std::size_t kAdminPasswordMaxBytes = 72;

// Credentials in a site address that cannot be used, with a message that
// says why.
class EAdminCredentials : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Escapes a value for a PHP double-quoted string: backslash, double quote and
// '$' get a backslash, so PHP reads every value back exactly and no value can
// end the string or interpolate a variable.
std::string EscapePhpDoubleQuoted(const std::string& value);

// The user name and password carried in `site` ("https://ann:s%40cret@host/dir"
// gives "ann" and "s@cret"), percent-encoded characters decoded. False when
// the address holds no user name and password. Throws EAdminCredentials for
// credentials Basic authentication or bcrypt cannot carry (a colon in the
// user name, a password longer than kAdminPasswordMaxBytes).
bool SiteCredentials(const std::string& site, std::string& user, std::string& password);

// A bcrypt hash of `password` ("$2b$10$..."), as PHP's password_verify
// accepts it, with a fresh random salt. Throws std::runtime_error when the
// system cannot make one.
std::string HashAdminPassword(const std::string& password);

// Bytes of a fresh order-page secret.
inline constexpr std::size_t kOrderSecretBytes = 32;

// A fresh order-page secret: kOrderSecretBytes from the system's random
// source (getrandom), as lower-case hex. Throws std::runtime_error when the
// system gives none.
std::string NewOrderSecret();

// A database choice that cannot be written, with a message that says why.
class EDatabaseChoice : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The $dsn of an SQLite file at `path` on the server: "sqlite:" and the path
// as typed. Throws EDatabaseChoice for a path the script could not use as
// meant: empty, not absolute (PHP would take it from whatever folder it runs
// in), naming a folder, or holding control characters.
std::string SQLiteDsn(const std::string& path);

// The seven lines of coupsettings.php, each ended by CR LF, no byte-order
// mark; then the $dsn line when there is one; with admin credentials, their
// two lines stand right before the closing "?>", so PHP reads them as well,
// and after them the order-page secret's line when there is one.
std::string BuildServerSettingsScript(const TServerSettings& s);

} // namespace quillory
