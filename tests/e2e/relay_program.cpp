/*
 * Runs programs with fork and exec and reads their stdout through a pipe, one line at a time.
 * RelayProgram builds on ChildProcess: Start launches the relay, takes its first line as the sign
 * that it is ready and reads the port from it, and Stop signals the process and collects its
 * status. A positive pid_ stands for a child not yet collected, which Wait resets, so a later
 * Signal does nothing. Stderr goes to a file in the scratch folder, which the destructor removes.
 */
#include "relay_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace pendrix::e2e {

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        Signal(SIGKILL);
        Wait(5);
    }
    if (out_ >= 0) ::close(out_);
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const std::string& stderrFile) {
    // A restart must not hand out lines of the previous process.
    if (out_ >= 0) ::close(out_);
    buffered_.clear();
    int fds[2];
    if (::pipe(fds) != 0) return false;
    // Appending keeps the stderr of earlier runs when the relay is restarted in the same folder.
    int err = ::open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(fds[1], 1);
        // The death signal set next follows the thread that forked, so that thread has to outlive
        // the child.
        if (err >= 0) ::dup2(err, 2);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the parent's exit handlers and copied stdio
        // buffers. Start still returns true; the caller notices through an empty ReadLine.
        _exit(127);
    }
    ::close(fds[1]);
    if (err >= 0) ::close(err);
    out_ = fds[0];
    return pid_ > 0;
}

std::string ChildProcess::ReadLine(double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
        // One read can bring several lines: "a\nb\n" returns "a" and leaves "b\n" for the next
        // call.
        if (auto nl = buffered_.find('\n'); nl != std::string::npos) {
            std::string line = buffered_.substr(0, nl);
            buffered_.erase(0, nl + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || out_ < 0) return "";
        pollfd p{out_, POLLIN, 0};
        // Timeouts and interruptions both go back to the deadline check.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[512];
        ssize_t n = ::read(out_, buf, sizeof buf);
        if (n <= 0) return "";
        buffered_.append(buf, static_cast<size_t>(n));
    }
}

void ChildProcess::Signal(int signal) {
    if (pid_ > 0) ::kill(pid_, signal);
}

int ChildProcess::Wait(double seconds) {
    if (pid_ <= 0) return -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            // A child ended by SIGKILL gives 128 + 9 = 137, as in a shell.
            return 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

RelayProgram::RelayProgram() {
    char tmpl[] = "/tmp/pendrix-e2e-relay-XXXXXX";
    if (::mkdtemp(tmpl)) dir_ = tmpl;
}

RelayProgram::~RelayProgram() {
    // The process has to be gone before its folder is removed.
    if (process_.running()) Stop(SIGKILL);
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

bool RelayProgram::Start(int port, const std::vector<std::string>& extra) {
    std::vector<std::string> args{"--listen", "127.0.0.1:" + std::to_string(port)};
    args.insert(args.end(), extra.begin(), extra.end());
    tls_ = std::find(extra.begin(), extra.end(), "--tls-cert") != extra.end();
    if (!process_.Start(PENDRIX_RELAY_PROGRAM, args, dir_ + "/stderr")) {
        error_ = "could not start " + std::string(PENDRIX_RELAY_PROGRAM);
        return false;
    }
    line_ = process_.ReadLine(10);
    const std::string prefix = "listening on 127.0.0.1:";
    if (line_.rfind(prefix, 0) != 0) {
        error_ = "expected \"" + prefix + "PORT\", got \"" + line_ + "\"; stderr: " + StderrText();
        return false;
    }
    port_ = std::atoi(line_.c_str() + prefix.size());
    return port_ > 0;
}

int RelayProgram::Stop(int signal) {
    process_.Signal(signal);
    return process_.Wait(10);
}

std::string RelayProgram::StderrText() const {
    std::ifstream in(dir_ + "/stderr");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace pendrix::e2e
