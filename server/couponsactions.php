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
// authentication. Every query is a prepared statement; values are stored and
// returned byte for byte.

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

// Whatever the settings script prints (a line break after its closing tag, a
// byte-order mark) must not reach the reply: the client compares whole bodies.
ob_start();
$settingsFile = __DIR__ . '/coupsettings.php';
if (is_file($settingsFile)) {
    include $settingsFile;
}
ob_end_clean();

const LIST_END = 'OK';
const RECORD_END = '^';
const FIELD_SEP = '","';

// Failed redemptions allowed per client address within the window.
const REDEEM_FAILURE_LIMIT = 20;
const REDEEM_FAILURE_WINDOW = 600; // seconds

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
 * Lets the request through when it carries the admin credentials; otherwise
 * ends it with 401 (a challenge for Basic authentication) or, when the seller
 * has not set any, with 403 and what to do.
 */
function requireAdmin(string $adminuser, string $adminhash, bool $allowopenadmin): void
{
    if ($adminuser === '' || $adminhash === '') {
        if ($allowopenadmin) {
            return;
        }
        fail('the coupon service is locked. Set $adminuser and $adminhash in coupsettings.php: ' .
            'Quillory writes them when its Site URL holds a user name and password, as in ' .
            'https://user:password@shop.example/coupons', 403);
    }
    $given = requestCredentials();
    [$user, $pw] = $given ?? ['', ''];
    // Both checks always run, and the names are compared as digests of equal
    // length, so the time taken tells nothing about which part was wrong.
    $userMatches = hash_equals(hash('sha256', $adminuser), hash('sha256', $user));
    $passwordMatches = password_verify($pw, $adminhash);
    if ($given === null || !$userMatches || !$passwordMatches) {
        header('WWW-Authenticate: Basic realm="Quillory coupon service", charset="UTF-8"');
        fail($given === null ? 'this action needs the user name and password'
                             : 'the user name or password is wrong', 401);
    }
}

// ---------------------------------------------------------------------------
// Order pages.

/**
 * Whether a coupon may send customers to `$address`: an absolute http:// or
 * https:// address with a host, or a path on this site starting with a single
 * "/". Empty is allowed for storing (the customer then goes to the invalid
 * page). Spaces, control characters and back-slashes are never allowed:
 * browsers drop or rewrite some of them, which is how "java\tscript:" or
 * "/\\other.host" slip past a filter. Quillory checks the same rule before it
 * sends a coupon.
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
    return false;
}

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

function connect(string $dsn, string $hostname, string $database, string $username,
                 string $password): PDO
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
    ensureSchema($db, $driver);
    return $db;
}

function isSqlite(PDO $db): bool
{
    return $db->getAttribute(PDO::ATTR_DRIVER_NAME) === 'sqlite';
}

/** Creates the tables on first use. */
function ensureSchema(PDO $db, string $driver): void
{
    try {
        $db->query('SELECT 1 FROM coupons WHERE 1 = 0');
        $db->query('SELECT 1 FROM redemptions WHERE 1 = 0');
        $db->query('SELECT 1 FROM redemption_failures WHERE 1 = 0');
        return;
    } catch (PDOException $e) {
        // Missing: create below.
    }
    if ($driver === 'sqlite') {
        $db->exec('PRAGMA journal_mode = WAL');
        $statements = [
            'CREATE TABLE IF NOT EXISTS coupons (
                id INTEGER PRIMARY KEY AUTOINCREMENT,
                code TEXT NOT NULL,
                code_key TEXT NOT NULL UNIQUE,
                name TEXT NOT NULL,
                expired TEXT NOT NULL,
                expirtype TEXT NOT NULL,
                expirdays TEXT NOT NULL,
                expirdate TEXT NOT NULL,
                orderurl TEXT NOT NULL,
                comments TEXT NOT NULL,
                createdate TEXT NOT NULL,
                uses INTEGER NOT NULL DEFAULT 0)',
            'CREATE TABLE IF NOT EXISTS redemptions (
                id INTEGER PRIMARY KEY AUTOINCREMENT,
                coupon_id INTEGER NOT NULL,
                code TEXT NOT NULL,
                dateused TEXT NOT NULL,
                ip TEXT NOT NULL)',
            'CREATE INDEX IF NOT EXISTS redemptions_coupon ON redemptions (coupon_id)',
            'CREATE TABLE IF NOT EXISTS redemption_failures (
                id INTEGER PRIMARY KEY AUTOINCREMENT,
                ip TEXT NOT NULL,
                failed_at INTEGER NOT NULL)',
            'CREATE INDEX IF NOT EXISTS redemption_failures_ip
                ON redemption_failures (ip, failed_at)',
            'CREATE INDEX IF NOT EXISTS redemption_failures_time
                ON redemption_failures (failed_at)',
        ];
    } else {
        // The same tables as schema.sql.
        $statements = [
            'CREATE TABLE IF NOT EXISTS coupons (
                id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
                code VARBINARY(255) NOT NULL,
                code_key VARBINARY(255) NOT NULL,
                name BLOB NOT NULL,
                expired VARBINARY(255) NOT NULL,
                expirtype VARBINARY(255) NOT NULL,
                expirdays VARBINARY(255) NOT NULL,
                expirdate VARBINARY(255) NOT NULL,
                orderurl BLOB NOT NULL,
                comments MEDIUMBLOB NOT NULL,
                createdate VARBINARY(10) NOT NULL,
                uses INT UNSIGNED NOT NULL DEFAULT 0,
                UNIQUE KEY coupons_code_key (code_key)
            ) ENGINE=InnoDB',
            'CREATE TABLE IF NOT EXISTS redemptions (
                id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
                coupon_id INT UNSIGNED NOT NULL,
                code VARBINARY(255) NOT NULL,
                dateused CHAR(19) NOT NULL,
                ip VARBINARY(64) NOT NULL,
                KEY redemptions_coupon (coupon_id)
            ) ENGINE=InnoDB',
            'CREATE TABLE IF NOT EXISTS redemption_failures (
                id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
                ip VARBINARY(64) NOT NULL,
                failed_at BIGINT NOT NULL,
                KEY redemption_failures_ip (ip, failed_at),
                KEY redemption_failures_time (failed_at)
            ) ENGINE=InnoDB',
        ];
    }
    foreach ($statements as $sql) {
        $db->exec($sql);
    }
}

function field(string $name): string
{
    $value = $_POST[$name] ?? '';
    return is_string($value) ? $value : '';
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
function checkListSafe(string $label, string $value): void
{
    if (str_contains($value, RECORD_END) || str_contains($value, FIELD_SEP) ||
        str_ends_with($value, '",')) {
        fail("the $label contains ^ or \",\" which the coupon list cannot carry", 400);
    }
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
    if ($f['code'] === '') {
        fail('the coupon code is empty', 400);
    }
    if ($f['name'] === '') {
        fail('the coupon name is empty', 400);
    }
    if (strlen($f['code']) > 255) {
        fail('the coupon code is longer than 255 bytes', 400);
    }
    foreach ($f as $label => $value) {
        checkListSafe($label, $value);
    }
    if (!isAllowedOrderPage($f['orderurl'])) {
        fail('the order page must be an address starting with http:// or https://, ' .
            'or a path on your site starting with /', 400);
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

function actionCheck(PDO $db): never
{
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
 * Whether the address has used up its failed redemptions for now. Old
 * failures are removed on the way, so the table holds at most the limit per
 * address and window.
 */
function isThrottled(PDO $db, string $ip): bool
{
    $since = time() - REDEEM_FAILURE_WINDOW;
    $stmt = $db->prepare('SELECT COUNT(*) FROM redemption_failures WHERE ip = ? AND failed_at > ?');
    $stmt->execute([$ip, $since]);
    $count = (int)$stmt->fetchColumn();
    $stmt->closeCursor();
    return $count >= REDEEM_FAILURE_LIMIT;
}

function recordFailure(PDO $db, string $ip): void
{
    $now = time();
    $db->prepare('DELETE FROM redemption_failures WHERE failed_at <= ?')
        ->execute([$now - REDEEM_FAILURE_WINDOW]);
    $db->prepare('INSERT INTO redemption_failures (ip, failed_at) VALUES (?, ?)')
        ->execute([$ip, $now]);
}

function actionRedeem(PDO $db, string $invalidpage): never
{
    $typed = field('coupcode');
    $ip = (string)($_SERVER['REMOTE_ADDR'] ?? '');
    // Guessing codes: after too many failures from one address, nothing more
    // is looked up for it until the window has passed.
    if (isThrottled($db, $ip)) {
        redirectTo($invalidpage);
    }
    $stmt = $db->prepare('SELECT id, expired, expirtype, expirdays, expirdate, orderurl,
        createdate FROM coupons WHERE code_key = ?');
    $stmt->execute([codeKey($typed)]);
    $row = $stmt->fetch(PDO::FETCH_ASSOC);
    // An open cursor would hold an old read snapshot, and SQLite could then
    // not take the write lock below.
    $stmt->closeCursor();
    if ($typed === '' || $row === false || !isCurrent($row, new DateTimeImmutable('today'))) {
        recordFailure($db, $ip);
        redirectTo($invalidpage);
    }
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
            recordFailure($db, $ip);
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
    redirectTo($row['orderurl']);
}

// ---------------------------------------------------------------------------

if (($_SERVER['REQUEST_METHOD'] ?? '') !== 'POST') {
    fail('send the request with POST', 405);
}

$action = field('action');
if ($action !== '7') {
    requireAdmin(is_string($adminuser) ? $adminuser : '', is_string($adminhash) ? $adminhash : '',
        $allowopenadmin === true);
}
try {
    $db = connect($dsn, $hostname, $database, $username, $password);
    match ($action) {
        '1' => actionCheck($db),
        '2' => actionAdd($db),
        '3' => actionEdit($db),
        '4' => actionDelete($db),
        '5' => actionList($db),
        '6' => actionStatistics($db),
        '7' => actionRedeem($db, $invalidpage),
        '8' => actionCodeExists($db),
        '9' => actionGet($db),
        default => fail('unknown action', 400),
    };
} catch (PDOException $e) {
    fail('the database cannot be used', 500, $e->getMessage());
}
