<?php
// Quillory coupon service.
//
// The desktop manager posts a multipart form whose "action" field selects the
// operation; the reply is a short plain-text body: a status token or a list of
// records. Customers post the redemption form (action 7) from the seller's
// pages and are redirected to the coupon's order page or to the invalid page.
//
// Connection settings come from coupsettings.php beside this file ($hostname,
// $database, $username, $password, $invalidpage and the optional $dsn), as do
// the seller's admin credentials ($adminuser and $adminhash, a bcrypt hash):
// every action but the customers' redemption needs them as HTTP Basic
// authentication. Failed logins and failed redemptions are counted per client
// address (IPv6 by /64 network); an address that has used up its allowance
// is refused with 429 for a while. Every query is a prepared statement;
// values are stored and returned byte for byte.
//
// With $ordersecret set, a successful redemption adds a signed pass that
// expires ($orderpasshours, 2 by default) to the order page's address, and
// coupon-guard.php, required at the top of an order page, lets in only the
// browser that redeemed. coupon-guard.php takes its functions from this
// script, so both read the same settings and database.

declare(strict_types=1);

error_reporting(E_ALL);
ini_set('display_errors', '0');

$hostname = '';
$database = '';
$username = '';
$password = '';
$invalidpage = '';
$dsn = '';
$adminuser = '';
$adminhash = '';
$allowopenadmin = false;
// Order-page passes: the signing secret (at least 32 random bytes written as
// hex or base64) and how long a pass lets its customer in.
$ordersecret = '';
$orderpasshours = 2;
// For testing only: seconds coupon-guard.php adds to the clock it judges
// passes by, so a test can see a pass expire without waiting for it.
$orderclockshift = 0;
// For testing only: milliseconds to wait between counting an address's
// failures and recording its new attempt, which widens the window a
// simultaneous request would need to slip through. Never set on a live site.
$throttlepause = 0;

// Whatever the settings script prints (a line break after its closing tag, a
// byte-order mark) must not reach the reply: the client compares whole bodies.
ob_start();
$settingsFile = __DIR__ . '/coupsettings.php';
if (is_file($settingsFile)) {
    include $settingsFile;
}
ob_end_clean();
define('THROTTLE_PAUSE_MS', is_int($throttlepause) ? max(0, min($throttlepause, 1000)) : 0);

const LIST_END = 'OK';
const RECORD_END = '^';
const FIELD_SEP = '","';

// Failed redemptions allowed per client address within the window.
const REDEEM_FAILURE_LIMIT = 20;
const REDEEM_FAILURE_WINDOW = 600; // seconds
// Failed admin logins allowed per client address within the window.
const LOGIN_FAILURE_LIMIT = 10;
const LOGIN_FAILURE_WINDOW = 600; // seconds
// Seconds a request waits for another one of the same address to finish its
// count of failures.
const THROTTLE_LOCK_WAIT = 20;

// What to do when the admin credentials are missing or unusable.
const ADMIN_SETTINGS_HINT = 'Set $adminuser and $adminhash in coupsettings.php: ' .
    'Quillory writes them when its Site URL holds a user name and password, as in ' .
    'https://user:password@shop.example/coupons';

/** Headers of every reply: never cached, never sniffed as another type. */
function startReply(int $status, string $contentType = 'text/plain'): void
{
    http_response_code($status);
    header_remove('X-Powered-By');
    header('Content-Type: ' . $contentType);
    header('Cache-Control: no-store');
    header('X-Content-Type-Options: nosniff');
}

/** Sends a plain-text reply and ends the request. */
function reply(string $body, int $status = 200): never
{
    startReply($status);
    echo $body;
    exit;
}

/**
 * Ends the request with an error reply. The text never holds the capital pair
 * "OK", since the client counts any reply containing it as success for list
 * requests. `$detail` (driver messages, paths) goes to PHP's error log only.
 */
function fail(string $reason, int $status = 500, string $detail = ''): never
{
    error_log('couponsactions.php: ' . $reason . ($detail !== '' ? ': ' . $detail : ''));
    reply('ERROR: ' . str_replace('OK', 'Ok', $reason), $status);
}

// Anything unforeseen is logged and answered without its details.
set_exception_handler(function (Throwable $e): void {
    fail('the coupon service failed', 500, get_class($e) . ': ' . $e->getMessage() . ' at ' .
        $e->getFile() . ':' . $e->getLine());
});

// ---------------------------------------------------------------------------
// The seller's credentials.

/**
 * The user name and password the request carries as Basic authentication, or
 * null. PHP fills PHP_AUTH_USER itself under mod_php, php -S and PHP-FPM; CGI
 * and FastCGI set-ups may only pass the Authorization header on (see
 * README.md for the rewrite rule a host may need).
 */
function requestCredentials(): ?array
{
    if (isset($_SERVER['PHP_AUTH_USER']) && is_string($_SERVER['PHP_AUTH_USER'])) {
        $pw = $_SERVER['PHP_AUTH_PW'] ?? '';
        return [$_SERVER['PHP_AUTH_USER'], is_string($pw) ? $pw : ''];
    }
    foreach (['HTTP_AUTHORIZATION', 'REDIRECT_HTTP_AUTHORIZATION'] as $key) {
        $header = $_SERVER[$key] ?? '';
        if (is_string($header) &&
            preg_match('/^\s*Basic\s+([A-Za-z0-9+\/]+=*)\s*$/i', $header, $m)) {
            $decoded = base64_decode($m[1], true);
            if ($decoded !== false && str_contains($decoded, ':')) {
                return explode(':', $decoded, 2);
            }
        }
    }
    return null;
}

/**
 * Whether `$hash` is a password hash that password_verify can check: bcrypt
 * (as Quillory and password_hash write it), Argon2, or SHA-crypt. Anything
 * else (empty, plain text, a hash cut short) would refuse every password or,
 * worse, be mistaken for an unset one.
 */
function isUsableHash(string $hash): bool
{
    $info = password_get_info($hash);
    if ($info['algo'] !== null && $info['algoName'] !== 'bcrypt') {
        return true; // Argon2i/Argon2id, checked by PHP itself
    }
    return (bool)preg_match('~^\$2[aby]\$(0[4-9]|[12][0-9]|3[01])\$[./A-Za-z0-9]{53}$~', $hash) ||
        (bool)preg_match('~^\$[56]\$(rounds=[0-9]+\$)?[./A-Za-z0-9]{1,16}\$' .
            '([./A-Za-z0-9]{43}|[./A-Za-z0-9]{86})$~', $hash);
}

/**
 * Whether the admin actions are open to anyone: only when the seller has set
 * neither $adminuser nor $adminhash and opened them on purpose with
 * $allowopenadmin. No credentials otherwise, or credentials set only in part
 * or with a hash that cannot be checked, end the request with 403 and what to
 * do: a mistake in the settings never opens the service.
 */
function adminIsOpen(string $adminuser, string $adminhash, bool $allowopenadmin): bool
{
    if ($adminuser === '' && $adminhash === '') {
        if ($allowopenadmin) {
            return true;
        }
        fail('the coupon service is locked. ' . ADMIN_SETTINGS_HINT, 403);
    }
    if ($adminuser === '') {
        fail('the coupon service is locked: $adminhash is set but $adminuser is empty. ' .
            ADMIN_SETTINGS_HINT, 403);
    }
    if (!isUsableHash($adminhash)) {
        fail('the coupon service is locked: $adminhash is ' .
            ($adminhash === '' ? 'empty' : 'not a bcrypt password hash') . '. ' .
            ADMIN_SETTINGS_HINT, 403);
    }
    return false;
}

/**
 * Lets the request through when it carries the admin credentials; otherwise
 * ends it with 401 (a challenge for Basic authentication). Failed logins are
 * counted per client address: once an address has used up its failures, it
 * gets 429 with Retry-After, even with the right password, until the window
 * has passed. The slot is taken before the password is checked, so a
 * throttled address costs no hashing and a burst of guesses gets no more
 * checks than the limit; a successful login gives its slot back.
 */
function requireAdmin(PDO $db, string $adminuser, string $adminhash): void
{
    $given = requestCredentials();
    if ($given === null) {
        header('WWW-Authenticate: Basic realm="Quillory coupon service", charset="UTF-8"');
        fail('this action needs the user name and password', 401);
    }
    [$user, $pw] = $given;
    $slot = reserveAttempt($db, 'login_failures', throttleKey(clientAddress()),
        LOGIN_FAILURE_LIMIT, LOGIN_FAILURE_WINDOW);
    if ($slot['id'] === null) {
        header('Retry-After: ' . $slot['retry']);
        fail('too many failed logins from your address; try again in ' .
            minutesText($slot['retry']), 429);
    }
    // Both checks always run, and the names are compared as digests of equal
    // length, so the time taken tells nothing about which part was wrong.
    $userMatches = hash_equals(hash('sha256', $adminuser), hash('sha256', $user));
    $passwordMatches = password_verify($pw, $adminhash);
    if (!$userMatches || !$passwordMatches) {
        header('WWW-Authenticate: Basic realm="Quillory coupon service", charset="UTF-8"');
        fail('the user name or password is wrong', 401);
    }
    releaseAttempt($db, 'login_failures', $slot['id']);
}

// ---------------------------------------------------------------------------
// Throttles.

/** The address of the client as the web server hands it to PHP. */
function clientAddress(): string
{
    $address = $_SERVER['REMOTE_ADDR'] ?? '';
    return is_string($address) ? $address : '';
}

/**
 * The key failures are counted under for a client address. An IPv6 client is
 * normally given a whole /64 network and may use any address in it, so IPv6
 * addresses count by their first 64 bits ("2001:db8:1:2::/64"); IPv4
 * addresses, also when written as IPv4-mapped IPv6, count one by one. Text
 * that is no address counts as it is (its first 64 bytes).
 */
function throttleKey(string $address): string
{
    $bare = $address;
    $zone = strpos($bare, '%'); // a link-local zone such as "fe80::1%eth0"
    if ($zone !== false) {
        $bare = substr($bare, 0, $zone);
    }
    $packed = filter_var($bare, FILTER_VALIDATE_IP) === false ? false : inet_pton($bare);
    if ($packed === false) {
        return substr($address, 0, 64); // the width of the tables' column
    }
    if (strlen($packed) === 4) {
        return inet_ntop($packed);
    }
    if (str_starts_with($packed, str_repeat("\0", 10) . "\xff\xff")) {
        return inet_ntop(substr($packed, 12));
    }
    return inet_ntop(substr($packed, 0, 8) . str_repeat("\0", 8)) . '/64';
}

/** "1 minute", "7 minutes": a wait in seconds, rounded up to whole minutes. */
function minutesText(int $seconds): string
{
    $minutes = max(1, intdiv($seconds + 59, 60));
    return $minutes . ($minutes === 1 ? ' minute' : ' minutes');
}

/**
 * Takes one of the `$limit` attempts that `$key` may fail within `$window`
 * seconds, before the attempt is checked. Counting the failures and adding
 * the new row are one step for all requests of the key (SQLite: a write
 * transaction; MySQL/MariaDB: a named lock per key), so however many requests
 * arrive at once, no more than the limit get through. Returns ['id' => the
 * reserved row, 'retry' => 0], or ['id' => null, 'retry' => seconds until the
 * oldest failure leaves the window] when none is left. The row stays as a
 * failure unless the attempt succeeds and gives it back (releaseAttempt).
 */
function reserveAttempt(PDO $db, string $table, string $key, int $limit, int $window): array
{
    $sqlite = isSqlite($db);
    $lockName = "CONCAT('quillory:', SHA1(CONCAT(IFNULL(DATABASE(), ''), ?, ?)))";
    if ($sqlite) {
        $db->exec('BEGIN IMMEDIATE');
    } else {
        $lock = $db->prepare("SELECT GET_LOCK($lockName, ?)");
        $lock->execute([$table . "\n", $key, THROTTLE_LOCK_WAIT]);
        $got = $lock->fetchColumn();
        $lock->closeCursor();
        if ((string)$got !== '1') {
            fail('the coupon service is busy, try again', 503);
        }
    }
    try {
        $now = time();
        $since = $now - $window;
        $stmt = $db->prepare("SELECT COUNT(*), MIN(failed_at) FROM $table
            WHERE ip = ? AND failed_at > ?");
        $stmt->execute([$key, $since]);
        [$count, $oldest] = $stmt->fetch(PDO::FETCH_NUM);
        $stmt->closeCursor();
        if ((int)$count >= $limit) {
            $result = ['id' => null, 'retry' => max(1, (int)$oldest + $window - $now)];
        } else {
            if (THROTTLE_PAUSE_MS > 0) {
                usleep(THROTTLE_PAUSE_MS * 1000);
            }
            // Rows that left the window count no more: removed on the way,
            // so the table holds at most the limit per address.
            try {
                $db->prepare("DELETE FROM $table WHERE failed_at <= ?")->execute([$since]);
            } catch (PDOException $e) {
                error_log("couponsactions.php: old rows of $table stay: " . $e->getMessage());
            }
            $db->prepare("INSERT INTO $table (ip, failed_at) VALUES (?, ?)")->execute([$key, $now]);
            $result = ['id' => (string)$db->lastInsertId(), 'retry' => 0];
        }
        if ($sqlite) {
            $db->exec('COMMIT');
        }
    } catch (Throwable $e) {
        if ($sqlite) {
            $db->exec('ROLLBACK');
        }
        throw $e;
    } finally {
        if (!$sqlite) {
            $unlock = $db->prepare("SELECT RELEASE_LOCK($lockName)");
            $unlock->execute([$table . "\n", $key]);
            $unlock->closeCursor();
        }
    }
    return $result;
}

/** Gives back a slot of reserveAttempt: the attempt did not fail. */
function releaseAttempt(PDO $db, string $table, string $id): void
{
    $db->prepare("DELETE FROM $table WHERE id = ?")->execute([$id]);
}

// ---------------------------------------------------------------------------
// Passes to protected order pages.
//
// A pass is "ID.CODE.EXPIRES.NONCE.SIGNATURE": the coupon's id, the code as
// stored (URL-safe base64), the Unix time it stops letting its customer in,
// 16 random bytes (URL-safe base64) and an HMAC-SHA256 under $ordersecret of
// everything before it. The guard's cookie has the same shape, signed for
// another purpose, so neither can stand in for the other.

// The query parameter of the order page's address that carries the pass,
// and the name of the guard's cookie.
const ORDER_PASS_NAME = 'couponpass';
const ORDER_PASS_HOURS_MAX = 720;
const ORDER_SECRET_HINT = 'set $ordersecret in coupsettings.php to at least 32 random bytes ' .
    'written as hex or base64, for example the output of ' .
    'php -r "echo bin2hex(random_bytes(32));"';

function base64Url(string $bytes): string
{
    return rtrim(strtr(base64_encode($bytes), '+/', '-_'), '=');
}

/**
 * Why `$secret` cannot sign passes, or null when it can. The secret must
 * decode (as hex, or else as base64 in either alphabet) to at least 32 bytes
 * that are not a pattern: a short or made-up secret would let anyone who
 * guesses it write passes of their own.
 */
function orderSecretProblem(mixed $secret): ?string
{
    if (!is_string($secret)) {
        return '$ordersecret is not text';
    }
    if (preg_match('/^(?:[0-9a-fA-F]{2})+$/D', $secret)) {
        $bytes = (string)hex2bin($secret);
    } elseif (preg_match('~^[A-Za-z0-9+/_-]+={0,2}$~D', $secret)) {
        $bytes = (string)base64_decode(strtr(rtrim($secret, '='), '-_', '+/'));
    } else {
        return '$ordersecret is neither hex nor base64';
    }
    if (strlen($bytes) < 32) {
        return '$ordersecret holds ' . strlen($bytes) . ' bytes, fewer than 32';
    }
    // 32 random bytes have about 30 different values; fewer than 16 is a
    // pattern ("0000...", "abababab..."), not a random secret.
    if (count(count_chars($bytes, 1)) < 16) {
        return '$ordersecret is not random: it repeats a few bytes';
    }
    return null;
}

/**
 * The pass settings: null when $ordersecret is unset (order pages are not
 * protected), else the secret and a pass's lifetime in seconds. Settings that
 * cannot be used end the request with status 500 and what to do: a mistake
 * never leaves order pages open while the seller believes them protected.
 */
function orderPassSettings(mixed $secret, mixed $hours): ?array
{
    if ($secret === '' || $secret === null) {
        return null;
    }
    $problem = orderSecretProblem($secret);
    if ($problem !== null) {
        fail('order pages cannot be protected: ' . $problem . '; ' . ORDER_SECRET_HINT);
    }
    if (!is_int($hours) && !is_float($hours) && !(is_string($hours) && is_numeric($hours))) {
        $hours = -1;
    }
    if ((float)$hours <= 0 || (float)$hours > ORDER_PASS_HOURS_MAX) {
        fail('order pages cannot be protected: $orderpasshours in coupsettings.php must be ' .
            'a number of hours above 0 and at most ' . ORDER_PASS_HOURS_MAX);
    }
    return ['secret' => $secret, 'seconds' => max(1, (int)round((float)$hours * 3600))];
}

function orderPassSignature(string $secret, string $purpose, string $body): string
{
    return base64Url(hash_hmac('sha256', $purpose . "\n" . $body, $secret, true));
}

/** `$body` ("ID.CODE.EXPIRES.NONCE") with its signature for `$purpose` ("pass" or "cookie"). */
function signOrderPass(string $secret, string $purpose, string $body): string
{
    return $body . '.' . orderPassSignature($secret, $purpose, $body);
}

/** A fresh pass for coupon `$id` stored with `$code`, valid from `$now`. */
function makeOrderPass(array $settings, string $id, string $code, int $now): string
{
    $body = $id . '.' . base64Url($code) . '.' . ($now + $settings['seconds']) . '.' .
        base64Url(random_bytes(16));
    return signOrderPass($settings['secret'], 'pass', $body);
}

/**
 * The fields of a pass (or cookie) signed for `$purpose`, or null when it is
 * malformed or its signature does not hold. The signature is compared in
 * constant time; the expiry is the caller's to judge.
 */
function readOrderPass(string $secret, string $purpose, string $text): ?array
{
    if (strlen($text) > 1024 || !preg_match('/^([0-9]{1,10})\.([A-Za-z0-9_-]*)\.([0-9]{1,12})\.' .
        '([A-Za-z0-9_-]{22})\.([A-Za-z0-9_-]{43})$/D', $text, $m)) {
        return null;
    }
    $body = substr($text, 0, strrpos($text, '.'));
    if (!hash_equals(orderPassSignature($secret, $purpose, $body), $m[5])) {
        return null;
    }
    $code = base64_decode(strtr($m[2], '-_', '+/'), true);
    if ($code === false) {
        return null;
    }
    return ['id' => $m[1], 'code' => $code, 'expires' => (int)$m[3], 'nonce' => $m[4],
        'body' => $body];
}

/**
 * `$address` with the pass added as one more query parameter: after any query
 * the page already has, before any fragment. Relative addresses stay
 * relative, so the browser resolves them as before.
 */
function withOrderPass(string $address, string $pass): string
{
    $hash = strpos($address, '#');
    $fragment = $hash === false ? '' : substr($address, $hash);
    $base = $hash === false ? $address : substr($address, 0, $hash);
    if (!str_contains($base, '?')) {
        $separator = '?';
    } elseif (str_ends_with($base, '?') || str_ends_with($base, '&')) {
        $separator = '';
    } else {
        $separator = '&';
    }
    return $base . $separator . ORDER_PASS_NAME . '=' . $pass . $fragment;
}

// ---------------------------------------------------------------------------
// Order pages.

/**
 * Whether a coupon may send customers to `$address`: an absolute http:// or
 * https:// address with a host, a path on this site starting with a single
 * "/", or a path relative to the folder of this script ("order.php",
 * "shop/order.php?item=7"), which browsers resolve against the address the
 * form posted to. A relative path has no scheme: no "//" and no colon before
 * its first "/". Empty is allowed for storing (the customer then goes to the
 * invalid page). Spaces, control characters and back-slashes are never
 * allowed: browsers drop or rewrite some of them, which is how
 * "java\tscript:" or "/\\other.host" slip past a filter. Quillory checks the
 * same rule before it sends a coupon.
 */
function isAllowedOrderPage(string $address): bool
{
    if ($address === '') {
        return true;
    }
    if (preg_match('/[\x00-\x20\x7f\\\\]/', $address)) {
        return false;
    }
    if ($address[0] === '/') {
        return strlen($address) === 1 || $address[1] !== '/';
    }
    if (preg_match('~^https?://~i', $address, $m)) {
        $rest = substr($address, strlen($m[0]));
        return $rest !== '' && !in_array($rest[0], ['/', '?', '#'], true);
    }
    // Relative: "mailto:x", "javascript:x" or "http:host" all have a colon
    // before any "/".
    $slash = strpos($address, '/');
    $head = $slash === false ? $address : substr($address, 0, $slash);
    return !str_contains($address, '//') && !str_contains($head, ':');
}

/** Why an order page was refused, for the seller. */
const ORDER_PAGE_RULE = 'the order page must be an address starting with http:// or https://, ' .
    'a path on your site starting with /, or a path relative to the folder of ' .
    'couponsactions.php such as order.php';

/** Splits "host", "host:port" or "[v6]:port" into a PDO MySQL DSN. */
function mysqlDsn(string $hostname, string $database): string
{
    $host = $hostname;
    $port = '';
    if (preg_match('/^\[([^\]]+)\](?::(\d+))?$/', $hostname, $m)) {
        $host = $m[1];
        $port = $m[2] ?? '';
    } elseif (substr_count($hostname, ':') === 1) {
        [$host, $port] = explode(':', $hostname, 2);
    }
    if ($host === '') {
        $host = 'localhost';
    }
    $out = 'mysql:host=' . $host . ';dbname=' . $database;
    if ($port !== '') {
        if (!ctype_digit($port)) {
            fail('the port in $hostname is not a number');
        }
        $out .= ';port=' . $port;
    }
    return $out;
}

/**
 * The database, its tables created when missing. `$withPasses`: the table of
 * used order-page passes is needed too (only protected order pages use it, so
 * a site that does not protect them never needs to create it).
 */
function connect(string $dsn, string $hostname, string $database, string $username,
                 string $password, bool $withPasses = false): PDO
{
    if ($dsn === '') {
        if ($hostname === '' && $database === '') {
            fail('no database is configured in coupsettings.php');
        }
        $dsn = mysqlDsn($hostname, $database);
    }
    $options = [
        PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION,
        PDO::ATTR_EMULATE_PREPARES => false,
        PDO::ATTR_DEFAULT_FETCH_MODE => PDO::FETCH_NUM,
        PDO::ATTR_STRINGIFY_FETCHES => true,
    ];
    $driver = strtolower(strtok($dsn, ':'));
    if ($driver === 'mysql') {
        // UPDATE reports the rows it matched, not only those it changed.
        $options[PDO::MYSQL_ATTR_FOUND_ROWS] = true;
    } elseif ($driver === 'sqlite') {
        // Seconds to wait for a writer holding the database.
        $options[PDO::ATTR_TIMEOUT] = 30;
    }
    try {
        $db = new PDO($dsn, $username, $password, $options);
    } catch (PDOException $e) {
        fail('cannot connect to the database', 500, $e->getMessage());
    }
    if ($driver === 'mysql') {
        // Bytes in, bytes out: no character set conversion or validation, and
        // strict mode so an over-long value is refused instead of cut.
        $db->exec("SET NAMES binary");
        $db->exec("SET SESSION sql_mode = 'STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION'");
    }
    ensureSchema($db, $driver, $withPasses);
    return $db;
}

function isSqlite(PDO $db): bool
{
    return $db->getAttribute(PDO::ATTR_DRIVER_NAME) === 'sqlite';
}

/**
 * The statements of schema.sql, read from beside this script: the one
 * definition of the tables, written for MySQL/MariaDB. For SQLite each column
 * takes its SQLite type (INTEGER for the integer types, TEXT for the others),
 * the AUTO_INCREMENT key becomes INTEGER PRIMARY KEY AUTOINCREMENT, a UNIQUE
 * KEY a UNIQUE constraint, a KEY an index of its own, and ENGINE is dropped.
 */
function schemaStatements(string $driver): array
{
    $path = __DIR__ . '/schema.sql';
    $text = is_file($path) ? file_get_contents($path) : false;
    if ($text === false) {
        fail('the tables are missing and schema.sql is not beside couponsactions.php');
    }
    $text = preg_replace('/--[^\n]*/', '', $text);
    $statements = [];
    foreach (explode(';', $text) as $sql) {
        $sql = trim($sql);
        if ($sql === '') {
            continue;
        }
        if ($driver !== 'sqlite') {
            $statements[] = $sql;
            continue;
        }
        foreach (sqliteTable($sql) as $statement) {
            $statements[] = $statement;
        }
    }
    return $statements;
}

/** One CREATE TABLE of schema.sql as SQLite statements (see schemaStatements). */
function sqliteTable(string $sql): array
{
    if (!preg_match('/^CREATE TABLE IF NOT EXISTS (\w+) \((.*)\)[^)]*$/s', $sql, $m)) {
        fail('schema.sql holds a statement this script cannot read', 500, $sql);
    }
    [, $table, $body] = $m;
    $parts = [];
    $indexes = [];
    // Columns and keys end at a comma closing a line (a key's column list
    // has commas of its own).
    foreach (preg_split('/,\s*\n/', $body) as $line) {
        $line = trim(preg_replace('/\s+/', ' ', $line));
        if (preg_match('/^UNIQUE KEY \w+ \(([^)]*)\)$/i', $line, $k)) {
            $parts[] = 'UNIQUE (' . $k[1] . ')';
        } elseif (preg_match('/^KEY (\w+) \(([^)]*)\)$/i', $line, $k)) {
            $indexes[] = "CREATE INDEX IF NOT EXISTS {$k[1]} ON $table ({$k[2]})";
        } elseif (preg_match('/^(\w+) \w+(?:\(\d+\))?(?: UNSIGNED)?(.*)$/i', $line, $c)) {
            [, $name, $rest] = $c;
            if (stripos($rest, 'AUTO_INCREMENT') !== false) {
                $parts[] = "$name INTEGER PRIMARY KEY AUTOINCREMENT";
                continue;
            }
            $type = preg_match('/^\w+ (?:TINYINT|SMALLINT|INT|INTEGER|BIGINT)\b/i', $line)
                ? 'INTEGER' : 'TEXT';
            $parts[] = $name . ' ' . $type . $rest;
        } else {
            fail('schema.sql holds a column this script cannot read', 500, $line);
        }
    }
    return array_merge(["CREATE TABLE IF NOT EXISTS $table (" . implode(', ', $parts) . ')'],
                       $indexes);
}

/** Creates the tables on first use. */
function ensureSchema(PDO $db, string $driver, bool $withPasses): void
{
    try {
        $db->query('SELECT 1 FROM coupons WHERE 1 = 0');
        $db->query('SELECT 1 FROM redemptions WHERE 1 = 0');
        $db->query('SELECT 1 FROM redemption_failures WHERE 1 = 0');
        $db->query('SELECT 1 FROM login_failures WHERE 1 = 0');
        if ($withPasses) {
            $db->query('SELECT 1 FROM used_passes WHERE 1 = 0');
        }
        return;
    } catch (PDOException $e) {
        // Missing: create below.
    }
    if ($driver === 'sqlite') {
        $db->exec('PRAGMA journal_mode = WAL');
    }
    $statements = schemaStatements($driver);
    foreach ($statements as $sql) {
        $db->exec($sql);
    }
}

function field(string $name): string
{
    $value = $_POST[$name] ?? '';
    return is_string($value) ? $value : '';
}

/** A code without the blanks (spaces, tabs, line breaks) around it. */
function trimCode(string $code): string
{
    return trim($code, " \t\n\r\0\x0B");
}

/** The key codes are matched and kept unique by: ASCII letters folded to upper case. */
function codeKey(string $code): string
{
    return strtoupper($code);
}

/** True when the error is a unique-key violation (the code is taken). */
function isDuplicate(PDOException $e): bool
{
    $info = $e->errorInfo ?? [];
    $code = (int)($info[1] ?? 0);
    // MySQL/MariaDB: ER_DUP_ENTRY; SQLite: SQLITE_CONSTRAINT from a UNIQUE index.
    return $code === 1062 || ($code === 19 && str_contains((string)($info[2] ?? ''), 'UNIQUE'));
}

/**
 * The list format has no escaping: a value holding "^" or the field separator
 * (or ending so that it would form one with the next separator) would break
 * every list that contains it, so such values are refused.
 */
function listSafeProblem(string $label, string $value): ?string
{
    if (str_contains($value, RECORD_END) || str_contains($value, FIELD_SEP) ||
        str_ends_with($value, '",')) {
        return "the $label contains ^ or \",\" which the coupon list cannot carry";
    }
    return null;
}

function isDecimal(string $text): bool
{
    return $text !== '' && ctype_digit($text);
}

/** Parses "yyyy-m-d" (leading zeros allowed) into a date, or null. */
function parseYmd(string $text): ?DateTimeImmutable
{
    if (!preg_match('/^(\d{4})-(\d{1,2})-(\d{1,2})$/', $text, $m)) {
        return null;
    }
    [, $y, $mo, $d] = array_map('intval', $m);
    if (!checkdate($mo, $d, $y)) {
        return null;
    }
    return (new DateTimeImmutable('today'))->setDate($y, $mo, $d);
}

/**
 * Why the values of a coupon cannot be stored, or null when they can: the
 * rules of the add and edit requests.
 */
function couponValuesProblem(array $f): ?string
{
    if ($f['code'] === '') {
        return 'the coupon code is empty';
    }
    // Customers' typed codes are trimmed, so a stored code never holds blanks
    // at its ends (the manager trims them before sending).
    if (trimCode($f['code']) !== $f['code']) {
        return 'the coupon code begins or ends with a blank (a space, tab or line break)';
    }
    if ($f['name'] === '') {
        return 'the coupon name is empty';
    }
    if (strlen($f['code']) > 255) {
        return 'the coupon code is longer than 255 bytes';
    }
    foreach ($f as $label => $value) {
        $problem = listSafeProblem($label, $value);
        if ($problem !== null) {
            return $problem;
        }
    }
    if (!isAllowedOrderPage($f['orderurl'])) {
        return ORDER_PAGE_RULE;
    }
    return null;
}

/** The coupon fields of an add or edit request, checked. */
function couponFields(): array
{
    $f = [
        'code' => field('coupcode'),
        'name' => field('coupname'),
        'expired' => field('coupexpired'),
        'expirtype' => field('coupexpirtype'),
        'expirdays' => field('coupexpirdays'),
        'expirdate' => field('coupexpirdate'),
        'orderurl' => field('couponorderurl'),
        'comments' => field('couponcomments'),
    ];
    $problem = couponValuesProblem($f);
    if ($problem !== null) {
        fail($problem, 400);
    }
    return $f;
}

function writeRecord(array $row): void
{
    echo '"', implode(FIELD_SEP, $row), '"', RECORD_END;
}

const COUPON_COLUMNS =
    'id, code, name, expired, expirtype, expirdays, expirdate, orderurl, comments, createdate';

// ---------------------------------------------------------------------------
// Actions of the manager.

function actionCheck(PDO $db, ?array $passes): never
{
    // With "details" = "1" a second line says whether order pages are
    // protected; without it the reply stays the bare token.
    if (field('details') === '1') {
        reply("OK\n" . ($passes !== null ? 'order pages protected' : 'order pages not protected'));
    }
    reply('OK');
}

function actionAdd(PDO $db): never
{
    $f = couponFields();
    $created = parseYmd(field('coupcreatedate'));
    $createdate = ($created ?? new DateTimeImmutable('today'))->format('Y-n-j');
    // A coupon restored from a backup brings its use count, so a one time use
    // coupon that was redeemed stays used. The manager's window never sends it.
    $uses = field('coupuses');
    if ($uses === '') {
        $uses = '0';
    } elseif (!isDecimal($uses) || strlen($uses) > 9) {
        fail('coupuses must be a whole number from 0 to 999999999', 400);
    }
    $stmt = $db->prepare('INSERT INTO coupons (code, code_key, name, expired, expirtype,
        expirdays, expirdate, orderurl, comments, createdate, uses)
        VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)');
    try {
        $stmt->execute([$f['code'], codeKey($f['code']), $f['name'], $f['expired'],
            $f['expirtype'], $f['expirdays'], $f['expirdate'], $f['orderurl'],
            $f['comments'], $createdate, (int)$uses]);
    } catch (PDOException $e) {
        if (isDuplicate($e)) {
            reply('EXIST RECORD');
        }
        throw $e;
    }
    reply('OK');
}

// The most coupons, and the most bytes of coupon rows, one bulk add takes.
const BULK_MAX_ROWS = 10000;
const BULK_MAX_BYTES = 32 * 1024 * 1024;
// The fields of a bulk row, in order; each is percent-encoded (rawurlencode's
// %XX, only "%", tab, CR, LF and NUL need it) and the fields are joined by
// tabs, the rows by line feeds.
const BULK_FIELDS = ['code', 'name', 'expired', 'expirtype', 'expirdays', 'expirdate',
    'orderurl', 'comments', 'createdate', 'uses'];

/**
 * Adds many coupons in one request and one transaction ("coupbulk": the
 * rows, "coupcount": how many there are, so a body cut short is noticed).
 * The reply has one line per row, in order: "ADDED id", "EXIST RECORD" (the
 * code is taken, also by an earlier row) or "REFUSED reason"; then "END".
 * A refused row takes nothing else with it; the added rows are committed
 * together.
 */
function actionBulkAdd(PDO $db): never
{
    $text = field('coupbulk');
    $count = field('coupcount');
    if (!isDecimal($count) || strlen($count) > 6 || (int)$count < 1 ||
        (int)$count > BULK_MAX_ROWS) {
        fail('coupcount must be a whole number from 1 to ' . BULK_MAX_ROWS, 400);
    }
    if (strlen($text) > BULK_MAX_BYTES) {
        fail('the coupon rows are larger than ' . BULK_MAX_BYTES . ' bytes', 400);
    }
    $lines = explode("\n", $text);
    if (count($lines) !== (int)$count) {
        fail('coupbulk holds ' . count($lines) . ' rows, coupcount says ' . $count, 400);
    }
    $today = (new DateTimeImmutable('today'))->format('Y-n-j');
    $answers = [];
    $insert = 'INSERT INTO coupons (code, code_key, name, expired, expirtype,
        expirdays, expirdate, orderurl, comments, createdate, uses)
        VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)';
    $stmt = $db->prepare($insert);
    $sqlite = isSqlite($db);
    $sqlite ? $db->exec('BEGIN IMMEDIATE') : $db->beginTransaction();
    try {
        foreach ($lines as $line) {
            $parts = explode("\t", $line);
            if (count($parts) !== count(BULK_FIELDS)) {
                $answers[] = 'REFUSED the row has ' . count($parts) . ' fields, not ' .
                    count(BULK_FIELDS);
                continue;
            }
            $row = array_combine(BULK_FIELDS, array_map('rawurldecode', $parts));
            $uses = $row['uses'] === '' ? '0' : $row['uses'];
            $created = parseYmd($row['createdate']);
            unset($row['uses'], $row['createdate']);
            $problem = couponValuesProblem($row);
            if ($problem === null && (!isDecimal($uses) || strlen($uses) > 9)) {
                $problem = 'coupuses must be a whole number from 0 to 999999999';
            }
            if ($problem !== null) {
                $answers[] = 'REFUSED ' . $problem;
                continue;
            }
            try {
                $stmt->execute([$row['code'], codeKey($row['code']), $row['name'],
                    $row['expired'], $row['expirtype'], $row['expirdays'], $row['expirdate'],
                    $row['orderurl'], $row['comments'],
                    $created === null ? $today : $created->format('Y-n-j'), (int)$uses]);
                $answers[] = 'ADDED ' . $db->lastInsertId();
            } catch (PDOException $e) {
                // SQLite cannot run a statement again after it failed: a new one.
                $stmt = $db->prepare($insert);
                if (isDuplicate($e)) {
                    $answers[] = 'EXIST RECORD';
                } elseif (str_starts_with((string)$e->getCode(), '22')) {
                    // A value the column cannot hold (strict mode): only this row.
                    $answers[] = 'REFUSED a value is too long for the database';
                } else {
                    throw $e;
                }
            }
        }
        $sqlite ? $db->exec('COMMIT') : $db->commit();
    } catch (Throwable $e) {
        if ($sqlite) {
            $db->exec('ROLLBACK');
        } elseif ($db->inTransaction()) {
            $db->rollBack();
        }
        throw $e;
    }
    // The reasons are ours and never hold a line break; "OK" is avoided as
    // in every error text.
    $answers = array_map(fn($a) => str_replace(['OK', "\n", "\r"], ['Ok', ' ', ' '], $a),
        $answers);
    reply(implode("\n", $answers) . "\nEND");
}

function actionEdit(PDO $db): never
{
    $id = field('coupid');
    if (!isDecimal($id)) {
        reply("DON'T EXIST RECORD");
    }
    $f = couponFields();
    // The create date stays that of the add: days of validity count from it.
    $stmt = $db->prepare('UPDATE coupons SET code = ?, code_key = ?, name = ?, expired = ?,
        expirtype = ?, expirdays = ?, expirdate = ?, orderurl = ?, comments = ? WHERE id = ?');
    try {
        $stmt->execute([$f['code'], codeKey($f['code']), $f['name'], $f['expired'],
            $f['expirtype'], $f['expirdays'], $f['expirdate'], $f['orderurl'],
            $f['comments'], $id]);
    } catch (PDOException $e) {
        if (isDuplicate($e)) {
            // Another coupon has the new code: not "OK", so the editor reports it.
            reply('EXIST RECORD');
        }
        throw $e;
    }
    reply($stmt->rowCount() > 0 ? 'OK' : "DON'T EXIST RECORD");
}

function actionDelete(PDO $db): never
{
    $list = field('coupdeleteids');
    $db->beginTransaction();
    if ($list === 'all') {
        $db->exec('DELETE FROM redemptions');
        $db->exec('DELETE FROM coupons');
    } else {
        $ids = explode(',', $list);
        foreach ($ids as $id) {
            if (!isDecimal($id)) {
                $db->rollBack();
                fail('coupdeleteids must be "all" or ids joined by commas', 400);
            }
        }
        $marks = implode(',', array_fill(0, count($ids), '?'));
        $db->prepare("DELETE FROM redemptions WHERE coupon_id IN ($marks)")->execute($ids);
        $db->prepare("DELETE FROM coupons WHERE id IN ($marks)")->execute($ids);
    }
    $db->commit();
    reply('OK');
}

function actionList(PDO $db): never
{
    // With "details" = "1" each record ends with two more fields: the use
    // count and the status ("active", "used up" or "expired"), judged by the
    // server's own date with the rule redemption applies.
    $details = field('details') === '1';
    $today = new DateTimeImmutable('today');
    startReply(200);
    $stmt = $db->query('SELECT ' . COUPON_COLUMNS . ', uses FROM coupons ORDER BY id');
    while (($row = $stmt->fetch(PDO::FETCH_ASSOC)) !== false) {
        $uses = (string)$row['uses'];
        unset($row['uses']);
        if ($details) {
            $row = array_map('strval', $row);
            if ($row['expirtype'] === '1' && $uses !== '0') {
                $status = 'used up';
            } elseif (!isCurrent($row, $today)) {
                $status = 'expired';
            } else {
                $status = 'active';
            }
            $row['uses'] = $uses;
            $row['status'] = $status;
        }
        writeRecord($row);
    }
    echo LIST_END;
    exit;
}

function actionStatistics(PDO $db): never
{
    startReply(200);
    $stmt = $db->query('SELECT id, code, dateused, ip FROM redemptions ORDER BY id');
    while (($row = $stmt->fetch()) !== false) {
        writeRecord($row);
    }
    echo LIST_END;
    exit;
}

function actionCodeExists(PDO $db): never
{
    $stmt = $db->prepare('SELECT 1 FROM coupons WHERE code_key = ?');
    $stmt->execute([codeKey(field('coupcode'))]);
    reply($stmt->fetch() !== false ? 'EXIST RECORD' : "DON'T EXIST RECORD");
}

function actionGet(PDO $db): never
{
    $id = field('coupid');
    $row = false;
    if (isDecimal($id)) {
        $stmt = $db->prepare('SELECT ' . COUPON_COLUMNS . ' FROM coupons WHERE id = ?');
        $stmt->execute([$id]);
        $row = $stmt->fetch();
    }
    if ($row === false) {
        reply(LIST_END); // an empty list: no such coupon
    }
    startReply(200);
    writeRecord($row);
    echo LIST_END;
    exit;
}

// ---------------------------------------------------------------------------
// A customer redeeming a code from the seller's page.

/**
 * Sends the customer on to `$url`; an address outside the order-page rule (an
 * empty invalid page, a row stored before the rule) shows a short page instead.
 */
function redirectTo(string $url): never
{
    if ($url === '' || !isAllowedOrderPage($url)) {
        startReply(200, 'text/html');
        echo '<!DOCTYPE html><html><head><title>Coupon</title></head><body>',
            '<p>This coupon code is not valid.</p></body></html>';
        exit;
    }
    startReply(303);
    header('Location: ' . $url, true, 303);
    exit;
}

/** Whether a coupon's expiry rule still lets it be used today (one time use aside). */
function isCurrent(array $c, DateTimeImmutable $today): bool
{
    if ($c['expired'] === '1') {
        return false;
    }
    switch ($c['expirtype']) {
        case '2': // valid for the given number of days, the create date being the first
            $created = parseYmd($c['createdate']);
            if ($created === null || !isDecimal($c['expirdays'])) {
                return false;
            }
            $days = (int)$c['expirdays'];
            $end = $created->modify("+$days days");
            return $today < $end;
        case '3': // valid through the given day
            $last = parseYmd($c['expirdate']);
            return $last !== null && $today <= $last;
        default:
            return true;
    }
}

/**
 * The coupon a customer's code stands for, or false. Codes are matched
 * without regard to letter case. A code stored before blanks around codes
 * were refused (" SAVE10 ") still stands for the code between its blanks.
 */
function findCoupon(PDO $db, string $code): array|false
{
    $columns = 'id, code, expired, expirtype, expirdays, expirdate, orderurl, createdate';
    $key = codeKey($code);
    $stmt = $db->prepare("SELECT $columns FROM coupons WHERE code_key = ?");
    $stmt->execute([$key]);
    $row = $stmt->fetch(PDO::FETCH_ASSOC);
    $stmt->closeCursor();
    if ($row !== false) {
        return $row;
    }
    $like = '%' . strtr($key, ['!' => '!!', '%' => '!%', '_' => '!_']) . '%';
    $stmt = $db->prepare("SELECT code_key, $columns FROM coupons
        WHERE code_key LIKE ? ESCAPE '!' ORDER BY id");
    $stmt->execute([$like]);
    $found = false;
    while (($candidate = $stmt->fetch(PDO::FETCH_ASSOC)) !== false) {
        if (trimCode($candidate['code_key']) === $key) {
            unset($candidate['code_key']);
            $found = $candidate;
            break;
        }
    }
    // An open cursor would hold an old read snapshot, and SQLite could then
    // not take the write lock of the redemption.
    $stmt->closeCursor();
    return $found;
}

/**
 * The page a customer sees whose address has used up its failed codes for
 * now: status 429 with Retry-After and a word to try again later, so that a
 * colleague behind the same office router is not left puzzling over a right
 * code sent to the invalid page.
 */
function tryLaterPage(int $seconds): never
{
    startReply(429, 'text/html');
    header('Retry-After: ' . $seconds);
    echo '<!DOCTYPE html><html><head><title>Coupon</title></head><body>',
        '<p>Too many coupon codes were tried from your network just now.</p>',
        '<p>Please try again in ', minutesText($seconds), '.</p></body></html>';
    exit;
}

/**
 * A customer redeeming a code. `$passes` are the order-page pass settings
 * (orderPassSettings), null when order pages are not protected.
 */
function actionRedeem(PDO $db, string $invalidpage, ?array $passes): never
{
    $typed = trimCode(field('coupcode'));
    $ip = clientAddress();
    // Guessing codes: each lookup takes a slot first, and a failed one keeps
    // it. After too many failures from one address (one IPv6 network) nothing
    // more is looked up for it until the window has passed.
    $slot = reserveAttempt($db, 'redemption_failures', throttleKey($ip),
        REDEEM_FAILURE_LIMIT, REDEEM_FAILURE_WINDOW);
    if ($slot['id'] === null) {
        tryLaterPage($slot['retry']);
    }
    $row = $typed === '' ? false : findCoupon($db, $typed);
    if ($row === false || !isCurrent($row, new DateTimeImmutable('today'))) {
        redirectTo($invalidpage);
    }
    // A real, current code: no guess, whatever follows (a one time use coupon
    // used a moment ago by someone else among them).
    releaseAttempt($db, 'redemption_failures', $slot['id']);
    // No order page, or one stored before the rule that it breaks.
    if ($row['orderurl'] === '' || !isAllowedOrderPage($row['orderurl'])) {
        redirectTo($invalidpage);
    }

    // Counting the use and recording it happen together. For a one time use
    // coupon the counter is raised only from 0, in one statement, so of any
    // number of simultaneous redemptions exactly one succeeds.
    if (isSqlite($db)) {
        $db->exec('BEGIN IMMEDIATE');
    } else {
        $db->beginTransaction();
    }
    try {
        $count = $db->prepare("UPDATE coupons SET uses = uses + 1
            WHERE id = ? AND expired <> '1' AND (expirtype <> '1' OR uses = 0)");
        $count->execute([$row['id']]);
        if ($count->rowCount() === 0) {
            // Used up or expired meanwhile.
            isSqlite($db) ? $db->exec('ROLLBACK') : $db->rollBack();
            redirectTo($invalidpage);
        }
        $record = $db->prepare('INSERT INTO redemptions (coupon_id, code, dateused, ip)
            VALUES (?, ?, ?, ?)');
        $record->execute([$row['id'], $typed, date('Y-m-d H:i:s'), $ip]);
        isSqlite($db) ? $db->exec('COMMIT') : $db->commit();
    } catch (PDOException $e) {
        if (isSqlite($db)) {
            $db->exec('ROLLBACK');
        } elseif ($db->inTransaction()) {
            $db->rollBack();
        }
        throw $e;
    }
    if ($passes === null) {
        redirectTo($row['orderurl']);
    }
    redirectTo(withOrderPass($row['orderurl'],
        makeOrderPass($passes, (string)$row['id'], (string)$row['code'], time())));
}

// ---------------------------------------------------------------------------

// Included with COUPONS_FUNCTIONS_ONLY defined, the script only defines its
// functions (for checking them from PHP's command line) and serves nothing.
if (defined('COUPONS_FUNCTIONS_ONLY')) {
    return;
}

if (($_SERVER['REQUEST_METHOD'] ?? '') !== 'POST') {
    fail('send the request with POST', 405);
}

$action = field('action');
$adminuser = is_string($adminuser) ? $adminuser : '';
$adminhash = is_string($adminhash) ? $adminhash : '';
// The settings are checked before anything else, the database included.
$needsAdmin = $action !== '7' && !adminIsOpen($adminuser, $adminhash, $allowopenadmin === true);
// Pass settings that cannot be used stop a redemption before the code is
// used up, and the connection check, so the seller's test shows the reason.
$passes = in_array($action, ['1', '7'], true) ?
    orderPassSettings($ordersecret, $orderpasshours) : null;
try {
    $db = connect($dsn, $hostname, $database, $username, $password);
    if ($needsAdmin) {
        requireAdmin($db, $adminuser, $adminhash);
    }
    match ($action) {
        '1' => actionCheck($db, $passes),
        '2' => actionAdd($db),
        '3' => actionEdit($db),
        '4' => actionDelete($db),
        '5' => actionList($db),
        '6' => actionStatistics($db),
        '7' => actionRedeem($db, $invalidpage, $passes),
        '8' => actionCodeExists($db),
        '9' => actionGet($db),
        '10' => actionBulkAdd($db),
        default => fail('unknown action', 400),
    };
} catch (PDOException $e) {
    fail('the database cannot be used', 500, $e->getMessage());
}
