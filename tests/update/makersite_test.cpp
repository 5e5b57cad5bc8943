/*
 * Checks how the update code builds addresses on the maker's web site from the web-host setting,
 * when an HTTPS address falls back to HTTP, and which links it takes from a downloaded links file.
 * Each MakerSiteTest case writes the setting through WriteSetting before calling the function
 * under test, and TearDown writes it back empty so later tests see the default host. The
 * links-file test writes its own file into a temporary folder and reads it one key at a time.
 */
#include "support/tempdir.h"
#include "update/makersite.h"
#include "update/webclient.h"
#include "update/zunoversion.h"
#include "util/settings.h"

#include <gtest/gtest.h>

using namespace fardello;

namespace {

class MakerSiteTest : public ::testing::Test {
  protected:
    // An empty value is what the first case below reads as "use the default host".
    void TearDown() override { WriteSetting(QString::fromLatin1(WebHostSetting), QString()); }
    static void SetHost(const char* value)
    {
        // A failed write stops the case, since every expectation depends on the setting being in
        // place.
        ASSERT_TRUE(WriteSetting(QString::fromLatin1(WebHostSetting), QString::fromLatin1(value)));
    }
};

TEST_F(MakerSiteTest, HostAndPortComeFromTheSettingAndTheSchemeIsAlwaysTheSecureOne)
{
    struct Case {
        const char* setting;
        const char* root;
    };
    // Only the scheme, host and port of an http or https address with a host are kept, and the
    // scheme always comes out as https; any other value gives the default root.
    for (const Case c : {
             Case{"", "https://www.tarnwell.example"},
             Case{"https://mirror.tarnwell.example", "https://mirror.tarnwell.example"},
             Case{"https://127.0.0.1:8443", "https://127.0.0.1:8443"},
             Case{"http://127.0.0.1:8443/some/path?x=1", "https://127.0.0.1:8443"},
             Case{"HTTPS://[::1]:9000", "https://[::1]:9000"},
             // Not an http(s) address with a host: the default.
             Case{"www.elsewhere.example", "https://www.tarnwell.example"},
             Case{"ftp://files.example", "https://www.tarnwell.example"},
             Case{"file:///etc/passwd", "https://www.tarnwell.example"},
             Case{"https://", "https://www.tarnwell.example"},
             Case{"garbage with spaces", "https://www.tarnwell.example"},
         }) {
        SetHost(c.setting);
        // The raw setting is printed with a failure, so a failing case can be found in the loop.
        EXPECT_EQ(MakerSiteRoot(), QString::fromLatin1(c.root)) << c.setting;
    }
}

TEST_F(MakerSiteTest, PagesAndRequestsAreFormedOnTheHost)
{
    SetHost("https://127.0.0.1:8443");
    // Page paths are appended to the root as they are, so the home page path yields the root
    // followed by a slash.
    EXPECT_EQ(MakerPage(LinksFileWebPath),
              QStringLiteral("https://127.0.0.1:8443/fardello/fardello.ini"));
    EXPECT_EQ(MakerPage(HomePagePath), QStringLiteral("https://127.0.0.1:8443/"));
    SetHost("");
    // With the default host, the contact address uses the default domain.
    EXPECT_EQ(MakerContactAddress(), QStringLiteral("contact@tarnwell.example"));

    const TZunoVersion v("2.26.4.78");
    EXPECT_EQ(
        UpdateCheckAddress("Fardello", "Tarnwell", v.HighPart(), v.LowPart()),
        QStringLiteral("https://www.tarnwell.example/zuno/check.php?uid=0&ProductName=Fardello"
                       "&Company=Tarnwell&VH=131098&VL=262222"));
    // Names are URL-encoded: nothing in them can add a parameter or change the path.
    EXPECT_EQ(UpdateCheckAddress("My App&x=1", "T/W", 0, 0),
              QStringLiteral("https://www.tarnwell.example/zuno/check.php?uid=0&ProductName="
                             "My%20App%26x%3D1&Company=T%2FW&VH=0&VL=0"));
}

TEST(DowngradeUrl, OnlyAnHttpsAddressWithoutTlsFallsBack)
{
    // The scheme is matched regardless of case and comes back in lower case.
    EXPECT_EQ(DowngradeUrl(QStringLiteral("HTTPS://www.tarnwell.example/a"), false),
              QStringLiteral("http://www.tarnwell.example/a"));
    EXPECT_EQ(DowngradeUrl(QStringLiteral("https://www.tarnwell.example/a"), true),
              QStringLiteral("https://www.tarnwell.example/a"));
    // An address that is already http stays as it is.
    EXPECT_EQ(DowngradeUrl(QStringLiteral("http://www.tarnwell.example/a"), false),
              QStringLiteral("http://www.tarnwell.example/a"));
    // Debian's Qt always has its OpenSSL backend: nothing is ever downgraded here.
    EXPECT_TRUE(SslAvailable());
    EXPECT_TRUE(SslVersionText().startsWith("OpenSSL")) << SslVersionText().constData();
    // With TLS available, the conditional downgrade returns the address unchanged.
    EXPECT_EQ(DowngradeUrlIfNoSsl(QStringLiteral("https://x.example/")),
              QStringLiteral("https://x.example/"));
}

TEST(LinksFile, OnlyWebAddressesLongerThanOneCharacterAreTaken)
{
    TestDir dir;
    // Only the [Links] section is read: the same key in [other] must not be taken.
    const QString file =
        dir.write(QStringLiteral("fardello.ini"), "[other]\nhelp=https://wrong-section.example/\n"
                                                  "[Links]\n"
                                                  "help=https://help.example/fardello\n"
                                                  "buycd=  http://shop.example/media?x=1  \n"
                                                  "one=h\n"
                                                  "local=file:///usr/bin/xterm\n"
                                                  "script=javascript:alert(1)\n"
                                                  "mail=mailto:someone@example.org\n"
                                                  "program=/usr/bin/xterm\n"
                                                  "nohost=https:///path\n"
                                                  "empty=\n");
    struct Case {
        const char* key;
        const char* link;
    };
    // Values are trimmed, so the padded buycd value is kept; anything that is not an http or https
    // address with a host, or only one character long, gives an empty link, as does a key that is
    // missing.
    for (const Case c :
         {Case{"help", "https://help.example/fardello"},
          Case{"buycd", "http://shop.example/media?x=1"}, Case{"one", ""}, Case{"local", ""},
          Case{"script", ""}, Case{"mail", ""}, Case{"program", ""}, Case{"nohost", ""},
          Case{"empty", ""}, Case{"missing", ""}})
        EXPECT_EQ(LinkFromLinksFile(file, QString::fromLatin1(c.key)), QString::fromLatin1(c.link))
            << c.key;
    // A file that does not exist gives an empty link rather than an error.
    EXPECT_EQ(LinkFromLinksFile(dir.file(QStringLiteral("absent.ini")), QStringLiteral("help")),
              QString());
    // An error page saved in its place has no "links" section.
    const QString page =
        dir.write(QStringLiteral("page.ini"), "<html><body>Not Found</body></html>");
    EXPECT_EQ(LinkFromLinksFile(page, QStringLiteral("help")), QString());
}

} // namespace
