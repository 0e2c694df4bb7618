// Two game windows and the real relay: the artist's stroke, fill and undo, made with real mouse
// events in one window, show in the other client's window as they happen, carried by the live
// strokes before any picture text that holds them. Runs under a virtual X server; each client
// is its own process (one window per process).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace pendrix {
namespace {

// A child process whose stdout is read by the test.
class Child {
  public:
    explicit Child(std::vector<std::string> args) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            _exit(127);
        }
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~Child() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }

    // Reads what is there within `seconds`; false at the end of the output.
    bool Read(double seconds) {
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(seconds * 1000)) <= 0) return true;
        char buffer[4096];
        ssize_t n = ::read(out_, buffer, sizeof buffer);
        if (n <= 0) return false;
        text_.append(buffer, static_cast<size_t>(n));
        return true;
    }
    // The first line, read as it comes.
    std::string FirstLine(double seconds) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (text_.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until)
            if (!Read(0.1)) break;
        return text_.substr(0, text_.find('\n'));
    }
    // Reads to the end of the output and waits for the exit; the exit status or -1.
    int Finish(double seconds) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until)
            if (!Read(0.2)) break;
        int status = 0;
        if (::waitpid(pid_, &status, std::chrono::steady_clock::now() < until ? 0 : WNOHANG) ==
            pid_) {
            exited_ = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return -1;
    }
    // The two numbers of the line "<key> N WORD M" in the output, or {-1, -1}.
    std::pair<long long, long long> Values(const std::string& key) const {
        auto at = text_.find(key + " ");
        long long a = -1, b = -1;
        if (at != std::string::npos)
            std::sscanf(text_.c_str() + at + key.size(), " %lld %*s %lld", &a, &b);
        return {a, b};
    }
    const std::string& text() const { return text_; }
    bool started() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool exited_ = false;
    std::string text_;
};

TEST(DrawingWindows, StrokeFillAndUndoShowInTheGuessersWindowAsTheyAreMade) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    Child relay({PENDRIX_RELAY_PROGRAM, "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(relay.started());
    std::string line = relay.FirstLine(10);
    const std::string prefix = "listening on ";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    const std::string address = "ws://" + line.substr(prefix.size());

    Child artist({PENDRIX_DRAWING_CLIENT, "--role", "artist", "--relay", address});
    Child guesser({PENDRIX_DRAWING_CLIENT, "--role", "guesser", "--relay", address});
    int guesserStatus = guesser.Finish(60);
    int artistStatus = artist.Finish(20);
    EXPECT_EQ(guesserStatus, 0) << guesser.text();
    EXPECT_EQ(artistStatus, 0) << artist.text();

    for (const std::string stage : {"stroke", "fill", "undo"}) {
        auto [drawnAt, picturesSent] = artist.Values(stage + "-done");
        auto [shownAt, picturesShown] = guesser.Values(stage + "-shown");
        ASSERT_GT(drawnAt, 0) << stage << "\n" << artist.text();
        ASSERT_GT(shownAt, 0) << stage << "\n" << guesser.text();
        std::printf("%s shown %lld ms after it was made\n", stage.c_str(), shownAt - drawnAt);
        // No picture text taken after it had reached the guesser when it showed.
        EXPECT_LE(picturesShown, picturesSent) << stage << "\n" << guesser.text();
    }
}

}  // namespace
}  // namespace pendrix
