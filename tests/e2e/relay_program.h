// Child processes for the relay's end-to-end tests: the real pendrix-relay on a loopback port,
// and the small peer program that joins a room from a process of its own.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pendrix::e2e {

class ChildProcess {
  public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `program`; its stdout is read with ReadLine, its stderr goes to `stderrFile`.
    bool Start(const std::string& program, const std::vector<std::string>& args,
               const std::string& stderrFile);
    // The next line of its stdout, or "" after `seconds` or at its end.
    std::string ReadLine(double seconds);
    void Signal(int signal);
    // Waits for its end; its exit status, or -1 when it did not end within `seconds`.
    int Wait(double seconds);
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffered_;
};

class RelayProgram {
  public:
    RelayProgram();
    ~RelayProgram();
    // Starts it on 127.0.0.1:port (0: any); false and error() when it did not say it listens.
    bool Start(int port = 0, const std::vector<std::string>& extra = {});
    int Stop(int signal);  // the exit status
    void Signal(int signal) { process_.Signal(signal); }
    pid_t pid() const { return process_.pid(); }
    int port() const { return port_; }
    // wss:// when it was started with --tls-cert.
    std::string address() const {
        return (tls_ ? "wss://127.0.0.1:" : "ws://127.0.0.1:") + std::to_string(port_);
    }
    const std::string& listeningLine() const { return line_; }
    const std::string& error() const { return error_; }
    std::string StderrText() const;
    // A scratch folder that goes with the program.
    const std::string& dir() const { return dir_; }

  private:
    std::string dir_;
    ChildProcess process_;
    int port_ = 0;
    bool tls_ = false;
    std::string line_;
    std::string error_;
};

}  // namespace pendrix::e2e
