// Helper of the preference-store crash test: rewrites the store in a loop until it is killed.
// Usage: prefs_writer_child FILE
#include <unistd.h>

#include <string>

#include "platform/engine.h"
#include "platform/runtime/prefs_crash_state.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    pendrix::Log log;
    log.SetStderr(false);
    pendrix::Preferences prefs(argv[1], &log);
    std::string state = prefs.GetString("state");
    long generation = state.empty() ? 0 : std::stol(state.substr(4));
    for (bool first = true;; first = false) {
        ++generation;
        prefs.SetString("state", pendrix::PrefsCrashState(generation));
        prefs.SetInt("generation", static_cast<int>(generation));
        // Tells the test that writing is under way, so that its kill lands mid-stream.
        if (first) (void)!write(1, "w", 1);
    }
}
