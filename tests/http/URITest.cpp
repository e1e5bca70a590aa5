#include "http/URI.h"
#include "http/NetExceptions.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace quillory;

namespace {

TEST(URITest, SplitsAbsoluteURLsIntoAllParts) {
    TURI u("http://host:81/a/b/page.php?x=1#top");
    EXPECT_EQ(u.Protocol, "http");
    EXPECT_EQ(u.Host, "host");
    EXPECT_EQ(u.Port, "81");
    EXPECT_EQ(u.Path, "/a/b/");
    EXPECT_EQ(u.Document, "page.php");
    EXPECT_EQ(u.Params, "?x=1");
    EXPECT_EQ(u.Bookmark, "top");
    EXPECT_EQ(u.RequestTarget(), "/a/b/page.php?x=1");

    TURI user("ftp://joe:secret@files.example:21");
    EXPECT_EQ(user.Username, "joe");
    EXPECT_EQ(user.Password, "secret");
    EXPECT_EQ(user.Host, "files.example");
    EXPECT_EQ(user.Port, "21");
    EXPECT_EQ(user.Path, "/");
    EXPECT_EQ(user.Document, "");

    // An empty user name drops the password too.
    TURI noName("http://:pw@h/");
    EXPECT_EQ(noName.Username, "");
    EXPECT_EQ(noName.Password, "");
    EXPECT_EQ(noName.Host, "h");
}

TEST(URITest, SplitsRelativeTextsWithoutAddingASlash) {
    TURI a("/c/d.php");
    EXPECT_EQ(a.Path, "/c/");
    EXPECT_EQ(a.Document, "d.php");
    EXPECT_EQ(a.Host, "");
    TURI b("page.php");
    EXPECT_EQ(b.Path, "");
    EXPECT_EQ(b.Document, "page.php");
    TURI c("../up.php");
    EXPECT_EQ(c.Path, "../");
    EXPECT_EQ(c.Document, "up.php");
}

TEST(URITest, EqualsSignStartsParametersWhenThereIsNoQuestionMark) {
    TURI u("http://host/a=b/c");
    EXPECT_EQ(u.Path, "/");
    EXPECT_EQ(u.Document, "a");
    EXPECT_EQ(u.Params, "=b/c");
    EXPECT_EQ(u.RequestTarget(), "/a=b/c");
    // With a "?" the "=" after it is part of the parameters.
    TURI q("http://host/d/p.php?a=1&b=2");
    EXPECT_EQ(q.Path, "/d/");
    EXPECT_EQ(q.Params, "?a=1&b=2");
}

TEST(URITest, BackSlashesReadAsSlashesAndFragmentsAreNotSent) {
    TURI u("http:\\\\host\\dir\\x.php");
    EXPECT_EQ(u.URI, "http://host/dir/x.php");
    EXPECT_EQ(u.Host, "host");
    EXPECT_EQ(u.RequestTarget(), "/dir/x.php");
    TURI f("http://host/p.php?a=1#frag");
    EXPECT_EQ(f.RequestTarget(), "/p.php?a=1");
    EXPECT_EQ(f.Bookmark, "frag");
    TURI g("http://host/doc#mark");
    EXPECT_EQ(g.Document, "doc");
    EXPECT_EQ(g.Bookmark, "mark");
    // A double slash from a site address ending in "/" stays.
    TURI d("http://host/dir//couponsactions.php");
    EXPECT_EQ(d.RequestTarget(), "/dir//couponsactions.php");
}

TEST(URITest, NeverFailsOnOddTexts) {
    for (const char* text :
         {"", "?", "=", "#", "://", "http://", "a?b#c=d", "http://h:/", "@@::"}) {
        TURI u;
        EXPECT_NO_THROW(u.ParseURL(text)) << text;
    }
    TURI plain("justaname");
    EXPECT_EQ(plain.Document, "justaname");
}

TEST(MergePathTest, ResolvesRelativePathsAgainstTheCurrentOne) {
    EXPECT_EQ(MergePath("/dir/", ""), "/dir/");
    EXPECT_EQ(MergePath("/dir/", "../"), "/");
    EXPECT_EQ(MergePath("/a/b/", "../"), "/a/");
    EXPECT_EQ(MergePath("/a/b/", "c/"), "/a/b/c/");
    EXPECT_EQ(MergePath("/a/b", "c"), "/a/b/c");
    EXPECT_EQ(MergePath("/a//b/", "x/"), "/a/b/x/");
    EXPECT_EQ(MergePath("/a/", "./x/"), "/a/./x/");
    EXPECT_EQ(MergePath("", ""), "");
    EXPECT_EQ(MergePath("/", "../../"), "/");
    // Absolute paths are taken unchanged.
    EXPECT_EQ(MergePath("/a/b/", "/abs//../z/"), "/abs//../z/");
}

TEST(MergePathTest, DropsATrailingSlashTheNewPathDidNotHave) {
    EXPECT_EQ(MergePath("/a/", "b"), "/a/b");
    EXPECT_EQ(MergePath("/a/", "b/.."), "/a");
    EXPECT_EQ(MergePath("/", "x/"), "/x/");
}

TEST(URITest, DefaultPortsByProtocol) {
    EXPECT_EQ(DefaultPort("http"), 80);
    EXPECT_EQ(DefaultPort("HTTPS"), 443);
    EXPECT_THROW(DefaultPort("ftp"), EUnknownProtocol);
    try {
        DefaultPort("gopher");
    } catch (const EUnknownProtocol& e) {
        EXPECT_STREQ(e.what(), "");
    }
}

} // namespace

namespace {

TEST(URIShownTest, PasswordsAreHiddenAndUserPartsRemoved) {
    struct Case {
        const char* url;
        const char* redacted;
        const char* stripped;
    };
    const Case cases[] = {
        {"https://ann:secret@shop.example/coupons", "https://ann:***@shop.example/coupons",
         "https://shop.example/coupons"},
        {"http://ann@shop.example:8080/c", "http://ann@shop.example:8080/c",
         "http://shop.example:8080/c"},
        {"https://ann:p@ss@host", "https://ann:***@host", "https://host"},
        {"http://host/dir/a@b", "http://host/dir/a@b", "http://host/dir/a@b"},
        {"http://host/dir?x=a:b@c", "http://host/dir?x=a:b@c", "http://host/dir?x=a:b@c"},
        {"shop.example/coupons", "shop.example/coupons", "shop.example/coupons"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RedactURLPassword(c.url), c.redacted) << c.url;
        EXPECT_EQ(StripURLUserInfo(c.url), c.stripped) << c.url;
    }
}

} // namespace

namespace {

TEST(URICredentialsTest, UserPartEndsAtTheLastAtSignAndDecodes) {
    TURI u("https://ann:p@ss@shop.example:8443/c");
    EXPECT_EQ(u.Username, "ann");
    EXPECT_EQ(u.Password, "p@ss");
    EXPECT_EQ(u.Host, "shop.example");
    EXPECT_EQ(u.Port, "8443");
    for (const auto& [in, out] :
         std::vector<std::pair<std::string, std::string>>{{"p%3Ass%20w%2f", "p:ss w/"},
                                                          {"100%", "100%"},
                                                          {"%4", "%4"},
                                                          {"%zz%41", "%zzA"},
                                                          {"%00x", std::string("\0x", 2)},
                                                          {"", ""}})
        EXPECT_EQ(URLDecode(in), out) << in;
}

} // namespace

namespace {

// What the connection takes as the password is exactly what masking hides
// and stripping leaves out; ambiguous ways of writing one are refused.
TEST(UserInfoTest, OneSplitForConnectionMaskingAndStripping) {
    struct TCase {
        std::string Url;
        std::string User, Password; // as written; empty user: no user part
        bool Ambiguous;
        std::string Host;
        std::string Redacted, Stripped;
    } cases[] = {
        {"http://seller:pa%3Fss@host/c", "seller", "pa%3Fss", false, "host",
         "http://seller:***@host/c", "http://host/c"},
        {"http://seller:p@ss@host:81/c", "seller", "p@ss", false, "host",
         "http://seller:***@host:81/c", "http://host:81/c"},
        {"http://seller:pa?ss@host/c", "seller", "pa?ss", true, "host", "http://seller:***@host/c",
         "http://host/c"},
        {"http://seller:p?a#s\\s/@x@host/c", "seller", "p?a#s\\s/@x", true, "host",
         "http://seller:***@host/c", "http://host/c"},
        {"http:\\\\seller:pw@host\\c", "seller", "pw", false, "host", "http:\\\\seller:***@host\\c",
         "http:\\\\host\\c"},
        {"http://seller?x@host/", "seller?x", "", true, "host", "http://seller?x@host/",
         "http://host/"},
        {"http://host/dir/a@b", "", "", false, "host", "http://host/dir/a@b",
         "http://host/dir/a@b"},
        {"http://host/p?mail=a:b@c", "", "", false, "host", "http://host/p?mail=a:b@c",
         "http://host/p?mail=a:b@c"},
        {"shop.example/a:b@c", "", "", false, "", "shop.example/a:b@c", "shop.example/a:b@c"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Url);
        const TUserInfo info = SplitUserInfo(c.Url);
        EXPECT_EQ(info.Present, !c.User.empty());
        EXPECT_EQ(info.Ambiguous, c.Ambiguous);
        EXPECT_EQ(info.Username + ":" + info.Password, c.User + ":" + c.Password);
        EXPECT_EQ(UserInfoProblem(c.Url).has_value(), c.Ambiguous);
        const TURI uri(c.Url);
        EXPECT_EQ(uri.Host, c.Host);
        EXPECT_EQ(uri.Username + ":" + uri.Password, c.User + ":" + c.Password);
        EXPECT_EQ(RedactURLPassword(c.Url), c.Redacted);
        EXPECT_EQ(StripURLUserInfo(c.Url), c.Stripped);
        if (auto problem = UserInfoProblem(c.Url); problem && !c.Password.empty()) {
            EXPECT_EQ(problem->find(c.Password), std::string::npos);
        }
    }
}

} // namespace
