#pragma once

// The maker's web site: where it is (the "WebHost" setting) and every address the program
// forms on it, plus the links file fetched from it at every start.

#include <QString>
#include <QtGlobal>

namespace fardello {

inline constexpr char WebHostSetting[] = "WebHost";
// A reserved example domain: an unconfigured copy contacts no real third party.
inline constexpr char DefaultWebHost[] = "https://www.tarnwell.example";

inline constexpr char LinksFileName[] = "fardello.ini";
inline constexpr char LinksSection[] = "links";
// Outside input is bounded: a links file or a version reply longer than this is refused.
inline constexpr qint64 LinksFileMaxSize = 64 * 1024;
inline constexpr qint64 VersionReplyMaxSize = 64;

// Paths of the pages and requests on the maker's host.
inline constexpr char HomePagePath[] = "/";
inline constexpr char ProgramPagePath[] = "/fardello/";
inline constexpr char ChangeLogPagePath[] = "/fardello/changelog.html";
inline constexpr char IssuesPagePath[] = "/fardello/issues.html";
inline constexpr char ForumsPagePath[] = "/forums/";
inline constexpr char BurnerDownloadPagePath[] = "/pyrewrite/";
inline constexpr char LinksFileWebPath[] = "/fardello/fardello.ini";
inline constexpr char UpdateCheckPath[] = "/zuno/check.php";

// "https://" + host [+ ":" + port] of the "WebHost" setting, without a trailing slash; the
// default host when the setting is absent or is not an http(s) address with a host. Only the
// host and port of the setting are used: the scheme is always the secure one (requests fall
// back to the plain one themselves when TLS cannot be used at all).
QString MakerSiteRoot();
// MakerSiteRoot() + path.
QString MakerPage(const char* path);
// The contact address: "contact@" + the host without a leading "www.".
QString MakerContactAddress();
// The update-check request for a product, company and running version.
QString UpdateCheckAddress(const QByteArray& productName, const QByteArray& companyName,
                           quint32 versionHigh, quint32 versionLow);

// True for an absolute http or https address with a host: the only kind of address that
// values from the network may name.
bool IsWebAddress(const QString& text);
// The value of key in the section "links" of the links file when it is longer than one
// character and a web address; otherwise (no file, section or key, anything else) empty.
QString LinkFromLinksFile(const QString& linksFilePath, const QString& key);

} // namespace fardello
