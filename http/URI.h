#pragma once
// Splitting URL texts into their parts and combining a path with the
// current one. Nothing is percent-encoded or decoded.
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

// The path to use when `newPath` follows `currentPath` (relative paths are
// resolved, "." and ".." segments taken into account; absolute ones kept).
std::string MergePath(const std::string& currentPath, const std::string& newPath);

// `url` as it may be shown to a person: a password in its user part is
// replaced by "***" ("https://ann:***@shop.example/coupons"). Anything
// without a password comes back unchanged.
std::string RedactURLPassword(const std::string& url);

// `url` without its user part ("https://ann:secret@host/dir" gives
// "https://host/dir"), for addresses handed to other people.
std::string StripURLUserInfo(const std::string& url);

// `text` with every "%" followed by two hexadecimal digits replaced by the
// byte they stand for; any other "%" stays as it is. Used for the user name
// and password of an address, nowhere else.
std::string URLDecode(const std::string& text);

// The default port of a protocol ("http" 80, "https" 443, any case); throws
// EUnknownProtocol for any other.
int DefaultPort(const std::string& protocol);

} // namespace quillory
