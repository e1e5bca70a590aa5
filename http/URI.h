#pragma once
// Splitting URL texts into their parts and combining a path with the
// current one. Nothing is percent-encoded or decoded, except the user name
// and password of an address where they are used (URLDecode).
#include <cstddef>
#include <optional>
#include <string>

namespace quillory {

class TURI {
public:
    TURI() = default;
    explicit TURI(const std::string& url) { ParseURL(url); }

    // Replaces all parts with those of `url` (back-slashes read as "/").
    void ParseURL(const std::string& url);

    // Path + document + parameters: what goes on a request line.
    std::string RequestTarget() const { return Path + Document + Params; }

    std::string URI; // the URL text after back-slashes were replaced
    std::string Protocol;
    std::string Username;
    std::string Password;
    std::string Host;
    std::string Port;
    std::string Path;     // directory part, ends with "/" when not empty
    std::string Document; // last segment
    std::string Params;   // begins with "?" (or "=" when there is no "?")
    std::string Bookmark; // text after "#"
};

// Where the user part ("user:password@") of an address lies. Every reader
// of user information goes through this one function: the connection (Basic
// authentication), the masking of passwords in messages, the form code's
// address and the command line, so they can never split one address in
// different places.
//
// The rules, on the address text after "://":
// - The user part ends at the LAST "@" before the first "/". A raw "@" in a
//   password therefore works ("ann:p@ss@host" is user ann, password p@ss),
//   as it does in browsers.
// - A "?", "#" or back-slash written raw in the user part makes the address
//   ambiguous: browsers and other tools end the host part there (and a
//   back-slash reads as "/" here too), so the same text would name another
//   host to them. Such an address is refused for connecting (UserInfoProblem
//   says why, without quoting the password). The same holds for a raw "/":
//   "http://ann:pa/ss@host/" is taken as ambiguous when the part before that
//   "/" has a port that is not a number and an "@" follows in the next
//   segment.
// - Written percent-encoded (%3F, %23, %5C, %2F, %40, %3A, %25), every byte
//   is allowed and decoded (URLDecode) where the name and password are used.
// For an ambiguous address the span still covers the whole candidate user
// part, so masking and stripping never leave a piece of the password behind.
struct TUserInfo {
    bool Present = false;     // the address has a user part
    bool Ambiguous = false;   // see above: refused for connecting
    std::size_t Begin = 0;    // first byte of the user part (just after "://")
    std::size_t At = 0;       // the "@" that ends it
    std::string Username;     // as written (not decoded)
    std::string Password;     // as written (not decoded); empty without ":"
    bool HasPassword = false; // the user part holds a ":"
};
TUserInfo SplitUserInfo(const std::string& url);

// Why the user part of `url` cannot be used, or nothing when it can (or
// there is none). The text never quotes the user name or password.
std::optional<std::string> UserInfoProblem(const std::string& url);

// The path to use when `newPath` follows `currentPath` (relative paths are
// resolved, "." and ".." segments taken into account; absolute ones kept).
std::string MergePath(const std::string& currentPath, const std::string& newPath);

// `url` as it may be shown to a person: a password in its user part is
// replaced by "***" ("https://ann:***@shop.example/coupons"). Anything
// without a password comes back unchanged. The user part is the one of
// SplitUserInfo, ambiguous ones included.
std::string RedactURLPassword(const std::string& url);

// `url` without its user part ("https://ann:secret@host/dir" gives
// "https://host/dir"), for addresses handed to other people (SplitUserInfo's
// user part, ambiguous ones included).
std::string StripURLUserInfo(const std::string& url);

// `text` with every "%" followed by two hexadecimal digits replaced by the
// byte they stand for; any other "%" stays as it is. Used for the user name
// and password of an address, nowhere else.
std::string URLDecode(const std::string& text);

// The default port of a protocol ("http" 80, "https" 443, any case); throws
// EUnknownProtocol for any other.
int DefaultPort(const std::string& protocol);

} // namespace quillory
