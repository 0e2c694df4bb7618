// Every deployment setting of the programs: name, default, meaning (and range for numbers).
// Defaults may name another setting in braces; see SettingDecl.
#include "platform/engine.h"

namespace pendrix {

namespace {
using K = SettingKind;
// Defaults are text even for numbers and flags, so a numeric row has to keep its default a plain
// number inside its own range: window-width starts at "1334", between 320 and 16384. Rows that
// give no kind or range take whatever SettingDecl initialises those members to. A name in braces
// must match another row's name exactly, so renaming share-link also means editing the default of
// social-redirect, and api-host is tied to api in the same way.
constexpr SettingDecl kSettings[] = {
    {"relay", "ws://127.0.0.1:9093", "address of the multiplayer relay (ws:// or wss://)"},
    {"voice", "{relay}", "address of the voice relay; the multiplayer relay unless set"},
    {"api-host", "127.0.0.1", "host of the game's web service, used by the default of api"},
    {"api", "http://{api-host}:93/Pendrix/api", "base URL of the game's web service"},
    {"ca-file", "",
     "PEM file of certificate authorities trusted for wss:// and https:// besides the system's"},
    {"app-id", "pendrix", "application id given to the relay; players of other ids never meet"},
    {"game-version", "1.0", "game version given to the relay; only equal versions meet"},
    {"region", "eu", "relay region to use"},
    {"stream-rate", "10", "state stream sends per second", K::Integer, 1, 60},
    {"font", "", "TrueType font for all text; empty finds DejaVu Sans at run time"},
    {"sounds", "",
     "folder of the game's sound files; empty: the installed ones beside the program, else "
     "the folder the build made"},
    {"feedback-address", "feedback@pendrix.example", "e-mail address of the feedback link"},
    {"discord-invite", "https://pendrix.example/discord", "invitation link of the Discord button"},
    {"share-link", "https://pendrix.example/", "link that sharing and invitations point to"},
    {"share-picture", "https://pendrix.example/share.png", "picture shown with a shared link"},
    {"social-app-id", "", "app id at the social network; empty switches social login off"},
    {"social-client-token", "", "client token of that app (a secret; never logged)"},
    {"social-graph", "https://graph.facebook.com", "Graph API base; http only on loopback"},
    {"social-graph-version", "v22.0", "Graph API version of every social request"},
    {"social-web", "https://www.facebook.com", "base of the social network's web dialogs"},
    {"social-redirect", "{share-link}", "page the web dialogs return to (in the app's domains)"},
    {"profile", "", "profile folder (preferences, device id, log); empty: ~/.local/share/pendrix"},
    {"fullscreen", "0", "start in full screen", K::Flag},
    {"window-width", "1334", "window width in pixels", K::Integer, 320, 16384},
    {"window-height", "750", "window height in pixels", K::Integer, 240, 16384},
    {"redraw-always", "0", "draw every frame, also when nothing on screen changed", K::Flag},
};
}  // namespace

// The array has internal linkage, so other source files reach the rows through this view. It
// copies nothing and stays valid for the whole run, because the array has static storage; callers
// can read the rows but not change them.
std::span<const SettingDecl> SettingsTable() {
    // The span takes its length from the array type, so a row added above needs no count updated
    // here.
    return kSettings;
}

}  // namespace pendrix
