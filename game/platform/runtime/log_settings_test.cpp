// The diagnostic log, settings and the device identifier.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/engine.h"

namespace pendrix {
namespace {

// A fresh directory for one test, deleted with its contents at scope exit. Declare it before any
// Log or Runtime that writes into it, so that those are destroyed first.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/pendrix-log-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Log, OneCallWritesOneLineWithSecretsMasked) {
    TempDir dir;
    Log log;
    log.SetStderr(false);
    log.SetFile(dir.path / "pendrix.log");
    std::vector<std::pair<bool, std::string>> sunk;
    log.AddSink([&](bool isError, const std::string& line) { sunk.emplace_back(isError, line); });
    const std::string secret = "0123456789abcdef0123456789abcdef";
    log.AddSecret(secret);
    log.AddSecret("short");  // too short to mask safely

    // The newline tries to pass off the rest as a separate error entry, and the escape sequence
    // would clear a terminal. Both must come out as visible text inside one entry.
    log.Line("Checking word: cat\nerror: forged line\r\x1b[2J\tend");
    log.Error("voice failed for " + secret + " (short)");
    log.Line("c1 \xc2\x9b control and \xe2\x80\xa8 separator");

    ASSERT_EQ(log.lines().size(), 3u);
    EXPECT_EQ(log.lines()[0], "Checking word: cat\\nerror: forged line\\r\\x1b[2J\\tend");
    EXPECT_EQ(log.lines()[1], "error: voice failed for ******** (short)");
    EXPECT_EQ(log.lines()[2], "c1 \\u009b control and \\u2028 separator");
    ASSERT_EQ(sunk.size(), 3u);
    // Sinks get the error state as a flag, and their text has no "error: " prefix, unlike the kept
    // lines.
    EXPECT_TRUE(sunk[1].first);
    EXPECT_EQ(sunk[1].second, "voice failed for ******** (short)");

    std::string file = ReadAll(dir.path / "pendrix.log");
    // The file is read while the log is still open, which works because each write is flushed.
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 3);
    EXPECT_EQ(file.find(secret), std::string::npos);
    EXPECT_NE(file.find("error: voice failed"), std::string::npos);
}

// The log file is its owner's alone, also when an older one was readable to others; a detail
// line goes to the file but not to the terminal.
TEST(Log, TheFileIsTheOwnersAndDetailsStayOffTheTerminal) {
    TempDir dir;
    const std::filesystem::path file = dir.path / "pendrix.log";
    // The file must exist with wide permissions before SetFile runs; otherwise only the mode used
    // at creation would be tested.
    std::ofstream(file) << "older\n";
    std::filesystem::permissions(
        file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    Log log;
    log.SetFile(file);
    testing::internal::CaptureStderr();
    log.Line("a line");
    log.Detail("voice: speaker 2 delay 60 ms");
    std::string terminal = testing::internal::GetCapturedStderr();
    EXPECT_NE(terminal.find("a line"), std::string::npos);
    EXPECT_EQ(terminal.find("voice: speaker"), std::string::npos);
    // Shows that the detail line was recorded and only kept off the terminal, not dropped
    // altogether.
    EXPECT_TRUE(log.Contains("voice: speaker 2 delay 60 ms"));
    EXPECT_NE(ReadAll(file).find("voice: speaker 2 delay 60 ms"), std::string::npos);
    auto perms = std::filesystem::status(file).permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);

    // The first half tightened an existing file; now the path is empty, so the mode passed at
    // creation is what gets tested.
    std::filesystem::remove(file);
    log.SetFile(file);
    log.Line("new");
    perms = std::filesystem::status(file).permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
}

TEST(Settings, DefaultsFileAndFlagsInThatOrder) {
    Settings s;
    EXPECT_EQ(s.Get("relay"), "ws://127.0.0.1:9093");
    EXPECT_EQ(s.Get("api"), "http://127.0.0.1:93/Pendrix/api");
    EXPECT_EQ(s.Get("voice"), "ws://127.0.0.1:9093") << "the relay unless set";
    EXPECT_EQ(s.GetInt("stream-rate"), 10);
    EXPECT_EQ(s.Get("app-id"), "pendrix");
    EXPECT_EQ(s.Get("no-such-setting"), "");

    TempDir dir;
    std::ofstream(dir.path / "settings.conf") << "# deployed\n"
                                                 "api-host = games.example.org\n"
                                                 "relay=wss://relay.example.org\n"
                                                 "stream-rate=1000\n"
                                                 "colour=blue\n";
    Log log;
    log.SetStderr(false);
    // Bad entries do not make the load fail: they are logged and the remaining lines still apply.
    EXPECT_TRUE(s.LoadFile(dir.path / "settings.conf", &log));
    // Only api-host was set, yet api changes, so its default is built from the host on reading
    // while port and path stay the same.
    EXPECT_EQ(s.Get("api"), "http://games.example.org:93/Pendrix/api") << "the default follows";
    EXPECT_EQ(s.Get("voice"), "wss://relay.example.org");
    EXPECT_EQ(s.GetInt("stream-rate"), 10) << "out of range: ignored";
    EXPECT_TRUE(log.Contains("settings.conf:4: bad value for stream-rate"));
    EXPECT_TRUE(log.Contains("settings.conf:5: unknown setting colour"));

    // Covers a value in the next argument, a bare flag and a value after an equals sign. Unknown
    // arguments come back in order for the caller, whereas the x is consumed as the rate's value
    // and so is missing from rest.
    auto rest = s.ParseArgs({"--api", "http://10.0.0.1:8093/Pendrix/api", "--fullscreen",
                             "--window-width=800", "--bots", "3", "--stream-rate", "x"});
    EXPECT_EQ(s.Get("api"), "http://10.0.0.1:8093/Pendrix/api");
    EXPECT_TRUE(s.GetFlag("fullscreen"));
    EXPECT_EQ(s.GetInt("window-width"), 800);
    EXPECT_EQ(rest, (std::vector<std::string>{"--bots", "3"}));
    // Just one, although the settings file also had two bad lines: those went to the log passed to
    // LoadFile.
    ASSERT_EQ(s.errors().size(), 1u);
    EXPECT_EQ(s.errors()[0], "bad value for --stream-rate: x");

    std::string help = Settings::Help();
    // The trailing space keeps a short name from being satisfied by a longer one: without it,
    // --api would also match --api-host.
    for (auto& decl : SettingsTable())
        EXPECT_NE(help.find("--" + std::string(decl.name) + " "), std::string::npos) << decl.name;
}

TEST(DeviceId, CreatedOncePerProfileAndNeverLogged) {
    TempDir a, b;
    auto first = LoadOrCreateDeviceId(a.path);
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The same folder must give the same id again, and a different folder a different one.
    EXPECT_EQ(LoadOrCreateDeviceId(a.path), first);
    EXPECT_NE(LoadOrCreateDeviceId(b.path), first);

    RuntimeOptions options;
    options.clock = std::make_shared<SimClock>();
    options.profileDir = a.path;
    options.logToStderr = false;
    {
        // This runtime is destroyed before the next one opens the same profile, so the preference
        // read back below must have come from disk.
        Runtime rt(options);
        EXPECT_EQ(rt.deviceId(), first);
        // The test never calls AddSecret, so the masking expected below depends on the runtime
        // registering its own id.
        rt.log().Line("account for " + rt.deviceId());
        rt.prefs().SetInt("FirstLaunch", 1);
    }
    Runtime again(options);
    EXPECT_EQ(again.prefs().GetInt("FirstLaunch"), 1);
    std::string file = ReadAll(a.path / "pendrix.log");
    EXPECT_NE(file.find("account for ********"), std::string::npos);
    EXPECT_EQ(file.find(first), std::string::npos);

    // A malformed file is replaced, not used or reported as fatal. The second load shows that the
    // new id was also saved.
    std::ofstream(b.path / "device-id") << "not an id";
    auto replaced = LoadOrCreateDeviceId(b.path);
    EXPECT_EQ(replaced.size(), 32u);
    EXPECT_EQ(LoadOrCreateDeviceId(b.path), replaced);
}

TEST(Platform, OpenURLGoesToTheHandlerAndRefusesUnsafeLinks) {
    RuntimeOptions options;
    options.logToStderr = false;
    Runtime rt(options);
    // Makes rt the current runtime, which is where the free logging functions send their lines.
    Runtime::Scope scope(rt);
    std::vector<std::string> opened;
    rt.platform().openURL = [&](const std::string& url) { opened.push_back(url); };
    rt.platform().OpenURL("mailto:feedback@pendrix.example");
    EXPECT_EQ(opened, (std::vector<std::string>{"mailto:feedback@pendrix.example"}));

    // Without a handler, links that xdg-open could take for options or files are refused.
    rt.platform().openURL = nullptr;
    // One case each for a leading dash, a scheme that opens local files, a space inside an
    // otherwise ordinary link, and an empty string.
    for (auto url : {"--help", "file:///etc/passwd", "https://a.example/ x", ""})
        rt.platform().OpenURL(url);
    // Exactly four, so every link was refused and each refusal logged one line.
    EXPECT_EQ(
        std::count_if(rt.log().lines().begin(), rt.log().lines().end(),
                      [](auto& l) { return l.find("OpenURL: refusing") != std::string::npos; }),
        4);
}

}  // namespace
}  // namespace pendrix
