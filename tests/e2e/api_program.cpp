/*
 * Runs the server as a child process and keeps its pid, port and scratch directory between
 * launches. A launch forks with stdout on a pipe and stderr appended to a file, then blocks until
 * the first output line gives the port. Stopping or killing reaps the child and sets the pid to
 * -1, which later calls read as nothing to stop. One-shot runs share only the fork step and wait
 * for the exit with no time limit.
 */
#include "api_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

namespace pendrix::e2e {
namespace {

// The death signal is tied to the thread that forks: if that thread ends, the kernel kills the
// child too, so no server outlives its test.
pid_t Spawn(const std::vector<std::string>& args, int outFd, int errFd) {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        std::vector<char*> argv;
        std::string program = PENDRIX_API_PROGRAM;
        argv.push_back(program.data());
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        // Reached only when execv fails; _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    return pid;
}

}  // namespace

ApiProgram::ApiProgram(const std::vector<std::string>& extra) : ApiProgram(OnDatabase{}, extra) {}

ApiProgram::ApiProgram(OnDatabase db, const std::vector<std::string>& extra)
    : extra_(extra), db_(std::move(db.url)) {
    char tmpl[] = "/tmp/pendrix-e2e-api-XXXXXX";
    if (!::mkdtemp(tmpl)) {
        error_ = "mkdtemp failed";
        return;
    }
    dir_ = tmpl;
    Launch(0);
}

bool ApiProgram::Launch(int port) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        error_ = "pipe failed";
        return false;
    }
    // Appended: a restarted program's lines follow the first one's.
    int errFd = ::open((dir_ + "/stderr").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::vector<std::string> args = {
        "--listen", "127.0.0.1:" + std::to_string(port), "--db", dbUrl(), "--account-burst",
        "1000000"};
    args.insert(args.end(), extra_.begin(), extra_.end());
    pid_ = Spawn(args, pipeFds[1], errFd);
    ::close(pipeFds[1]);
    ::close(errFd);
    // The first line of its output names the port.
    std::string line;
    char c;
    // Ends at the newline, or at end of file if the child dies first; that needs the parent's own
    // write end closed above.
    while (::read(pipeFds[0], &c, 1) == 1 && c != '\n')
        line += c;
    ::close(pipeFds[0]);
    const std::string prefix = "listening on 127.0.0.1:";
    // On this failure pid_ stays set, so the destructor still reaps the child.
    if (line.rfind(prefix, 0) != 0) {
        error_ = "no listening line (got \"" + line + "\"): " + StderrText();
        return false;
    }
    port_ = std::atoi(line.c_str() + prefix.size());
    error_.clear();
    return true;
}

bool ApiProgram::Restart() {
    if (pid_ > 0) Stop();
    // port_ holds the port the first launch was given, so clients keep their address.
    return Launch(port_);
}

void ApiProgram::Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

ApiProgram::~ApiProgram() {
    Stop();
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

std::string ApiProgram::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/Pendrix/api";
}

// Polls every 5 ms for up to 10 seconds, then falls back to SIGKILL and returns -1.
int ApiProgram::Stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ApiProgram::StderrText() const {
    std::ifstream in(dir_ + "/stderr");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

RunResult RunApiProgram(const std::vector<std::string>& args) {
    char tmpl[] = "/tmp/pendrix-e2e-run-XXXXXX";
    int fd = ::mkstemp(tmpl);
    // One descriptor for both streams means one file offset, so neither overwrites the other.
    pid_t pid = Spawn(args, fd, fd);
    ::close(fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    RunResult r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(tmpl);
    std::stringstream ss;
    ss << in.rdbuf();
    r.out = ss.str();
    ::unlink(tmpl);
    return r;
}

}  // namespace pendrix::e2e
