// The redemption form's HTML: one line, the address made of the site, "/"
// and the script, HTML-escaped and without the site's user name and password.
#include "coupons/FormCode.h"

#include <gtest/gtest.h>

using namespace quillory;

namespace {

const std::string kHead = "<FORM METHOD=\"POST\" ACTION=\"";
const std::string kTail =
    "\"><p>Enter the coupon code <input type=\"text\" name=\"coupcode\" size=\"15\" ><input "
    "name=\"action\" type=\"hidden\" id=\"action\" value=\"7\" /></p><p><input "
    "type=\"submit\" value=\"Submit\" name=\"send\"></FORM>";

} // namespace

TEST(RedemptionForm, ExactHtmlForEachKindOfSiteAddress) {
    struct Case {
        std::string site;
        std::string action;
    };
    const std::vector<Case> cases = {
        {"", "/couponsactions.php"},
        {"http://shop.example/coupons", "http://shop.example/coupons/couponsactions.php"},
        {"http://shop.example/", "http://shop.example//couponsactions.php"},
        {"http://shop.example/a\"b", "http://shop.example/a&quot;b/couponsactions.php"},
        {"http://shop.example/?a=1&b=<2>",
         "http://shop.example/?a=1&amp;b=&lt;2&gt;/couponsactions.php"},
        {"https://user:secret@shop.example/dir", "https://shop.example/dir/couponsactions.php"},
        {"https://ann@shop.example:8443/dir", "https://shop.example:8443/dir/couponsactions.php"},
        // Passwords holding "?", "#", "\\", "/" or "@", raw or percent-encoded:
        // the address loses the whole user part either way.
        {"http://seller:pa?secret@shop.example/c", "http://shop.example/c/couponsactions.php"},
        {"http://seller:pa#secret@shop.example/c", "http://shop.example/c/couponsactions.php"},
        {"http://seller:pa\\secret@shop.example/c", "http://shop.example/c/couponsactions.php"},
        {"http://seller:pa/secret@shop.example/c", "http://shop.example/c/couponsactions.php"},
        {"http://seller:p@secret@shop.example/c", "http://shop.example/c/couponsactions.php"},
        {"http://seller:pa%3Fsecret%23%5C%40@shop.example/c",
         "http://shop.example/c/couponsactions.php"},
    };
    for (const Case& c : cases) {
        const std::string html = BuildRedemptionForm(c.site, "couponsactions.php");
        EXPECT_EQ(html, kHead + c.action + kTail) << c.site;
        EXPECT_EQ(html.find_first_of("\r\n"), std::string::npos);
        EXPECT_EQ(html.find("secret"), std::string::npos);
    }
}

TEST(RedemptionForm, EscapesTheFourHtmlCharacters) {
    EXPECT_EQ(HTMLEscape("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e'f");
    EXPECT_EQ(HTMLEscape("&amp;"), "&amp;amp;");
    EXPECT_EQ(HTMLEscape(""), "");
}
