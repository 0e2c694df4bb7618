/*
 * Turns the command line into a BotOptions, or into one error message, and supplies the usage
 * text. ParseBotOptions walks the arguments from left to right, checking each value as it is read
 * through ToInt and OneOf. Rules that involve several flags wait until the loop has ended, so
 * flags may come in any order. Parsing stops at the first problem. Nothing here opens a file or a
 * connection: paths and URLs are kept as plain text.
 */
#include "bot_options.h"

#include <charconv>
#include <cstdlib>

namespace pendrix::bot {

namespace {

// Accepts only text that is a whole decimal number within min and max, both included. On failure
// *out keeps its old value.
bool ToInt(const std::string& text, long long min, long long max, long long* out) {
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports empty text and overflow through ec, but it stops quietly at the first
    // character that does not fit. For "12x" it yields 12 with end at the "x", so end must also be
    // compared with the end of the text. A leading space or "+" is refused as well.
    if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max)
        return false;
    *out = value;
    return true;
}

bool OneOf(int value, std::initializer_list<int> allowed) {
    for (int a : allowed)
        if (a == value) return true;
    return false;
}

}  // namespace

// The ranges and defaults in this text are written by hand and not taken from the parser, so a
// changed limit has to be changed in both places.
std::string BotUsage() {
    return "usage: pendrix-bot --relay URL --api URL --players N [--room NAME]\n"
           "                  [--score 500|1000|1500|2000] [--time 40|60|80|100] [--games K]\n"
           "                  [--seed S] [--profiles DIR] [--logs DIR] [--wait-for M]\n"
           "                  [--guess-rate P] [--start-timeout S] [--game-timeout S]\n"
           "                  [--voice FILE] [--voice-out] [--ca-file PEM]\n"
           "  --players N       bots to run, 1 to 5, each a whole game client\n"
           "  --room NAME       create this room, or join it when it exists\n"
           "  --score, --time   the room's winning score and drawing time\n"
           "  --games K         games to play before exiting (default 1)\n"
           "  --seed S          makes names, choices and guesses repeatable\n"
           "  --profiles DIR    keep each bot's profile in DIR/bot-I (default: a temporary "
           "folder)\n"
           "  --logs DIR        write each bot's log to DIR/NAME.log\n"
           "  --wait-for M      players in the room before play is pressed (default N)\n"
           "  --guess-rate P    chance per turn that a bot finds the word (default 0.9)\n"
           "  --start-timeout S seconds a room may take to start (default 120)\n"
           "  --game-timeout S  seconds a game may take (default 900; 0: no limit)\n"
           "  --voice FILE      each bot speaks this WAV file (16-bit PCM) in voice chat, looped\n"
           "  --voice-out       the first bot plays the voices it hears on the audio output\n"
           "  --ca-file PEM     certificate authorities trusted for wss:// and https:// besides\n"
           "                    the system's\n"
           "       pendrix-bot --fill --relay URL --api URL [--wait S] [--min-players M]\n"
           "                  [--max-bots B] [--service-secret-file FILE] [--profiles DIR]\n"
           "                  [--logs DIR]\n"
           "  --fill            watch the lobby and send bots into rooms that wait for players\n"
           "  --wait S          seconds a room waits before bots join (default 20)\n"
           "  --min-players M   players a room is filled up to, 2 to 5 (default 3)\n"
           "  --max-bots B      bots at most at once, over all rooms (default 200)\n"
           "  --service-secret-file FILE\n"
           "                    the relay's service secret: the waiting rooms count down to\n"
           "                    the bots (\"Bots join in N s\")\n";
}

// Returns the options, or nullopt after writing the reason to *error, which must not be null. On
// success *error is left alone. When a flag is repeated, the last value wins.
std::optional<BotOptions> ParseBotOptions(const std::vector<std::string>& args,
                                          std::string* error) {
    BotOptions o;
    auto fail = [&](std::string message) -> std::optional<BotOptions> {
        *error = std::move(message);
        return std::nullopt;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& flag = args[i];
        if (flag == "--help" || flag == "-h") {
            // Returns before the checks after the loop, so help works without --relay or --api. An
            // earlier bad argument is still reported first.
            o.help = true;
            return o;
        }
        // With position 0, rfind tests only the start of the text, making this a prefix check.
        // "-h" has to be handled above, or it would be refused here.
        if (flag.rfind("--", 0) != 0) return fail("unexpected argument " + flag);
        // The two switches without a value come before the value is fetched. Otherwise "--fill
        // --relay URL" would swallow "--relay" as the value of --fill.
        if (flag == "--voice-out") {
            o.voiceOut = true;
            continue;
        }
        if (flag == "--fill") {
            o.fill = true;
            continue;
        }
        if (i + 1 >= args.size()) return fail(flag + " needs a value");
        // The extra ++i consumes the value, so the loop never sees it as a flag, even when it
        // begins with "--".
        const std::string& value = args[++i];
        long long n = 0;
        if (flag == "--relay") {
            o.relay = value;
        } else if (flag == "--api") {
            o.api = value;
        } else if (flag == "--ca-file") {
            o.caFile = value;
        } else if (flag == "--players") {
            if (!ToInt(value, 1, 5, &n)) return fail("--players takes 1 to 5");
            o.players = static_cast<int>(n);
        } else if (flag == "--room") {
            if (value.empty() || value.size() > 64) return fail("--room takes 1 to 64 characters");
            o.room = value;
        } else if (flag == "--score") {
            // The range check comes before the cast so that the number fits an int. Without it
            // 4294967796, which is 2^32 + 500, would typically narrow to 500 and pass as a valid
            // score.
            if (!ToInt(value, 0, 1 << 30, &n) ||
                !OneOf(static_cast<int>(n), {500, 1000, 1500, 2000}))
                return fail("--score takes 500, 1000, 1500 or 2000");
            o.score = static_cast<int>(n);
        } else if (flag == "--time") {
            if (!ToInt(value, 0, 1 << 30, &n) || !OneOf(static_cast<int>(n), {40, 60, 80, 100}))
                return fail("--time takes 40, 60, 80 or 100");
            o.time = static_cast<int>(n);
        } else if (flag == "--games") {
            if (!ToInt(value, 1, 1000000, &n)) return fail("--games takes a positive number");
            o.games = static_cast<int>(n);
        } else if (flag == "--wait-for") {
            if (!ToInt(value, 1, 5, &n)) return fail("--wait-for takes 1 to 5");
            o.waitFor = static_cast<int>(n);
        } else if (flag == "--seed") {
            if (!ToInt(value, 0, UINT32_MAX, &n)) return fail("--seed takes 0 to 4294967295");
            o.seed = static_cast<uint32_t>(n);
            // Every value from 0 up is a valid seed, so the number alone cannot show whether the
            // flag was given.
            o.seedGiven = true;
        } else if (flag == "--guess-rate") {
            char* end = nullptr;
            double p = std::strtod(value.c_str(), &end);
            // strtod leaves end at the terminator for empty text too, hence the separate empty
            // test. Writing the range as a negated "inside" test also refuses "nan", since every
            // comparison with it is false.
            if (value.empty() || *end != '\0' || !(p >= 0 && p <= 1))
                return fail("--guess-rate takes a number from 0 to 1");
            o.guessRate = p;
        } else if (flag == "--start-timeout") {
            if (!ToInt(value, 1, 86400, &n)) return fail("--start-timeout takes 1 to 86400");
            o.startTimeout = static_cast<int>(n);
        } else if (flag == "--game-timeout") {
            // Zero is allowed here, unlike for --start-timeout, because it means no limit.
            if (!ToInt(value, 0, 86400, &n)) return fail("--game-timeout takes 0 to 86400");
            o.gameTimeout = static_cast<int>(n);
        } else if (flag == "--wait") {
            if (!ToInt(value, 0, 3600, &n)) return fail("--wait takes 0 to 3600");
            o.fillWait = static_cast<int>(n);
        } else if (flag == "--min-players") {
            if (!ToInt(value, 2, 5, &n)) return fail("--min-players takes 2 to 5");
            o.minPlayers = static_cast<int>(n);
        } else if (flag == "--max-bots") {
            if (!ToInt(value, 1, 1000, &n)) return fail("--max-bots takes 1 to 1000");
            o.maxBots = static_cast<int>(n);
        } else if (flag == "--service-secret-file") {
            if (value.empty()) return fail("--service-secret-file takes a file");
            o.serviceSecretFile = value;
        } else if (flag == "--profiles") {
            o.profiles = value;
        } else if (flag == "--logs") {
            o.logs = value;
        } else if (flag == "--voice") {
            if (value.empty()) return fail("--voice takes a WAV file");
            o.voice = value;
        } else {
            return fail("unknown flag " + flag);
        }
    }
    if (o.relay.empty()) return fail("--relay is required");
    if (o.api.empty()) return fail("--api is required");
    if (o.fill) {
        // ToInt refuses 0 for --players, so a nonzero count means the flag was given. Fill mode
        // returns before the --wait-for rules, which depend on that count.
        if (o.players != 0) return fail("--fill chooses its own number of bots: drop --players");
        return o;
    }
    if (o.players == 0) return fail("--players is required");
    // Zero stands for "not given". This must come before the comparison below, or a plain
    // "--players 3" would fail as 0 < 3.
    if (o.waitFor == 0) o.waitFor = o.players;
    if (o.waitFor < o.players) return fail("--wait-for cannot be below --players");
    // "--players 1" alone gives waitFor 1 and is refused. "--players 1 --wait-for 2" passes: the
    // single bot then waits for a player from elsewhere.
    if (o.waitFor < 2) return fail("a game needs 2 players: use --players 2 or --wait-for 2");
    return o;
}

}  // namespace pendrix::bot
