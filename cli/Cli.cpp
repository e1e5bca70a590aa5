#include "cli/Cli.h"

#include "cli/TerminalText.h"
#include "coupons/CodeBatch.h"
#include "coupons/Coupon.h"
#include "coupons/CouponCsv.h"
#include "coupons/CouponInput.h"
#include "coupons/CouponRecord.h"
#include "coupons/CouponService.h"
#include "coupons/Csv.h"
#include "coupons/ListReply.h"
#include "coupons/LocalSettings.h"
#include "coupons/OrderPage.h"
#include "http/SocketStack.h"
#include "http/TextUtils.h"
#include "http/URI.h"
#include "platform/DateTime.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <istream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>

namespace quillory {

namespace {

// A command line that cannot be carried out as written (exit status 2).
class EUsage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// A command that failed (exit status 1).
class EFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Options that take a value, and flags, of the add and edit commands.
const std::set<std::string> kValueOptions = {"site",   "code",   "name",       "type",
                                             "days",   "date",   "order-page", "comments",
                                             "prefix", "suffix", "length",     "alphabet"};
// The options of generate-coupons alone: how its codes are drawn.
const std::set<std::string> kCodeRuleOptions = {"prefix", "suffix", "length", "alphabet"};
const std::set<std::string> kFlagOptions = {"expired", "not-expired", "no-header", "yes", "help"};
// Output blocks written at once: big enough that a long listing costs a few
// writes, small enough to stay in the cache.
constexpr std::size_t kOutputBlock = 256 * 1024;
// The fields a listing reads: id, code, name, expired, the three of the
// expiry, the order page, and up to the use count and status of a list with
// details (the last two of its twelve fields).
constexpr std::size_t kListedFields = kDetailedRecordFields;
// The file name that stands for standard input or output.
const std::string kStandardStream = "-";

struct TCommandLine {
    std::vector<std::string> Words; // the command and its arguments
    std::map<std::string, std::string> Values;
    std::set<std::string> Flags;

    std::optional<std::string> Value(const std::string& name) const {
        auto it = Values.find(name);
        if (it == Values.end())
            return std::nullopt;
        return it->second;
    }
};

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    TCommandLine cl;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-h") {
            cl.Flags.insert("help");
            continue;
        }
        if (a.size() < 3 || a.compare(0, 2, "--") != 0) {
            cl.Words.push_back(a);
            continue;
        }
        std::string name = a.substr(2);
        std::optional<std::string> value;
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.erase(eq);
        }
        if (kFlagOptions.count(name)) {
            if (value)
                throw EUsage("--" + name + " takes no value.");
            cl.Flags.insert(name);
        } else if (kValueOptions.count(name)) {
            if (!value) {
                if (i + 1 >= args.size())
                    throw EUsage("--" + name + " needs a value.");
                value = args[++i];
            }
            if (cl.Values.count(name))
                throw EUsage("--" + name + " is given twice.");
            cl.Values[name] = *value;
        } else {
            throw EUsage("Unknown option --" + name + ".");
        }
    }
    return cl;
}

bool IsDecimal(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::string Lower(std::string text) {
    for (char& ch : text)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
}

std::string ExpiryTypeFromOption(const std::string& v) {
    if (TrimText(v).empty())
        throw EUsage("--type must be one-time, days, date or none.");
    if (auto type = ExpiryTypeFromWord(v))
        return *type;
    throw EUsage("--type must be one-time, days, date or none, not \"" + v + "\".");
}

// The option that sets an expiry type, as messages name it.
std::string TypeOptionText(const std::string& type) {
    return type == "1"   ? "--type one-time"
           : type == "2" ? "--type days"
           : type == "3" ? "--type date"
                         : "--type none";
}

void ApplyOptions(const TCommandLine& cl, TCoupon& c) {
    if (auto v = cl.Value("code"))
        c.Code = *v;
    if (auto v = cl.Value("name"))
        c.Name = *v;
    if (cl.Flags.count("expired") && cl.Flags.count("not-expired"))
        throw EUsage("--expired and --not-expired exclude each other.");
    if (cl.Flags.count("expired"))
        c.SetExpiredText("1");
    if (cl.Flags.count("not-expired"))
        c.SetExpiredText("0");
    const auto days = cl.Value("days"), date = cl.Value("date");
    if (days && date)
        throw EUsage("--days and --date exclude each other: a coupon expires after a number of "
                     "days or on a date.");
    // --days and --date say which expiry they mean; --type may repeat it but
    // not contradict it.
    if (auto v = cl.Value("type")) {
        const std::string type = ExpiryTypeFromOption(*v);
        if (days && type != "2")
            throw EUsage("--days belongs to --type days, not " + TypeOptionText(type) + ".");
        if (date && type != "3")
            throw EUsage("--date belongs to --type date, not " + TypeOptionText(type) + ".");
        c.SetExpiryText(type);
    } else if (days) {
        c.Expiry = TExpiryKind::ByDays;
    } else if (date) {
        c.Expiry = TExpiryKind::ByDate;
    }
    if (days)
        c.SetDaysText(*days);
    if (date)
        c.SetExpiryDateText(*date);
    if (auto v = cl.Value("order-page"))
        c.OrderPage = *v;
    if (auto v = cl.Value("comments"))
        c.Comments = *v;
}

// `text` with its double quotes removed, escaped for the terminal. Values
// rarely hold a quote: those are escaped in place, without a copy.
// Whether a record read in place (n fields, the first kListedFields kept)
// ends in a use count and a status.
bool HasDetails(const std::string_view* f, std::size_t n) {
    return n >= kCouponRecordFields + 2 && n <= kListedFields && CountFromText(f[n - 2]) &&
           (f[n - 1] == kStatusActive || f[n - 1] == kStatusUsedUp || f[n - 1] == kStatusExpired);
}

void AppendEscapedUnquoted(std::string& out, std::string_view text) {
    if (text.find('"') == std::string_view::npos)
        AppendEscaped(out, text);
    else
        AppendEscaped(out, RemoveQuotes(text));
}

// The expiry column of a listing: `days` and `date` as the record holds them
// (quotes are removed here, as the record tables say).
void AppendExpiry(std::string& out, std::string_view type, std::string_view days,
                  std::string_view date) {
    switch (ExpiryFromText(type)) {
    case TExpiryKind::OneTimeUse:
        out += "one time use";
        break;
    case TExpiryKind::ByDays:
        AppendEscapedUnquoted(out, days);
        out += " day(s)";
        break;
    case TExpiryKind::ByDate:
        out += "until ";
        AppendEscapedUnquoted(out, date);
        break;
    default:
        out += "none";
    }
}

std::string ExpiryText(const TCoupon& c) {
    std::string out;
    AppendExpiry(out, c.ExpiryText(), c.DaysText(), c.ExpiryDateText());
    return out;
}

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

bool EndsWithNoCase(const std::string& text, std::string_view suffix) {
    if (text.size() < suffix.size())
        return false;
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - suffix.size() + i])) !=
            suffix[i])
            return false;
    return true;
}

// The site address as messages show it, its password masked. An address
// given without its scheme ("ann:secret@shop.example") is masked as if it
// had one, so a hint that repeats it never repeats the password.
std::string MaskedSite(const std::string& site) {
    if (site.find("://") != std::string::npos)
        return DisplaySite(site);
    const std::string scheme = "http://";
    return DisplaySite(scheme + site).substr(scheme.size());
}

// Why a site address cannot be used, with a hint at what to give instead, or
// nothing when it can. `option` names where the address came from.
std::optional<std::string> SiteProblem(const std::string& site, const std::string& from) {
    const std::string shown = MaskedSite(site);
    if (!StartsWithNoCase(site, "http://") && !StartsWithNoCase(site, "https://")) {
        std::string hint;
        if (site.find("://") == std::string::npos)
            hint = "; give the whole address, for example https://" + shown;
        return "The site address " + from + " \"" + shown +
               "\" does not start with http:// or https://" + hint + ".";
    }
    std::string folder = shown;
    if (EndsWithNoCase(folder, std::string("/") + kCouponScriptName)) {
        folder.resize(folder.size() - std::char_traits<char>::length(kCouponScriptName) - 1);
        return "The site address " + from + " \"" + shown + "\" names the script itself; give " +
               "the folder that holds " + kCouponScriptName + ", for example " + folder + ".";
    }
    return std::nullopt;
}

// A failure to connect, as people put it ("connection refused"), from the
// kind of the failure; nothing for failures after the connection was made.
std::optional<std::string> ConnectFailure(const TServiceFailure& failure) {
    switch (failure.Kind) {
    case TFailureKind::Refused:
        return "connection refused";
    case TFailureKind::UnknownHost:
        return "host not found";
    case TFailureKind::TimedOut:
        // Only a connect stands for a socket error; a read ran out of time
        // on a connection that was made.
        if (failure.SocketError != 0)
            return "connection timed out";
        return std::nullopt;
    case TFailureKind::Unreachable: {
        static const std::pair<int, const char*> kWhere[] = {{WSAEHOSTUNREACH, "no route to host"},
                                                             {WSAEHOSTDOWN, "host is down"},
                                                             {WSAENETDOWN, "network is down"}};
        for (const auto& [number, reason] : kWhere)
            if (failure.SocketError == number)
                return std::string(reason);
        return "network is unreachable";
    }
    default:
        return std::nullopt;
    }
}

// A text from the server or the transport on one line: line breaks become
// blanks, and a long text (an error page) is cut.
std::string OneLine(const std::string& text, std::size_t limit = 300) {
    std::string out;
    for (char ch : text) {
        if (ch == '\r' || ch == '\n') {
            if (!out.empty() && out.back() != ' ')
                out += ' ';
        } else {
            out += ch;
        }
    }
    out = TrimText(out);
    if (out.size() > limit)
        out = out.substr(0, limit) + "...";
    return out;
}

// How a command line names one coupon: by id (digits only) or by code.
struct TCouponRef {
    bool ById = false;
    std::string Text; // the id, or the code without its "code:" prefix

    // "id 7" or "code SAVE10", for messages.
    std::string Label() const { return (ById ? "id " : "code ") + Text; }
};

// An argument made of digits is an id; anything else is a code. "code:"
// before a text makes it a code even when it is all digits.
TCouponRef ParseCouponRef(const std::string& arg) {
    static const std::string kCodePrefix = "code:";
    if (arg.compare(0, kCodePrefix.size(), kCodePrefix) == 0) {
        const std::string code = TrimCouponCode(arg.substr(kCodePrefix.size()));
        if (code.empty())
            throw EUsage("\"code:\" needs the code after it.");
        return {false, code};
    }
    const std::string text = TrimCouponCode(arg);
    if (text.empty())
        throw EUsage("Give a coupon id or code, not an empty text.");
    return {IsDecimal(text), text};
}

class TCli {
public:
    TCli(const TCommandLine& cl, std::istream& in, std::ostream& out, std::ostream& err,
         bool terminal)
        : FLine(cl), FIn(in), FOut(out), FErr(err), FTerminal(terminal),
          FService(FHTTP, [this] { return FSite; }) {
        // Like the manager's window: follow the site's redirects, keep its cookies.
        FHTTP.HandleRedirects = true;
        FHTTP.AllowCookies = true;
    }

    int Run();
    // The site address as the user gave it (for keeping its password out of
    // every message).
    const std::string& Site() const { return FSite; }

private:
    void Connect();
    // The service's address as messages show it.
    std::string ShownURL() const;
    [[noreturn]] void Failed(const std::string& what);
    void NeedArguments(std::size_t min, std::size_t max);
    std::vector<TCoupon> FetchCoupons(bool details = false);
    TCoupon FetchCoupon(const std::string& id);
    // The coupon `ref` names; throws EFailed naming it when there is none.
    TCoupon FindCoupon(const TCouponRef& ref);
    // The coupon of `coupons` with the code `code`: the same code, or else
    // the only one equal in any letter case (as redemption matches codes),
    // blanks around stored codes ignored. Nothing when none matches.
    std::optional<TCoupon> FindCode(const std::vector<TCoupon>& coupons, const std::string& code);
    int AddOne(TCoupon c);
    bool ConfirmDeleteAll(std::size_t count);
    std::string ReadImportBytes();

    int Check();
    int List();
    int Get();
    int Add();
    int Edit();
    int Delete();
    int Exists();
    int Generate();
    int GenerateCoupons();
    int Stats();
    int Export();
    int Import();

    const TCommandLine& FLine;
    std::istream& FIn;
    std::ostream& FOut;
    std::ostream& FErr;
    bool FTerminal;
    std::string FSite;
    THTTPClient FHTTP;
    TCouponService FService;
};

void TCli::Connect() {
    if (auto site = FLine.Value("site")) {
        FSite = *site;
        if (FSite.empty())
            throw EUsage("--site needs a site address.");
        if (auto problem = SiteProblem(FSite, "given with --site"))
            throw EUsage(*problem);
    } else {
        TLocalSettings local;
        local.Load();
        const std::string& settings = local.Path();
        FSite = local.Values().WebServer;
        if (FSite.empty())
            throw EFailed("No site address: give --site URL, or set \"webserver\" in section "
                          "[Settings] of " +
                          settings + ".");
        if (auto problem = SiteProblem(FSite, "in " + settings))
            throw EFailed(*problem);
    }
    // "https://shop.example/coupons/" means the same folder as without the
    // slash; requests then go to ".../coupons/couponsactions.php", not "//".
    while (!FSite.empty() && FSite.back() == '/')
        FSite.pop_back();
}

std::string TCli::ShownURL() const {
    return DisplaySite(FSite) + "/" + kCouponScriptName;
}

void TCli::Failed(const std::string& what) {
    // 401: the user name or password; 403: the server's own words (for
    // instance that the seller has yet to set credentials in coupsettings.php).
    const TServiceFailure& failure = FService.LastFailure();
    if (failure.Kind == TFailureKind::ServiceRefusal)
        throw EFailed(FService.LastRefusal());
    if (auto reason = ConnectFailure(failure)) {
        // The host and port the client last tried: after a redirect, those
        // of its target, not the site's.
        const TURI& uri = FHTTP.URL();
        std::string port = uri.Port;
        if (port.empty()) {
            try {
                port = std::to_string(DefaultPort(uri.Protocol));
            } catch (const std::exception&) {
            }
        }
        throw EFailed("Cannot connect to " + uri.Host + (port.empty() ? "" : ":" + port) + ": " +
                      *reason);
    }
    std::string why = OneLine(failure.Detail);
    if (why.empty()) {
        why = "the server replied \"" + OneLine(FService.LastReply()) + "\"";
    } else if (failure.Kind == TFailureKind::NotAList) {
        // No list at all: what came instead says why.
        why += " The server replied \"" + OneLine(FService.LastReply()) + "\".";
    } else if (!failure.ServerText.empty()) {
        // The status line alone rarely says why: the server's reply does
        // ("ERROR: cannot connect to the database").
        why += ": " + OneLine(failure.ServerText);
    }
    throw EFailed(what + " (" + ShownURL() + "): " + why);
}

void TCli::NeedArguments(std::size_t min, std::size_t max) {
    const std::size_t n = FLine.Words.size() - 1;
    if (n < min || n > max)
        throw EUsage("Wrong number of arguments for \"" + FLine.Words[0] +
                     "\"; see quillory-cli --help.");
}

std::vector<TCoupon> TCli::FetchCoupons(bool details) {
    std::vector<TCoupon> coupons;
    if (!FService.RefreshCoupons(
            [&](const std::string& reply) { coupons = DecodeCouponList(reply, details); }, details))
        Failed("Cannot load the coupon list");
    return coupons;
}

TCoupon TCli::FetchCoupon(const std::string& id) {
    std::string record;
    if (!FService.GetCoupon(id, record)) {
        if (FService.LastFailure().Kind == TFailureKind::None)
            throw EFailed("There is no coupon with id " + id +
                          " (for a code made of digits, write code:" + id + ").");
        Failed("Cannot load coupon " + id);
    }
    try {
        auto coupons = DecodeCouponList(record);
        if (!coupons.empty())
            return coupons.front();
    } catch (const EListReplyError& e) {
        throw EFailed("The record of coupon " + id + " cannot be read: " + e.what());
    }
    throw EFailed("The server sent no record for coupon " + id + ".");
}

std::optional<TCoupon> TCli::FindCode(const std::vector<TCoupon>& coupons,
                                      const std::string& code) {
    for (const auto& c : coupons)
        if (c.Code == code)
            return c;
    std::vector<const TCoupon*> alike;
    for (const auto& c : coupons)
        if (text::SameText(TrimCouponCode(c.Code), code))
            alike.push_back(&c);
    if (alike.empty())
        return std::nullopt;
    if (alike.size() > 1) {
        std::string ids;
        for (const auto* c : alike)
            ids += (ids.empty() ? "" : ", ") + c->Id;
        throw EFailed("The code " + code + " matches several coupons (ids " + ids +
                      "); give the id instead.");
    }
    return *alike.front();
}

TCoupon TCli::FindCoupon(const TCouponRef& ref) {
    if (ref.ById)
        return FetchCoupon(ref.Text);
    if (auto c = FindCode(FetchCoupons(), ref.Text))
        return *c;
    throw EFailed("There is no coupon with the code " + ref.Text + ".");
}

int TCli::Check() {
    NeedArguments(0, 0);
    TOrderPages orders = TOrderPages::Unknown;
    if (!FService.CheckServiceDetails(orders))
        Failed("The coupon service is not ready");
    FOut << "The coupon service at " << ShownURL() << " is ready.\n";
    // A server from before protected order pages does not say, and
    // neither does the check then.
    if (orders == TOrderPages::Protected)
        FOut << kReplyOrdersProtected << "\n";
    else if (orders == TOrderPages::NotProtected)
        FOut << kReplyOrdersNotProtected << "\n";
    return 0;
}

int TCli::List() {
    NeedArguments(0, 0);
    const bool header = !FLine.Flags.count("no-header");
    // Rows are formatted straight from the reply's fields into one block that
    // is written whenever it fills: 100,000 coupons cost a few dozen writes,
    // not one per line, and no copy of the whole listing is held. Like the
    // window's list, the rows before a record that cannot be read stay (here:
    // are printed), and the command then fails.
    std::string block;
    block.reserve(kOutputBlock + 4096);
    auto write = [&] {
        FOut.write(block.data(), static_cast<std::streamsize>(block.size()));
        block.clear();
    };
    std::size_t count = 0;
    const bool listed = FService.RefreshCoupons(
        [&](const std::string& reply) {
            if (header)
                block = "ID\tCode\tName\tExpired\tExpiry\tOrder page\tUses\tStatus\n";
            // The fields are read where they stand in the reply and each row is
            // formatted while its record is still in the cache: no copy of the
            // reply, no allocation per record or field.
            ForEachListRecordInPlace(reply, kCouponRecordFields, kListedFields,
                                     [&](const std::string_view* f, std::size_t n) {
                                         AppendEscapedUnquoted(block, f[0]);
                                         block += '\t';
                                         AppendEscaped(block, f[1]);
                                         block += '\t';
                                         AppendEscaped(block, f[2]);
                                         block += ExpiredFromText(f[3]) ? "\tTrue\t" : "\tFalse\t";
                                         AppendExpiry(block, f[4], f[5], f[6]);
                                         block += '\t';
                                         AppendEscaped(block, f[7]);
                                         // Empty cells when the server sent no
                                         // details for the record.
                                         block += '\t';
                                         if (HasDetails(f, n)) {
                                             block.append(f[n - 2]);
                                             block += '\t';
                                             block.append(f[n - 1]);
                                         } else {
                                             block += '\t';
                                         }
                                         block += '\n';
                                         ++count;
                                         if (block.size() >= kOutputBlock)
                                             write();
                                     });
        },
        true);
    if (!listed) {
        write();
        Failed("Cannot load the coupon list");
    }
    if (header)
        block += std::to_string(count) + " coupon(s)\n";
    write();
    return 0;
}

int TCli::Get() {
    NeedArguments(1, 1);
    const TCouponRef ref = ParseCouponRef(FLine.Words[1]);
    TCoupon c;
    if (ref.ById) {
        c = FetchCoupon(ref.Text);
        // A single coupon's record has no details: they come from the list.
        FService.RefreshCoupons(
            [&](const std::string& reply) {
                ForEachListRecordInPlace(reply, kCouponRecordFields, kListedFields,
                                         [&](const std::string_view* f, std::size_t n) {
                                             if (HasDetails(f, n) &&
                                                 TrimText(RemoveQuotes(f[0])) == c.Id) {
                                                 c.SetUsesText(std::string(f[n - 2]));
                                                 c.Status = f[n - 1];
                                             }
                                         });
            },
            true);
    } else if (auto found = FindCode(FetchCoupons(true), ref.Text)) {
        c = *found;
    } else {
        throw EFailed("There is no coupon with the code " + ref.Text + ".");
    }
    auto e = [](const std::string& v) { return EscapeControls(v); };
    FOut << "ID: " << e(c.Id) << "\nCode: " << e(c.Code) << "\nName: " << e(c.Name)
         << "\nExpired: " << (c.Expired ? "True" : "False") << "\nExpiry: " << ExpiryText(c)
         << "\nDays: " << e(c.DaysText()) << "\nExpiry date: " << e(c.ExpiryDateText())
         << "\nOrder page: " << e(c.OrderPage) << "\nCreated: " << e(c.CreateDate)
         << "\nComments: " << e(c.Comments) << "\n";
    // Only from a server that sends them.
    if (c.Uses)
        FOut << "Uses: " << *c.Uses << "\nStatus: " << e(c.Status) << "\n";
    return 0;
}

int TCli::AddOne(TCoupon c) {
    if (auto problem = CheckCouponInput(c))
        throw EFailed(*problem);
    switch (FService.AddCoupon(c)) {
    case TCouponResult::Done:
        FOut << "Added coupon " << EscapeControls(c.Code) << ".\n";
        return 0;
    case TCouponResult::CodeExists:
        throw EFailed("The code " + c.Code + " is already in use; choose another code.");
    default:
        Failed("The coupon was not added");
    }
}

int TCli::Add() {
    NeedArguments(0, 0);
    TCoupon c;
    c.SetExpiryDateText(TodayYMD());
    ApplyOptions(FLine, c);
    if (!FLine.Value("code")) {
        // No code given: draw a free one as the editor's Generate does.
        if (!FService.CheckService())
            Failed("The coupon service is not ready");
        auto code = GenerateCouponCode(FService, 1000);
        if (!code || FService.LastFailure().Kind != TFailureKind::None)
            Failed("No free code could be found");
        c.Code = *code;
    }
    return AddOne(c);
}

int TCli::Edit() {
    NeedArguments(1, 1);
    const TCouponRef ref = ParseCouponRef(FLine.Words[1]);
    TCoupon c = FindCoupon(ref);
    const std::string id = c.Id;
    const std::string oldCode = TrimCouponCode(c.Code);
    // The flag goes back as "1" or "0", whatever form the server keeps it in.
    c.SetExpiredText(c.Expired ? "1" : "0");
    ApplyOptions(FLine, c);
    if (auto problem = CheckCouponInput(c, oldCode))
        throw EFailed(*problem);
    c.CreateDate = TodayYMD();
    switch (FService.EditCoupon(c)) {
    case TCouponResult::Done:
        FOut << "Saved coupon " << id << " (" << EscapeControls(c.Code) << ").\n";
        return 0;
    case TCouponResult::NoSuchCoupon:
        throw EFailed("There is no coupon with id " + id + " any more.");
    default:
        if (FService.LastReply() == kReplyExistRecord)
            throw EFailed("The code " + c.Code + " is in use by another coupon.");
        Failed("The coupon was not saved");
    }
}

bool TCli::ConfirmDeleteAll(std::size_t count) {
    FErr << "Delete all " << count
         << " coupon(s) and every redemption record? This cannot be undone. Type yes to "
            "confirm: "
         << std::flush;
    std::string answer;
    if (!std::getline(FIn, answer))
        return false;
    answer = Lower(TrimText(answer));
    return answer == "yes" || answer == "y";
}

// Whether a word is a list of ids ("3,7,9", "3,"): digits and commas only.
bool IsIdList(const std::string& word) {
    return word.find_first_of("0123456789") != std::string::npos &&
           word.find_first_not_of("0123456789,") == std::string::npos;
}

int TCli::Delete() {
    if (FLine.Words.size() < 2)
        NeedArguments(1, 1);
    const bool all = FLine.Words.size() == 2 && FLine.Words[1] == "all";
    if (all) {
        // Every coupon and every redemption record go: never without a yes.
        const bool confirmed = FLine.Flags.count("yes") > 0;
        if (!confirmed && !FTerminal)
            throw EUsage("\"delete all\" removes every coupon and every redemption record; add "
                         "--yes to confirm it when no one can be asked.");
        const std::size_t count = FetchCoupons().size();
        if (count == 0) {
            FOut << "There are no coupons to delete.\n";
            return 0;
        }
        if (!confirmed && !ConfirmDeleteAll(count))
            throw EFailed("Nothing was deleted.");
        if (!FService.DeleteCoupons("all"))
            Failed("The coupons were not deleted");
        FOut << "Deleted every coupon (" << count << ").\n";
        return 0;
    }
    std::vector<TCouponRef> refs;
    for (std::size_t i = 1; i < FLine.Words.size(); ++i) {
        const std::string& word = FLine.Words[i];
        if (word == "all")
            throw EUsage("\"all\" stands alone: delete all (for a coupon whose code is all, "
                         "write code:all).");
        if (!IsIdList(word)) {
            refs.push_back(ParseCouponRef(word));
            continue;
        }
        std::size_t start = 0;
        for (;;) {
            const std::size_t comma = word.find(',', start);
            const std::string id = word.substr(start, comma - start);
            if (!id.empty())
                refs.push_back({true, id});
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }
    // Every coupon named must exist: the service itself says "OK" to ids it
    // does not have, which would report a deletion that never happened.
    const auto coupons = FetchCoupons();
    std::vector<std::string> ids, missing;
    for (const TCouponRef& ref : refs) {
        std::optional<TCoupon> found;
        if (ref.ById) {
            // "007" names coupon 7.
            const auto digits = [](const std::string& id) {
                const std::string t = TrimText(id);
                const auto first = t.find_first_not_of('0');
                return first == std::string::npos ? std::string("0") : t.substr(first);
            };
            for (const auto& c : coupons)
                if (digits(c.Id) == digits(ref.Text))
                    found = c;
        } else {
            found = FindCode(coupons, ref.Text);
        }
        if (!found)
            missing.push_back(ref.Label());
        else if (std::find(ids.begin(), ids.end(), TrimText(found->Id)) == ids.end())
            ids.push_back(TrimText(found->Id));
    }
    if (!missing.empty()) {
        std::string names;
        for (const auto& m : missing)
            names += (names.empty() ? "" : ", ") + m;
        throw EFailed("No coupon has " + names + "; nothing was deleted.");
    }
    std::string list;
    for (const auto& id : ids)
        list += (list.empty() ? "" : ",") + id;
    if (!FService.DeleteCoupons(list))
        Failed("The coupons were not deleted");
    FOut << "Deleted coupon(s) " << list << ".\n";
    return 0;
}

int TCli::Exists() {
    NeedArguments(1, 1);
    const std::string& code = FLine.Words[1];
    const bool exists = FService.CouponCodeExists(code);
    if (FService.LastFailure().Kind != TFailureKind::None)
        Failed("The code could not be tested");
    FOut << EscapeControls(code) << (exists ? ": in use\n" : ": free\n");
    return 0;
}

int TCli::Generate() {
    NeedArguments(0, 1);
    int count = 1;
    if (FLine.Words.size() == 2) {
        const std::string& n = FLine.Words[1];
        if (!IsDecimal(n) || n.size() > 4 || std::stoi(n) < 1 || std::stoi(n) > 1000)
            throw EUsage("generate takes a count from 1 to 1000.");
        count = std::stoi(n);
    }
    // A failed exchange would make every code look free.
    if (!FService.CheckService())
        Failed("The coupon service is not ready");
    std::vector<std::string> codes;
    while (static_cast<int>(codes.size()) < count) {
        auto code = GenerateCouponCode(FService, 1000, codes);
        if (FService.LastFailure().Kind != TFailureKind::None)
            Failed("A code could not be tested");
        if (!code)
            throw EFailed("No free code found after 1000 attempts.");
        codes.push_back(*code);
    }
    for (const auto& c : codes)
        FOut << c << '\n';
    return 0;
}

int TCli::GenerateCoupons() {
    NeedArguments(1, 1);
    TCodeRules rules;
    const std::string& n = FLine.Words[1];
    if (!IsDecimal(n) || n.size() > 5 || std::stoi(n) < 1 || std::stoi(n) > kMaxBatchCoupons)
        throw EUsage("generate-coupons takes a count from 1 to " +
                     std::to_string(kMaxBatchCoupons) + ".");
    rules.Count = std::stoi(n);
    if (auto v = FLine.Value("length")) {
        if (!IsDecimal(*v) || v->size() > 3)
            throw EUsage("--length takes a whole number from " + std::to_string(kMinCodeLength) +
                         " to " + std::to_string(kMaxCodeLength) + ".");
        rules.Length = std::stoi(*v);
    }
    if (auto v = FLine.Value("alphabet")) {
        auto alphabet = CodeAlphabetFromWord(*v);
        if (!alphabet)
            throw EUsage("--alphabet must be letters, digits or both, not \"" + *v + "\".");
        rules.Alphabet = *alphabet;
    }
    rules.Prefix = FLine.Value("prefix").value_or("");
    rules.Suffix = FLine.Value("suffix").value_or("");
    if (auto problem = CodeRulesProblem(rules))
        throw EUsage(*problem);
    TCoupon pattern;
    pattern.SetExpiryDateText(TodayYMD());
    ApplyOptions(FLine, pattern);
    // The values are checked once, with a code like those to be drawn.
    pattern.Code =
        rules.Prefix + std::string(static_cast<std::size_t>(rules.Length), 'A') + rules.Suffix;
    if (auto problem = CheckCouponInput(pattern))
        throw EFailed(*problem);
    const TBatchResult result = AddCouponBatch(FService, pattern, rules);
    for (const auto& c : result.Added)
        FOut << EscapeControls(c.Code) << '\n';
    if (result.NotAdded.empty())
        return 0;
    FErr << result.Added.size() << " of " << rules.Count << " coupon(s) added.\n";
    for (const auto& [c, row] : result.NotAdded)
        if (row.State != TBulkRowState::NotSent)
            FErr << "Not added " << EscapeControls(c.Code) << ": " << EscapeControls(row.Reason)
                 << "\n";
    if (FService.LastFailure().Kind != TFailureKind::None)
        Failed("Generating coupons stopped");
    throw EFailed(std::to_string(result.NotAdded.size()) + " coupon(s) were not added.");
}

int TCli::Stats() {
    NeedArguments(0, 0);
    std::vector<TRedemptionRecord> uses;
    if (!FService.LoadStatistics(
            [&](const std::string& reply) { uses = DecodeRedemptionList(reply); }))
        Failed("Cannot load the statistics");
    const bool header = !FLine.Flags.count("no-header");
    std::string text;
    if (header)
        text = "Code\tDate used\tComputer IP\n";
    for (const auto& u : uses) {
        AppendEscaped(text, u.Code);
        text += '\t';
        AppendEscaped(text, u.DateUsed);
        text += '\t';
        AppendEscaped(text, u.ComputerIP);
        text += '\n';
    }
    if (header)
        text += std::to_string(uses.size()) + " redemption(s)\n";
    FOut << text;
    return 0;
}

int TCli::Export() {
    NeedArguments(1, 1);
    // With the details: each coupon's use count goes into the backup.
    const auto coupons = FetchCoupons(true);
    const std::string text = FormatCouponCsv(coupons);
    const std::size_t withoutUses = static_cast<std::size_t>(
        std::count_if(coupons.begin(), coupons.end(), [](const TCoupon& c) { return !c.Uses; }));
    const std::string note =
        withoutUses == 0 ? std::string()
                         : "The service sent no use count for " + std::to_string(withoutUses) +
                               " coupon(s); restoring this file makes them unused.\n";
    if (FLine.Words[1] == kStandardStream) {
        // The CSV alone goes to standard output; the summary to the messages.
        FOut.write(text.data(), static_cast<std::streamsize>(text.size()));
        FOut.flush();
        if (!FOut)
            throw EFailed("The coupons could not be written to standard output.");
        FErr << note << "Exported " << coupons.size() << " coupon(s).\n";
        return 0;
    }
    try {
        WriteWholeFile(FLine.Words[1], text);
    } catch (const std::exception& e) {
        throw EFailed(e.what());
    }
    FOut << note << "Exported " << coupons.size() << " coupon(s) to "
         << EscapeControls(FLine.Words[1]) << ".\n";
    return 0;
}

std::string TCli::ReadImportBytes() {
    const std::string& path = FLine.Words[1];
    if (path != kStandardStream)
        return ReadCouponCsvFile(path);
    std::string bytes;
    char block[65536];
    while (FIn.read(block, sizeof block) || FIn.gcount() > 0) {
        bytes.append(block, static_cast<std::size_t>(FIn.gcount()));
        if (bytes.size() > kMaxCouponCsvBytes)
            throw EFailed("The standard input holds more than 256 MiB; import reads at most "
                          "that much.");
    }
    if (FIn.bad())
        throw EFailed("The standard input could not be read.");
    return bytes;
}

int TCli::Import() {
    NeedArguments(1, 1);
    const bool fromInput = FLine.Words[1] == kStandardStream;
    const std::string source = fromInput ? "The standard input" : FLine.Words[1];
    std::vector<TCouponCsvRow> rows;
    try {
        rows = ReadCouponCsv(ReadImportBytes(), source);
    } catch (const EFailed&) {
        throw;
    } catch (const std::exception& e) {
        throw EFailed(e.what());
    }

    // Every row that passed the checks goes in one bulk add, answered row by
    // row; sent[i] is the row of coupons[i].
    std::vector<TCoupon> coupons;
    std::vector<std::size_t> sent(rows.size(), 0);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (!rows[r].Problem.empty())
            continue;
        sent[r] = coupons.size();
        coupons.push_back(rows[r].Coupon);
    }

    const std::vector<TBulkRowResult> results = FService.AddCoupons(coupons);
    int added = 0, refused = 0;
    // The added coupons that bring a use count, with their lines: a server
    // that does not take the count would make used coupons usable again.
    std::vector<std::pair<std::string, std::string>> restored; // line, code
    std::map<std::string, std::string> restoredUses;           // code, count
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const TCouponCsvRow& row = rows[r];
        const std::string where = "line " + std::to_string(row.Line);
        const std::string label = row.Code.empty() ? std::string() : " " + EscapeControls(row.Code);
        if (!row.Problem.empty()) {
            FOut << where << ": refused" << label << ": " << EscapeControls(row.Problem) << "\n";
            ++refused;
            continue;
        }
        const TCoupon& c = coupons[sent[r]];
        const TBulkRowResult& result = results[sent[r]];
        switch (result.State) {
        case TBulkRowState::Added:
            FOut << where << ": added" << label << "\n";
            ++added;
            if (c.Uses && *c.Uses != 0) {
                restored.emplace_back(where, c.Code);
                restoredUses[c.Code] = std::to_string(*c.Uses);
            }
            break;
        case TBulkRowState::CodeExists:
            FOut << where << ": refused" << label << ": the code is already in use.\n";
            ++refused;
            break;
        case TBulkRowState::Refused:
            // The server refused this row with its reason: the others may still go in.
            FOut << where << ": refused" << label << ": the server replied \""
                 << EscapeControls(OneLine(result.Reason, 200)) << "\".\n";
            ++refused;
            break;
        default:
            FOut << added << " added, " << refused << " refused before the stop.\n";
            Failed("Import stopped at " + where);
        }
    }
    FOut << added << " added, " << refused << " refused.\n";
    if (restored.empty())
        return refused == 0 ? 0 : 1;
    // Read the counts back: only the service can tell whether it kept them.
    int lost = 0;
    const auto stored = FetchCoupons(true);
    for (const auto& [where, code] : restored) {
        std::string kept;
        for (const auto& c : stored)
            if (c.Code == code && c.Uses)
                kept = std::to_string(*c.Uses);
        if (kept == restoredUses[code])
            continue;
        FOut << where << ": the service did not keep the use count of " << EscapeControls(code)
             << " (" << restoredUses[code] << ", now " << (kept.empty() ? "unknown" : kept)
             << ").\n";
        ++lost;
    }
    if (lost > 0)
        throw EFailed(std::to_string(lost) +
                      " use count(s) were not restored: used coupons may be usable again. The "
                      "service may be older than this program.");
    return refused == 0 ? 0 : 1;
}

int TCli::Run() {
    if (FLine.Words.empty())
        throw EUsage("No command given; see quillory-cli --help.");
    const std::string& command = FLine.Words[0];
    static const std::map<std::string, int (TCli::*)()> commands = {
        {"check", &TCli::Check},   {"list", &TCli::List},
        {"get", &TCli::Get},       {"add", &TCli::Add},
        {"edit", &TCli::Edit},     {"delete", &TCli::Delete},
        {"exists", &TCli::Exists}, {"generate", &TCli::Generate},
        {"stats", &TCli::Stats},   {"export", &TCli::Export},
        {"import", &TCli::Import}, {"generate-coupons", &TCli::GenerateCoupons}};
    auto it = commands.find(command);
    if (it == commands.end())
        throw EUsage("Unknown command \"" + command + "\"; see quillory-cli --help.");
    const bool couponOptions =
        command == "add" || command == "edit" || command == "generate-coupons";
    std::size_t codeRuleOptions = 0;
    for (const auto& name : kCodeRuleOptions)
        codeRuleOptions += FLine.Values.count(name);
    if (codeRuleOptions > 0 && command != "generate-coupons")
        throw EUsage("--prefix, --suffix, --length and --alphabet belong to "
                     "\"generate-coupons\" only.");
    if (command == "generate-coupons" && FLine.Values.count("code"))
        throw EUsage("generate-coupons draws the codes: --code does not go with it.");
    if (!couponOptions && (FLine.Values.size() > FLine.Values.count("site") ||
                           FLine.Flags.count("expired") || FLine.Flags.count("not-expired")))
        throw EUsage("Coupon field options belong to \"add\", \"edit\" and "
                     "\"generate-coupons\" only.");
    if (FLine.Flags.count("no-header") && command != "list" && command != "stats")
        throw EUsage("--no-header belongs to \"list\" and \"stats\" only.");
    if (FLine.Flags.count("yes") && command != "delete")
        throw EUsage("--yes belongs to \"delete\" only.");
    Connect();
    return (this->*(it->second))();
}

} // namespace

std::string CliHelpText() {
    return R"(Usage: quillory-cli [--site URL] COMMAND [ARGUMENTS] [OPTIONS]

Manages the coupons of a Quillory coupon service (couponsactions.php on the
seller's web site). Without --site the site address is read from the key
"webserver" in section [Settings] of settings.dat in the program's folder
(or in $XDG_CONFIG_HOME/quillory when that folder cannot be written).
Requests go to the site address followed by "/couponsactions.php".

Commands:
  check               Test that the coupon service answers, and say whether its
                      order pages are protected.
  list                List every coupon: id, code, name, expired, expiry, order
                      page, uses and status (active, used up or expired; both
                      empty when the server does not send them).
  get COUPON          Show every field of one coupon, with its uses and status.
  add [OPTIONS]       Add a coupon. Without --code a free code is generated.
  edit COUPON [OPTIONS]
                      Change a coupon; fields without an option keep their value.
  delete COUPON...    Delete coupons (e.g. 3,7,9 or SAVE10 SPRING), together
                      with their redemption records. Every one must exist;
                      otherwise nothing is deleted.
  delete all          Delete every coupon and every redemption record: asks
                      for confirmation on a terminal; give --yes otherwise.
  exists CODE         Tell whether a code is in use ("in use" or "free").
  generate [N]        Print N (default 1, at most 1000) unique codes of six
                      letters, each confirmed free by the service.
  generate-coupons N [OPTIONS]
                      Add N coupons (at most 10000) with codes drawn at random,
                      all sharing the coupon options below, and print their
                      codes. A code found taken is drawn anew. Code options:
    --prefix TEXT       Put TEXT before every code.
    --suffix TEXT       Put TEXT after every code.
    --length N          Draw N characters between them (4 to 32; default 8).
    --alphabet SET      letters, digits or both (default). Characters that
                        look alike are left out: 0, O, 1, I and L always, and
                        in codes of both also 2, 5 and 8 (Z, S, B).
  stats               List every redemption: code, date and time, computer IP.
  export FILE.csv     Write every coupon, with its use count, to a CSV file
                      (RFC 4180, header row); "-" writes it to standard output.
  import FILE.csv     Add the coupons of a CSV file ("-": standard input);
                      reports for every row whether it was added or refused,
                      and why. The coupons go in one request (a service
                      older than this program gets one request a coupon).

COUPON names one coupon by id or by code: an argument made of digits only is
an id (7); anything else is a code (SAVE10), matched in any letter case as
customers' codes are. For a code made of digits, write code: before it
(code:2024). delete also takes ids joined by commas (3,7,9).

Coupon options (add and edit; generate-coupons takes all but --code):
  --code CODE         The coupon code. Blanks around it are dropped; a code
                      with a blank inside is refused.
  --name NAME         The coupon name.
  --expired           Mark the coupon expired; --not-expired clears the mark.
  --type TYPE         Expiry: one-time (default), days, date or none.
  --days N            Valid for N days (implies --type days).
  --date YYYY-M-D     Valid through that day (implies --type date).
                      --days and --date exclude each other, and neither goes
                      with another --type.
  --order-page URL    The discounted order page customers are sent to: an
                      address starting with http:// or https://, a path on
                      the site starting with / (/order.html), or a path
                      relative to the script's folder (order.php).
  --comments TEXT     Free text.
Values may not contain "^" or the sequence "," (quote, comma, quote).

CSV columns: id, code, name, expired (1 or 0), expiry_type (one-time, days,
date, none, or 1, 2, 3, empty for none), days, expiry_date (yyyy-m-d),
order_page, comments, create_date, uses (how often the code was redeemed),
status (active, used up or expired; written by export, ignored by import).
Import needs code and name; the others take the defaults above; the id
column is ignored (the service assigns ids). Import reads files with a UTF-8
byte order mark and with commas, semicolons or tabs between the fields (as
the header row shows). Export writes a ' before every cell that starts with
=, +, -, @, a tab or a carriage return, so that no spreadsheet runs it as a
formula; import removes exactly that ', so the values come back unchanged.

Output of list, get and stats shows tabs, line breaks and other control
characters escaped (\t, \n, \x1b, and \\ for a backslash), so every coupon
stays on one line and its columns stay apart; export keeps every byte.

Options:
  --site URL          The folder of couponsactions.php on the site, with
                      http:// or https://, e.g. https://shop.example/coupons
                      (a user name and password may go before the host:
                      https://user:password@shop.example/coupons; messages
                      show the password as ***).
  --no-header         list and stats: rows only, no header and no count line.
  --yes               delete all: delete without asking.
  -h, --help          Show this text.
  --version           Show the program's version.

Exit status: 0 success; 1 the command failed (the message says why);
2 the command line is wrong. Import exits with 1 when any row was refused.
)";
}

namespace {

std::string ReplaceAll(std::string text, const std::string& what, const std::string& with) {
    if (what.empty())
        return text;
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// A message as it is printed: the site's password replaced wherever the
// address appears (errors of the HTTP client may quote it), control bytes
// escaped.
std::string ShownMessage(const std::string& message, const std::string& site) {
    std::string text = message;
    if (!site.empty()) {
        text = ReplaceAll(std::move(text), site, MaskedSite(site));
        // An address given without its scheme is read as if it had one.
        const std::string scheme = "http://";
        const std::string full = site.find("://") == std::string::npos ? scheme + site : site;
        // The password as written in the address (maybe percent-encoded) and
        // as the client decodes and sends it, wherever an error quotes part of it.
        const TUserInfo info = SplitUserInfo(full);
        if (info.HasPassword) {
            for (const std::string& password : {info.Password, URLDecode(info.Password)})
                if (!password.empty())
                    text = ReplaceAll(std::move(text), password, "***");
        }
    }
    return EscapeControls(text);
}

} // namespace

int RunCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
           std::ostream& err, bool terminal) {
    std::string site;
    try {
        const TCommandLine cl = ParseCommandLine(args);
        if (auto given = cl.Value("site"))
            site = *given;
        if (cl.Flags.count("help")) {
            out << CliHelpText();
            return 0;
        }
        TCli cli(cl, in, out, err, terminal);
        try {
            return cli.Run();
        } catch (...) {
            if (site.empty())
                site = cli.Site();
            throw;
        }
    } catch (const EUsage& e) {
        out.flush();
        err << "quillory-cli: " << ShownMessage(e.what(), site) << "\n";
        return 2;
    } catch (const std::exception& e) {
        out.flush();
        err << "quillory-cli: " << ShownMessage(e.what(), site) << "\n";
        return 1;
    }
}

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    return RunCli(args, std::cin, out, err, false);
}

} // namespace quillory
