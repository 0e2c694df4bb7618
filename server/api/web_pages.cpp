/*
 * Renders the public HTML pages and serves the profile pictures. Get splits a request target into
 * path and query and hands it to Leaderboard, Player or Picture; unknown paths and bad input end
 * in the same 404 page, and exceptions become a 500 page. Rendered leaderboard pages are kept
 * until the list of top accounts is replaced, and player pages until they age out or the change
 * counter moves. Both caches are guarded by mutex_, which is released while the database is
 * queried. Text that comes from accounts has to be escaped before it reaches Page, which inserts
 * its content as it is.
 */
#include "web_pages.h"

#include <algorithm>
#include <charconv>

#include "api_core.h"
#include "names.h"
#include "profile_pngs.h"

namespace pendrix::api {
namespace {

constexpr std::size_t kMaxTargetBytes = 512;
// Upper bound on the entries in players_, which also holds names that nobody has, so requests for
// made-up names cannot grow it without limit.
constexpr std::size_t kMaxCachedPlayers = 4096;
// Rounds up so that a partly filled last page counts: 101 places at 10 a page would give (101 + 9)
// / 10 = 11.
constexpr int kPages = (kLeaderboardSize + kPlacesPerPage - 1) / kPlacesPerPage;
constexpr const char* kHtml = "text/html; charset=utf-8";

// Pages carry no script and load nothing from elsewhere; the policy makes an escaping mistake
// harmless as well.
const std::vector<std::pair<std::string, std::string>>& PageHeaders() {
    // Built once and copied into each HTML reply. The policy must match the markup:
    // 'unsafe-inline' lets the style element in Page and the style attribute in NotFound work, and
    // img-src 'self' admits the profile pictures. A script or an outside resource added to a page
    // would be blocked by the browser.
    static const std::vector<std::pair<std::string, std::string>> headers = {
        {"Cache-Control", "public, max-age=10"},
        {"Content-Security-Policy",
         "default-src 'none'; img-src 'self'; style-src 'unsafe-inline'; base-uri 'none'; "
         "form-action 'none'; frame-ancestors 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
    };
    return headers;
}

// The classes p1 to p3 colour the first three places and are written by LeaderboardPage. The text
// goes into the style element unescaped, so it must not contain a closing style tag.
constexpr std::string_view kStyle = R"(
*{box-sizing:border-box}
body{margin:0;background:#1B1E3C;color:#fff;font-family:"DejaVu Sans",Verdana,Arial,sans-serif}
main{max-width:720px;margin:0 auto;padding:24px 16px 40px}
header{text-align:center;margin-bottom:20px}
h1{margin:0;font-size:40px;letter-spacing:1px;color:#FFB84C;text-shadow:0 3px 0 #3A2406}
.sub{color:#B8BDF0;margin-top:6px;font-size:17px}
ol{list-style:none;margin:0;padding:0}
li{display:flex;align-items:center;gap:14px;background:#2A2F5C;border-radius:16px;
 padding:10px 16px;margin:10px 0}
.place{min-width:46px;height:46px;border-radius:23px;background:#1B1E3C;color:#B8BDF0;
 display:flex;align-items:center;justify-content:center;font-weight:bold;font-size:18px}
.p1 .place{background:#FFC93C;color:#3A2406}.p2 .place{background:#D5DBE8;color:#2A2F5C}
.p3 .place{background:#E59A5C;color:#3A2406}
li img{width:52px;height:52px;border-radius:26px;flex:none}
.name{flex:1;min-width:0;font-size:20px;overflow:hidden;text-overflow:ellipsis;white-space:nowrap}
.name a{color:#fff;text-decoration:none}
.score{font-weight:bold;font-size:20px;color:#FFB84C;white-space:nowrap}
.score small{color:#B8BDF0;font-weight:normal;font-size:14px;margin-left:4px}
nav{display:flex;justify-content:center;flex-wrap:wrap;gap:8px;margin-top:22px}
nav a,nav span{padding:10px 16px;border-radius:12px;background:#2A2F5C;color:#fff;
 text-decoration:none;font-size:17px}
nav span{background:#FFB84C;color:#3A2406;font-weight:bold}
.card{background:#2A2F5C;border-radius:24px;padding:28px 20px;text-align:center}
.card img{width:128px;height:128px;border-radius:64px}
.card h2{margin:14px 0 6px;font-size:30px;overflow-wrap:anywhere}
.facts{display:flex;justify-content:center;gap:16px;margin-top:18px;flex-wrap:wrap}
.fact{background:#1B1E3C;border-radius:16px;padding:12px 22px;min-width:140px}
.fact b{display:block;font-size:30px;color:#FFB84C}.fact span{color:#B8BDF0}
.empty{text-align:center;color:#B8BDF0;font-size:19px;padding:30px}
@media (max-width:480px){h1{font-size:30px}.name,.score{font-size:17px}li{gap:10px}}
)";

// Escapes the title but not the content, so callers pass finished HTML in which names are already
// escaped. The extra 512 bytes leave room for the fixed markup and the title, sparing
// reallocations.
std::string Page(std::string_view title, std::string_view content) {
    std::string out;
    out.reserve(kStyle.size() + content.size() + 512);
    out += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">";
    out += "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">";
    out += "<title>";
    out += HtmlEscape(title);
    out += "</title><style>";
    out += kStyle;
    out += "</style></head><body><main>";
    out += content;
    out += "</main></body></html>\n";
    return out;
}

// Attaches the common headers to a page. The note travels beside the body and is not part of what
// the visitor sees.
WebReply Html(int status, std::string body, std::string note = {}) {
    return {status, kHtml, std::move(body), PageHeaders(), std::move(note)};
}

// `what` is shown on the page, while `note` gives the more exact reason outside it: Player shows
// the same text for a malformed name and an unknown one but passes different notes.
WebReply NotFound(std::string_view what, std::string note) {
    std::string content = "<header><h1>Pendrix</h1></header><div class=\"card\"><h2>";
    content += HtmlEscape(what);
    content +=
        "</h2><p class=\"sub\"><a style=\"color:#FFB84C\" "
        "href=\"/Pendrix/leaderboard\">See the leaderboard</a></p></div>";
    return Html(404, Page("Pendrix", content), std::move(note));
}

// A comma goes before each digit that has a multiple of three digits left, counting itself. For
// 1234567 that is at i = 1 and i = 4, giving 1,234,567. The sign is added last so that it does not
// disturb the grouping.
std::string Thousands(std::int64_t n) {
    std::string digits = std::to_string(n < 0 ? -n : n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return n < 0 ? "-" + out : out;
}

std::string PictureUrl(int number) {
    // An account may carry a number for which there is no picture; it is shown with picture 0
    // instead of a broken link.
    if (ProfilePicturePng(number).empty()) number = 0;
    return "/Pendrix/img/" + std::to_string(number) + ".png";
}

std::string PlayerUrl(std::string_view name) {
    // Encoding keeps characters such as / ? # and % in a name from being read as URL syntax;
    // Player decodes them again.
    return "/Pendrix/players/" + PercentEncode(name);
}

// Renders one page out of the full list. `page` counts from 1 and must be checked by the caller,
// since page - 1 is converted to an unsigned index.
std::string LeaderboardPage(const std::vector<Account>& top, int page) {
    std::string content =
        "<header><h1>Pendrix</h1><div class=\"sub\">Leaderboard &middot; lifetime "
        "scores</div></header>";
    // With 10 places a page, page 3 starts at index 20 and ends before index 30, or earlier if the
    // list is shorter.
    std::size_t first = static_cast<std::size_t>(page - 1) * kPlacesPerPage;
    std::size_t last = std::min(top.size(), first + kPlacesPerPage);
    // On an empty leaderboard both bounds are 0, which leads here.
    if (first >= last) {
        content += "<p class=\"empty\">Nobody is on the leaderboard yet. Play a game!</p>";
    } else {
        content += "<ol>";
        for (std::size_t i = first; i < last; ++i) {
            const Account& a = top[i];
            // The place comes from the index in the whole list, not from the position on the page,
            // so numbering continues across pages and only the first three overall get a coloured
            // badge.
            std::string place = std::to_string(i + 1);
            content += i < 3 ? "<li class=\"p" + place + "\">" : std::string("<li>");
            content += "<span class=\"place\">" + place + "</span>";
            content += "<img alt=\"\" src=\"" + PictureUrl(a.profileImage) + "\">";
            // The name is treated differently for its two uses: percent-encoded and then
            // HTML-escaped inside the link, only HTML-escaped as visible text.
            content += "<span class=\"name\"><a href=\"" + HtmlEscape(PlayerUrl(a.username)) +
                       "\">" + HtmlEscape(a.username) + "</a></span>";
            content += "<span class=\"score\">" + Thousands(a.score) + "<small>pts</small></span>";
            content += "</li>";
        }
        content += "</ol>";
    }
    // Counts the pages that the current list fills, rounding up, so the links do not lead past its
    // end. kPages, in contrast, is the limit for a full leaderboard.
    int pages = std::max(1, static_cast<int>((top.size() + kPlacesPerPage - 1) / kPlacesPerPage));
    if (pages > 1) {
        content += "<nav>";
        auto link = [](int p) { return "/Pendrix/leaderboard?page=" + std::to_string(p); };
        if (page > 1) content += "<a href=\"" + link(page - 1) + "\">&lsaquo; Previous</a>";
        for (int p = 1; p <= pages; ++p) {
            // The label shows the page's full range, even if the last page is only partly filled:
            // at 10 a page, page 2 reads 11 to 20.
            std::string label = std::to_string((p - 1) * kPlacesPerPage + 1) + "&ndash;" +
                                std::to_string(p * kPlacesPerPage);
            content += p == page ? "<span>" + label + "</span>"
                                 : "<a href=\"" + link(p) + "\">" + label + "</a>";
        }
        if (page < pages) content += "<a href=\"" + link(page + 1) + "\">Next &rsaquo;</a>";
        content += "</nav>";
    }
    return Page("Pendrix leaderboard", content);
}

// `place` comes from Store::FindPlaced, so it is 0 for a bot and may lie far beyond the
// leaderboard's size for a person.
std::string PlayerPage(const Account& a, std::int64_t place) {
    std::string content = "<header><h1>Pendrix</h1></header><div class=\"card\">";
    content += "<img alt=\"\" src=\"" + PictureUrl(a.profileImage) + "\">";
    content += "<h2>" + HtmlEscape(a.username) + "</h2>";
    // A bot has no place: it is not ranked with the people.
    std::string standing = a.bot ? "<b class=\"bot\">Bot</b><span>not ranked</span>"
                                 : "<b>#" + Thousands(place) + "</b><span>place</span>";
    content += "<div class=\"facts\"><div class=\"fact\">" + standing +
               "</div><div class=\"fact\"><b>" + Thousands(a.score) +
               "</b><span>lifetime points</span></div></div>";
    std::string back = "/Pendrix/leaderboard";
    // Leads back to the page that lists this player: at 10 a page, place 10 gives 9 / 10 + 1 = 1
    // and place 11 gives 10 / 10 + 1 = 2. A bot, or a place too low to be listed, gets the first
    // page.
    if (place >= 1 && place <= kLeaderboardSize) {
        back += "?page=" + std::to_string((place - 1) / kPlacesPerPage + 1);
    }
    content += "<nav><a href=\"" + back + "\">&lsaquo; Leaderboard</a></nav></div>";
    return Page(a.username + " on Pendrix", content);
}

// The page number of "page=N" in the query; 1 when absent; 0 when malformed.
int PageNumber(std::string_view query) {
    // Takes one name=value pair per round. For "x=1&page=3" the first pair is skipped and the
    // second yields 3; if "page=" occurs twice, the first one decides.
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (pair.substr(0, 5) != "page=") continue;
        std::string_view digits = pair.substr(5);
        int n = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        // Rejects an empty value, trailing characters as in "3x", numbers too big for an int, and
        // zero or negative values. Returning 0 lets Leaderboard answer with a 404 instead of
        // silently showing page 1.
        if (ec != std::errc() || end != digits.data() + digits.size() || n < 1) return 0;
        return n;
    }
    return 1;
}

// Accepts both cases, and -1 marks a character that is not a hex digit.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Escapes both kinds of quote, so the result fits in attribute values as well as in text. The
// single pass over the input means that an & it has just written is not escaped again, and the
// bytes of multi-byte UTF-8 characters pass through unchanged.
std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Returns false at the first broken escape, with *out then holding only the part decoded so far,
// so it must not be used. A plus sign stays a plus sign, as is right for a path. The result may
// contain any byte, which is why Player checks it as a username afterwards.
bool PercentDecode(std::string_view in, std::string* out) {
    out->clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out->push_back(in[i]);
            continue;
        }
        // Two more characters must follow the percent sign: "%4" has size 2, so 0 + 2 >= 2 fails,
        // while "%41" passes and gives 'A'.
        if (i + 2 >= in.size()) return false;
        int hi = HexDigit(in[i + 1]);
        int lo = HexDigit(in[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(static_cast<char>(hi * 16 + lo));
        // Skips the two digits; the loop's own step moves past the percent sign.
        i += 2;
    }
    return true;
}

// Leaves only the unreserved URL characters as they are and encodes each other byte on its own, so
// a two-byte UTF-8 letter such as é becomes %C3%A9.
std::string PercentEncode(std::string_view in) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : in) {
        // char may be signed; without the cast a byte above 127 could be negative, and the shift
        // below would give a negative index into kHex.
        auto u = static_cast<unsigned char>(c);
        bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                     u == '-' || u == '.' || u == '_' || u == '~';
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

WebPages::WebPages(Store& store, LeaderboardCache& leaderboard, Clock::duration playerMaxAge)
    : store_(store), leaderboard_(leaderboard), playerMaxAge_(playerMaxAge) {}

// Expects the path without its query, because the leaderboard is matched exactly. These prefixes
// must stay in line with the branches in Get.
bool WebPages::Serves(std::string_view path) {
    return path == "/Pendrix/leaderboard" || path.starts_with("/Pendrix/players/") ||
           path.starts_with("/Pendrix/img/");
}

WebReply WebPages::Get(std::string_view target) {
    // Checked before any parsing, so an overlong target costs neither decoding nor a query.
    if (target.size() > kMaxTargetBytes) return NotFound("No such page", "target too long");
    std::size_t q = target.find('?');
    // Without a question mark q is npos, and substr then takes the whole target as the path.
    std::string_view path = target.substr(0, q);
    std::string_view query = q == std::string_view::npos ? "" : target.substr(q + 1);
    try {
        if (path == "/Pendrix/leaderboard") return Leaderboard(query);
        if (path.starts_with("/Pendrix/players/")) {
            return Player(path.substr(std::string_view("/Pendrix/players/").size()));
        }
        if (path.starts_with("/Pendrix/img/")) {
            return Picture(path.substr(std::string_view("/Pendrix/img/").size()));
        }
    } catch (const std::exception& e) {
        // A failing database reaches the visitor as a neutral page; the exception's text goes only
        // into the note.
        return Html(500,
                    Page("Pendrix",
                         "<header><h1>Pendrix</h1></header><p class=\"empty\">The "
                         "leaderboard is not available right now.</p>"),
                    std::string("storage failure: ") + e.what());
    }
    return NotFound("No such page", "no such page");
}

WebReply WebPages::Leaderboard(std::string_view query) {
    int page = PageNumber(query);
    // Also catches the 0 that PageNumber gives for a malformed number. The check must come before
    // the index page - 1 is used on pages_.
    if (page < 1 || page > kPages) return NotFound("No such page", "no such leaderboard page");
    // Fetched before locking, so that any work the leaderboard cache does here does not hold up
    // requests waiting for mutex_.
    std::shared_ptr<const std::vector<Account>> top = leaderboard_.Top();
    std::lock_guard lock(mutex_);
    // Compares pointers, not contents: a new list object drops all rendered pages at once. Holding
    // on to the old list in pagesTop_ also keeps its address from being reused by a new one.
    if (top != pagesTop_) {
        pagesTop_ = top;
        pages_.assign(kPages, {});
    }
    std::string& html = pages_[page - 1];
    // An empty string means "not rendered yet", so each page is built on its first request. The
    // reply copies the text while the lock is still held, since another request may reset pages_
    // right after.
    if (html.empty()) html = LeaderboardPage(*top, page);
    return Html(200, html);
}

// Answers from players_ if it can, and otherwise queries and renders without the lock, then stores
// the result. Two requests for the same name may both do that work; the later store simply
// replaces the earlier one.
WebReply WebPages::Player(std::string_view encodedName) {
    std::string name;
    if (!PercentDecode(encodedName, &name) || !IsAcceptableUsername(name)) {
        return NotFound("No player of that name", "not a username");
    }
    // The cache is keyed by the name key, the same value FindPlaced searches by, so spellings that
    // share a key share one entry.
    std::string key = NameKey(name);
    Clock::time_point now = Clock::now();
    // Read before the database: a change that comes while the page is made makes it stale.
    const std::uint64_t changes = changes_.load();
    {
        std::lock_guard lock(mutex_);
        auto it = players_.find(key);
        if (it != players_.end() && it->second.changes == changes &&
            now - it->second.made < playerMaxAge_) {
            // An entry with empty html records that no account holds the name, so repeated
            // requests for it are answered without the database.
            if (it->second.html.empty())
                return NotFound("No player of that name", "no such player");
            return Html(200, it->second.html);
        }
    }
    auto placed = store_.FindPlaced(key);
    std::string html = placed ? PlayerPage(placed->first, placed->second) : std::string();
    {
        std::lock_guard lock(mutex_);
        // Makes room before inserting. Outdated entries go first; if all are still current the
        // whole cache is emptied, which costs some new queries but keeps the size at
        // kMaxCachedPlayers or below.
        if (players_.size() >= kMaxCachedPlayers) {
            std::erase_if(players_, [&](const auto& e) {
                return e.second.changes != changes || now - e.second.made >= playerMaxAge_;
            });
            if (players_.size() >= kMaxCachedPlayers) players_.clear();
        }
        // The age counts from before the query, so the time spent on it is part of the entry's
        // lifetime.
        players_[key] = {html, now, changes};
    }
    if (html.empty()) return NotFound("No player of that name", "no such player");
    return Html(200, std::move(html));
}

WebReply WebPages::Picture(std::string_view file) {
    // Stays -1 unless the name is digits followed by .png, so every bad form ends in the one 404
    // below.
    int number = -1;
    if (file.ends_with(".png")) {
        std::string_view digits = file.substr(0, file.size() - 4);
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        // "12x.png" parses as 12 but stops before the end, so the number has to be reset. An empty
        // name before .png is a parse error, more than three characters are refused, and a
        // negative number is turned away by the check that follows.
        if (ec != std::errc() || end != digits.data() + digits.size() || digits.size() > 3) {
            number = -1;
        }
    }
    std::span<const std::uint8_t> png =
        number < 0 ? std::span<const std::uint8_t>{} : ProfilePicturePng(number);
    if (png.empty()) return NotFound("No such picture", "no such picture");
    // Pictures may be cached for a day, against ten seconds for pages, so a picture replaced under
    // the same number can take that long to show up. The size is passed explicitly because PNG
    // data contains zero bytes.
    return {200,
            "image/png",
            std::string(reinterpret_cast<const char*>(png.data()), png.size()),
            {{"Cache-Control", "public, max-age=86400"}, {"X-Content-Type-Options", "nosniff"}},
            {}};
}

}  // namespace pendrix::api
