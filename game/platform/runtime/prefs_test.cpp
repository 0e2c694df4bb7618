// The preference store: values by key, durability under SIGKILL, damaged files.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "platform/engine.h"
#include "platform/runtime/prefs_crash_state.h"

// Exercises the store through real files in throwaway directories: values reopened by a second
// store, contents it must refuse, and a writer process killed again and again. Each kill round
// starts the writer, waits for its ready byte, sleeps a random moment, kills and reaps it, then
// opens the file it left. The file carries over between rounds, so the generation found may only
// stay or grow.
extern char** environ;

namespace pendrix {
namespace {

// Declared first in each test, so it is destroyed last, after the stores and logs that use the
// directory.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/pendrix-prefs-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

// Silences stderr for errors the tests provoke; the lines are still collected for checking.
struct QuietLog : Log {
    QuietLog() { SetStderr(false); }
};

std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Preferences, ValuesPersistAndMissingKeysReadEmpty) {
    TempDir dir;
    auto file = dir.path / "prefs.json";
    QuietLog log;
    {
        // The scope ends this store, so the values checked below can only come from the file.
        Preferences p(file, &log);
        EXPECT_EQ(p.GetInt("Score"), 0);
        EXPECT_EQ(p.GetString("Username"), "");
        EXPECT_EQ(p.GetFloat("sfxVolume"), 0.0f);
        p.SetInt("Score", 1200);
        p.SetFloat("sfxVolume", 0.3f);
        // Must reach the file as 1.0: a bare 1 would load as an int, and GetFloat would return its
        // fallback.
        p.SetFloat("whole", 1.0f);
        p.SetString("Username", "Zoë \"quoted\"\n");
        p.SetString("gone", "x");
        p.DeleteKey("gone");
    }
    Preferences p(file, &log);
    EXPECT_EQ(p.GetInt("Score"), 1200);
    EXPECT_EQ(p.GetFloat("sfxVolume"), 0.3f);
    EXPECT_EQ(p.GetFloat("whole"), 1.0f) << "a whole float stays a float";
    EXPECT_EQ(p.GetString("Username"), "Zoë \"quoted\"\n");
    EXPECT_FALSE(p.HasKey("gone"));
    EXPECT_EQ(p.GetInt("Username"), 0) << "a key of another type reads as the fallback";
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(std::filesystem::exists(dir.path / "prefs.json.tmp"));
}

TEST(Preferences, DamagedFileIsSetAsideAndTheStoreStartsEmpty) {
    // The binary entry passes its length, 3 control bytes + 7 letters = 10, since a plain C string
    // would end at the leading NUL.
    const std::string cases[] = {
        "{\"Score\": 12",                // cut short
        "[1, 2, 3]",                     // not an object
        "{\"Score\": {\"nested\": 1}}",  // not a value the store writes
        "{\"Score\": 99999999999}",      // beyond int
        std::string("\x00\x01\x02garbage", 10),
        "",
    };
    for (const auto& content : cases) {
        TempDir dir;
        auto file = dir.path / "prefs.json";
        // The temporary stream closes at the end of the statement, so the content is on file
        // before the store opens it.
        std::ofstream(file, std::ios::binary) << content;
        QuietLog log;
        Preferences p(file, &log);
        EXPECT_EQ(p.GetInt("Score"), 0);
        EXPECT_TRUE(log.Contains("error: preferences file")) << content;
        EXPECT_EQ(ReadAll(dir.path / "prefs.json.damaged"), content);
        p.SetInt("Score", 5);
        EXPECT_EQ(Preferences(file, &log).GetInt("Score"), 5) << "a fresh store replaces it";
    }
}

// A writer killed at any moment leaves the old or the new generation, never a torn file.
TEST(Preferences, SurvivesSigkillDuringWrites) {
    TempDir dir;
    auto file = dir.path / "prefs.json";
    std::string child = PREFS_WRITER_CHILD;
    std::string fileArg = file.string();
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> waitMicros(0, 8000);
    long lastGeneration = 0;
    int killedWithWrites = 0;
    for (int round = 0; round < 70; ++round) {
        char* argv[] = {child.data(), fileArg.data(), nullptr};
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the pipe's write end, where it reports that it is
        // running.
        posix_spawn_file_actions_adddup2(&actions, ready[1], 1);
        posix_spawn_file_actions_addclose(&actions, ready[0]);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, child.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // With the parent's copy closed, a child that dies early gives end of file, and the read
        // below fails instead of blocking forever.
        close(ready[1]);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the writer's first write";
        close(ready[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(waitMicros(random)));
        kill(pid, SIGKILL);
        int status = 0;
        // Reaping the child first makes sure that it is gone before the file is examined.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer must still be running when killed";

        QuietLog log;
        Preferences p(file, &log);
        // The constructor logs a file it cannot accept, so an empty log means the JSON was whole.
        ASSERT_TRUE(log.lines().empty()) << "round " << round << ": " << log.lines().front();
        std::string state = p.GetString("state");
        if (state.empty()) continue;
        // Skips "gen=", and stol stops at the semicolon: "gen=27;" gives 27, whose payload must be
        // all 'b', as 27 % 26 = 1.
        long generation = std::stol(state.substr(4));
        ASSERT_EQ(state, PrefsCrashState(generation)) << "round " << round;
        // Written after the state; a kill in between leaves it behind, never ahead.
        EXPECT_LE(p.GetInt("generation"), generation) << "round " << round;
        // Equal is allowed, as a kill may come before a newer state is in place; a smaller number
        // would mean a finished write was lost.
        ASSERT_GE(generation, lastGeneration);
        if (generation > lastGeneration) ++killedWithWrites;
        lastGeneration = generation;
    }
    // Guards against an empty pass, where rounds found no state or no progress.
    EXPECT_GT(killedWithWrites, 10) << "the writer got far enough to be killed mid-stream";
}

}  // namespace
}  // namespace pendrix
