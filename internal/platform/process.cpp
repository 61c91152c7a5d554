#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"

extern char** environ;

namespace studio {

namespace {

// ---- tied children ---------------------------------------------------------
//
// The groups of tied children live in a fixed table of atomics so that a
// signal handler can read it. A slot is cleared before its child is reaped,
// and reaping waits while a kill pass is under way: a pass therefore never
// signals a group whose leader was reaped (and whose number may be reused).

constexpr int kTiedSlots = 1024;
std::atomic<pid_t> gTied[kTiedSlots];
std::atomic<int> gKillPasses{0};
std::atomic<bool> gAtar{false};
struct sigaction gOldAction[NSIG];

int tieSlot(pid_t pgid) {
    for (int i = 0; i < kTiedSlots; ++i) {
        pid_t expected = 0;
        if (gTied[i].compare_exchange_strong(expected, pgid)) return i;
    }
    return -1;  // table full: the child still dies with the program through its death signal
}

void untieSlot(int slot) {
    if (slot < 0) return;
    gTied[slot].store(0);
    while (gKillPasses.load() > 0) sched_yield();
}

// Async-signal-safe: atomics and kill only.
void killTiedGroups() {
    gKillPasses.fetch_add(1);
    for (auto& slot : gTied) {
        pid_t p = slot.load();
        if (p > 0) ::kill(-p, SIGKILL);
    }
    gKillPasses.fetch_sub(1);
}

void onEndingSignal(int sig, siginfo_t* info, void* uc) {
    int saved = errno;
    killTiedGroups();
    const struct sigaction& old = gOldAction[sig];
    if ((old.sa_flags & SA_SIGINFO) && old.sa_sigaction) {
        old.sa_sigaction(sig, info, uc);
    } else if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
        old.sa_handler(sig);
    } else {
        // The default action, once this handler returns and the signal is unblocked.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        ::sigaction(sig, &dfl, nullptr);
        ::raise(sig);
    }
    errno = saved;
}

void installTieHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
            struct sigaction old {};
            if (::sigaction(sig, nullptr, &old) != 0) continue;
            // A signal the program was told to ignore (nohup) stays ignored.
            if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) continue;
            gOldAction[sig] = old;
            struct sigaction sa {};
            sa.sa_sigaction = onEndingSignal;
            sa.sa_flags = SA_SIGINFO | SA_RESTART;
            sigemptyset(&sa.sa_mask);
            ::sigaction(sig, &sa, nullptr);
        }
        std::atexit(killTiedGroups);
    });
}

// ---- the spawner -------------------------------------------------------------
//
// Every fork happens on one thread that lives as long as the program: the
// kernel sends the death signal of PR_SET_PDEATHSIG when the thread that
// forked the child ends, not the process, and a request thread of the server
// ends long before the program does. The thread blocks every signal, so a
// child can never run one of the program's handlers before its exec.

struct ForkJob {
    const char* path = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    const char* dir = nullptr;  // nullptr: stay
    int fds[3] = {-1, -1, -1};  // -1: inherit
    int errPipe = -1;
    bool deathSig = false;
    bool session = false;  // setsid instead of setpgid
    pid_t parent = 0;
    // answered by the spawner
    pid_t pid = -1;
    int forkErrno = 0;
    bool done = false;
};

struct ChildFailure {
    int32_t stage;  // 1 chdir, 2 exec, 3 file descriptors
    int32_t err;
};

[[noreturn]] void childFail(int errPipe, int stage) {
    ChildFailure f{stage, errno};
    ssize_t w;
    do {
        w = ::write(errPipe, &f, sizeof f);
    } while (w < 0 && errno == EINTR);
    _exit(127);
}

// The supervisor's death signal: one that no one else sends it.
int deathSignal() {
    return SIGRTMAX;
}

// A tied child is a supervisor that leads the group and runs the program as
// its own child: the kernel's death signal reaches only the direct child of
// the program, and a process killed with SIGKILL runs nothing, so whatever the
// program started would outlive it. The supervisor, with every signal
// blocked and every inherited descriptor closed, waits: when the program is
// gone it kills its whole group (the program it runs and what that started);
// when its child ends it ends the same way, so the caller reads the program's
// own exit; any other signal is passed on to the child.
[[noreturn]] void supervise(const ForkJob& j) {
    pid_t self = ::getpid();
    pid_t child = _Fork();
    if (child < 0) childFail(j.errPipe, 2);
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != self) _exit(127);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(j.path, j.argv, j.envp);
        childFail(j.errPipe, 2);
    }
    // No descriptor of the program stays open here: no lock, pipe or socket
    // of its lives on in the supervisor, which is listed under a name of its own.
    ::close_range(0, ~0U, 0);
    ::prctl(PR_SET_NAME, "vigia");
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    for (;;) {
        siginfo_t info;
        int sig = ::sigwaitinfo(&all, &info);
        if (sig < 0) continue;
        // The spawning thread ends only when the program does: the kernel
        // sends this as soon as it ends, while other threads may still be
        // dying (so the parent is not yet another process).
        if (sig == deathSignal() || ::getppid() != j.parent) {
            ::kill(0, SIGKILL);
            _exit(137);
        }
        if (sig != SIGCHLD) {
            ::kill(child, sig);
            continue;
        }
        int st = 0;
        if (::waitpid(child, &st, WNOHANG) != child) continue;
        if (WIFEXITED(st)) _exit(WEXITSTATUS(st));
        int end = WTERMSIG(st);
        struct rlimit noCore {};
        ::setrlimit(RLIMIT_CORE, &noCore);
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        ::sigaction(end, &dfl, nullptr);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, end);
        ::kill(self, end);
        ::sigprocmask(SIG_UNBLOCK, &one, nullptr);
        _exit(128 + end);
    }
}

// Runs in the new child: async-signal-safe calls only.
[[noreturn]] void childMain(const ForkJob& j) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int s = 1; s < NSIG; ++s) {
        if (s != SIGKILL && s != SIGSTOP) ::sigaction(s, &dfl, nullptr);
    }
    if (j.session)
        ::setsid();
    else
        ::setpgid(0, 0);
    if (j.deathSig) {
        // Blocked, the death signal waits for the supervisor (below) to take it.
        ::prctl(PR_SET_PDEATHSIG, deathSignal());
        if (::getppid() != j.parent) _exit(127);  // the program died before the tie held
    }

    // Move the sources above 2 first, so that dup2 never meets its own target.
    int src[3];
    for (int i = 0; i < 3; ++i) {
        src[i] = -1;
        if (j.fds[i] >= 0) {
            src[i] = ::fcntl(j.fds[i], F_DUPFD_CLOEXEC, 3);
            if (src[i] < 0) childFail(j.errPipe, 3);
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (src[i] >= 0 && ::dup2(src[i], i) < 0) childFail(j.errPipe, 3);
    }
    if (j.dir && ::chdir(j.dir) != 0) childFail(j.errPipe, 1);
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    if (j.deathSig) supervise(j);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(j.path, j.argv, j.envp);
    childFail(j.errPipe, 2);
}

class Spawner {
public:
    static Spawner& get() {
        static Spawner* s = new Spawner();  // lives for the whole program
        return *s;
    }
    void fork(ForkJob& job) {
        std::unique_lock lk(mu_);
        queue_.push_back(&job);
        cv_.notify_all();
        done_.wait(lk, [&] { return job.done; });
    }

private:
    Spawner() {
        std::thread([this] { loop(); }).detach();
    }
    void loop() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        std::unique_lock lk(mu_);
        for (;;) {
            cv_.wait(lk, [&] { return !queue_.empty(); });
            ForkJob* job = queue_.front();
            queue_.pop_front();
            pid_t pid = ::fork();
            if (pid == 0) childMain(*job);
            job->pid = pid;
            job->forkErrno = pid < 0 ? errno : 0;
            job->done = true;
            done_.notify_all();
        }
    }
    std::mutex mu_;
    std::condition_variable cv_, done_;
    std::deque<ForkJob*> queue_;
};

// ---- small helpers -------------------------------------------------------------

// Through syscall(): glibc 2.36 declares the wrappers without C linkage for C++.
int pidfdOpen(pid_t pid) {
    return int(::syscall(SYS_pidfd_open, pid, 0));
}
int pidfdKill(int fd, int sig) {
    return int(::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0));
}

std::mutex gEnvMu;

std::vector<std::string> environmentFor(const ProcessSpec& spec) {
    std::vector<std::string> out;
    {
        std::lock_guard lk(gEnvMu);
        for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
    }
    auto dropped = [&](const std::string& kv) {
        std::string_view key(kv);
        key = key.substr(0, key.find('='));
        if (spec.env.count(std::string(key))) return true;
        for (const auto& u : spec.unsetEnv) {
            if (u == key) return true;
        }
        return false;
    };
    std::erase_if(out, dropped);
    for (const auto& [k, v] : spec.env) out.push_back(k + "=" + v);
    return out;
}

std::string envValue(const std::vector<std::string>& env, std::string_view key) {
    for (const auto& kv : env) {
        if (kv.size() > key.size() && kv.compare(0, key.size(), key) == 0 && kv[key.size()] == '=')
            return kv.substr(key.size() + 1);
    }
    return "";
}

bool isExecutableFile(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

Result<std::string> lookPathIn(const std::string& name, const std::string& pathVar) {
    if (name.find('/') != std::string::npos) return name;
    if (!name.empty()) {
        for (auto dir : split(pathVar, ":")) {
            if (dir.empty()) dir = ".";
            std::string cand = dir + "/" + name;
            if (isExecutableFile(cand)) return cand;
        }
    }
    return fail(Sprintf("exec: %q: executable file not found in $PATH", name));
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The parent of a process, from /proc/<pid>/stat; -1 when it is gone.
pid_t parentOf(pid_t pid) {
    auto stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return -1;
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
    size_t close = stat->rfind(')');
    if (close == std::string::npos) return -1;
    auto parts = fields(std::string_view(*stat).substr(close + 1));
    if (parts.size() < 2) return -1;
    return pid_t(std::atoi(parts[1].c_str()));
}

// pidfds of every live descendant of root, each checked to still be the
// child of the parent it was found under after the pidfd was taken.
std::vector<int> descendantPidfds(pid_t root) {
    std::unordered_multimap<pid_t, pid_t> children;
    if (DIR* d = ::opendir("/proc")) {
        while (dirent* e = ::readdir(d)) {
            char* end = nullptr;
            long pid = std::strtol(e->d_name, &end, 10);
            if (pid <= 0 || *end != '\0') continue;
            pid_t pp = parentOf(pid_t(pid));
            if (pp > 0) children.emplace(pp, pid_t(pid));
        }
        ::closedir(d);
    }
    std::vector<int> fds;
    std::vector<pid_t> queue{root};
    while (!queue.empty()) {
        pid_t parent = queue.back();
        queue.pop_back();
        auto [lo, hi] = children.equal_range(parent);
        for (auto it = lo; it != hi; ++it) {
            int fd = pidfdOpen(it->second);
            if (fd < 0) continue;
            if (parentOf(it->second) != parent) {
                ::close(fd);
                continue;
            }
            fds.push_back(fd);
            queue.push_back(it->second);
        }
    }
    return fds;
}

std::string signalName(int sig) {
    std::string s = ::strsignal(sig) ? ::strsignal(sig) : ("signal " + std::to_string(sig));
    if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = char(s[0] + 32);
    return s;
}

void ignoreSigpipeOnce() {
    // Writing to a child that stopped reading must give EPIPE, not end the program.
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction old {};
        if (::sigaction(SIGPIPE, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL)
            ::signal(SIGPIPE, SIG_IGN);
    });
}

}  // namespace

// ---- the process -----------------------------------------------------------------

struct Process::State {
    pid_t pid = 0;

    // Signalling and reaping: reaped only changes under mu.
    std::mutex mu;
    bool reaped = false;
    int tiedSlot = -1;

    // Outputs, read by the reader thread.
    int outFd = -1, errFd = -1, textInFd = -1;
    std::string textIn;
    Output outSpec, errSpec;
    std::string outBuf, errBuf;
    std::thread reader;
    // With a limit on the outputs after the Context's end: the pipe that
    // wakes the reader when the Context ends the child.
    double esperaSalida = -1;
    int wakeFd[2] = {-1, -1};

    std::mutex stdinMu;
    int stdinFd = -1;

    std::atomic<bool> exited{false};

    Context ctx = Context::background();
    uint64_t ctxReg = 0;
    std::atomic<bool> ctxKilled{false};

    std::mutex waitMu;
    bool waited = false;
    Result<void> status;
    int exitCode = -1;

    ~State() {
        if (reader.joinable()) reader.join();
        closeFd(outFd);
        closeFd(errFd);
        closeFd(textInFd);
        closeFd(stdinFd);
        closeFd(wakeFd[0]);
        closeFd(wakeFd[1]);
    }
};

namespace {

// What a line output holds between reads: the line begun so far, and whether
// the current line outgrew the output's bound and is being skipped.
struct LineState {
    std::string pending;
    bool skipping = false;
};

void deliver(LineState& ls, const Output& spec, std::string& collected, const char* data, size_t n) {
    if (spec.kind == Output::Kind::Collect) {
        collected.append(data, n);
        return;
    }
    if (spec.kind == Output::Kind::Bytes) {
        if (spec.onLine) spec.onLine(std::string_view(data, n));
        return;
    }
    std::string_view in(data, n);
    while (!in.empty()) {
        size_t nl = in.find('\n');
        std::string_view piece = in.substr(0, nl);
        if (!ls.skipping) {
            ls.pending.append(piece);
            if (spec.maxLine && ls.pending.size() > spec.maxLine) {
                // Too long: dropped whole, and the rest of it up to its line end.
                ls.pending.clear();
                ls.pending.shrink_to_fit();
                ls.skipping = true;
            }
        }
        if (nl == std::string_view::npos) break;
        if (!ls.skipping) {
            std::string_view l(ls.pending);
            if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
            if (spec.onLine) spec.onLine(l);
        }
        ls.pending.clear();
        ls.skipping = false;
        in.remove_prefix(nl + 1);
    }
}

void flushLine(LineState& ls, const Output& spec) {
    if (spec.kind != Output::Kind::Lines || ls.pending.empty() || ls.skipping) return;
    std::string_view l(ls.pending);
    if (l.back() == '\r') l.remove_suffix(1);
    if (spec.onLine) spec.onLine(l);
    ls.pending.clear();
}

void readerLoop(Process::State* s) {
    LineState outPending, errPending;
    size_t textOff = 0;
    char buf[65536];
    // Set once the Context has ended the child, when its outputs have a limit.
    std::optional<std::chrono::steady_clock::time_point> limite;
    while (s->outFd >= 0 || s->errFd >= 0 || s->textInFd >= 0) {
        pollfd p[4];
        int n = 0, iOut = -1, iErr = -1, iIn = -1, iWake = -1;
        if (s->outFd >= 0) iOut = n, p[n++] = {s->outFd, POLLIN, 0};
        if (s->errFd >= 0) iErr = n, p[n++] = {s->errFd, POLLIN, 0};
        if (s->textInFd >= 0) iIn = n, p[n++] = {s->textInFd, POLLOUT, 0};
        if (s->wakeFd[0] >= 0 && !limite) iWake = n, p[n++] = {s->wakeFd[0], POLLIN, 0};
        int espera = -1;
        if (limite) {
            auto queda = std::chrono::ceil<std::chrono::milliseconds>(*limite - std::chrono::steady_clock::now());
            if (queda.count() <= 0) break;
            espera = int(queda.count());
        }
        if (::poll(p, nfds_t(n), espera) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (iWake >= 0 && (p[iWake].revents & (POLLIN | POLLHUP | POLLERR))) {
            limite = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(s->esperaSalida));
        }
        auto drain = [&](int idx, int& fd, LineState& pending, const Output& spec, std::string& collected) {
            if (idx < 0 || !(p[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
            ssize_t r = ::read(fd, buf, sizeof buf);
            if (r > 0) {
                deliver(pending, spec, collected, buf, size_t(r));
            } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
                flushLine(pending, spec);
                closeFd(fd);
            }
        };
        drain(iOut, s->outFd, outPending, s->outSpec, s->outBuf);
        drain(iErr, s->errFd, errPending, s->errSpec, s->errBuf);
        if (iIn >= 0 && (p[iIn].revents & (POLLOUT | POLLHUP | POLLERR))) {
            ssize_t w = ::write(s->textInFd, s->textIn.data() + textOff, s->textIn.size() - textOff);
            if (w > 0) textOff += size_t(w);
            if ((w < 0 && errno != EAGAIN && errno != EINTR) || textOff >= s->textIn.size()) closeFd(s->textInFd);
        }
    }
    closeFd(s->outFd);
    closeFd(s->errFd);
    closeFd(s->textInFd);
    // Wait for the end without reaping: the number stays ours until wait().
    siginfo_t info{};
    while (::waitid(P_PID, id_t(s->pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    s->exited.store(true);
}

Result<void> killTreeOf(Process::State& s) {
    std::lock_guard lk(s.mu);
    if (s.reaped) return fail("el proceso ya había terminado");
    // Descendants first, while their parents still tie them to this child.
    std::vector<int> others = descendantPidfds(s.pid);
    if (::kill(-s.pid, SIGKILL) != 0) ::kill(s.pid, SIGKILL);
    for (int fd : others) {
        pidfdKill(fd, SIGKILL);
        ::close(fd);
    }
    return {};
}

Result<void> waitState(Process::State& s) {
    std::lock_guard wl(s.waitMu);
    if (s.waited) return s.status;
    if (s.reader.joinable()) s.reader.join();
    s.ctx.removeOnDone(s.ctxReg);
    int st = 0;
    {
        std::lock_guard lk(s.mu);
        untieSlot(s.tiedSlot);
        s.tiedSlot = -1;
        pid_t r;
        do {
            r = ::waitpid(s.pid, &st, 0);
        } while (r < 0 && errno == EINTR);
        s.reaped = true;
        if (r < 0) {
            s.status = fail(Sprintf("waitid: %s", errnoText(errno)));
            s.waited = true;
            return s.status;
        }
    }
    {
        std::lock_guard lk(s.stdinMu);
        closeFd(s.stdinFd);
    }
    s.waited = true;
    if (WIFEXITED(st) && WEXITSTATUS(st) == 0) {
        s.exitCode = 0;
        s.status = {};
        return s.status;
    }
    if (s.ctxKilled.load()) {
        if (auto e = s.ctx.err(); !e) {
            s.status = fail(e.error());
            return s.status;
        }
    }
    auto d = std::make_shared<ExitDetail>();
    std::string text;
    if (WIFEXITED(st)) {
        d->code = WEXITSTATUS(st);
        text = Sprintf("exit status %d", d->code);
    } else if (WIFSIGNALED(st)) {
        d->signal = WTERMSIG(st);
        text = "signal: " + signalName(d->signal);
        if (WCOREDUMP(st)) text += " (core dumped)";
    } else {
        text = "exit status unknown";
    }
    s.exitCode = d->code;
    Error e(text, kExitError);
    e.withDetail(d);
    s.status = fail(e);
    return s.status;
}

}  // namespace

Process& Process::operator=(Process&& o) noexcept {
    if (this != &o) {
        Process old(std::move(*this));  // ends the child this handle held
        s_ = std::move(o.s_);
    }
    return *this;
}

Process::~Process() {
    if (!s_) return;
    bool waited;
    {
        std::lock_guard lk(s_->waitMu);
        waited = s_->waited;
    }
    if (!waited) {
        (void)killTreeOf(*s_);
        (void)waitState(*s_);
    }
}

pid_t Process::pid() const {
    return s_ ? s_->pid : 0;
}

Result<void> Process::writeStdin(std::string_view data) {
    if (!s_) return fail("no hay proceso");
    std::lock_guard lk(s_->stdinMu);
    if (s_->stdinFd < 0) return fail("write |1: file already closed");
    size_t off = 0;
    while (off < data.size()) {
        ssize_t w = ::write(s_->stdinFd, data.data() + off, data.size() - off);
        if (w < 0) {
            if (errno == EINTR) continue;
            return fail(pathError("write", "|1", errno));
        }
        off += size_t(w);
    }
    return {};
}

void Process::closeStdin() {
    if (!s_) return;
    std::lock_guard lk(s_->stdinMu);
    closeFd(s_->stdinFd);
}

Result<void> Process::wait() {
    if (!s_) return fail("no hay proceso");
    return waitState(*s_);
}

bool Process::exited() const {
    if (!s_) return true;
    if (s_->exited.load()) return true;
    std::lock_guard lk(s_->mu);
    if (s_->reaped) return true;
    siginfo_t info{};
    if (::waitid(P_PID, id_t(s_->pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
    return info.si_pid != 0;
}

int Process::exitCode() const {
    return s_ ? s_->exitCode : -1;
}

const std::string& Process::outText() const {
    static const std::string empty;
    return s_ ? s_->outBuf : empty;
}

const std::string& Process::errText() const {
    static const std::string empty;
    return s_ ? s_->errBuf : empty;
}

void Process::detach() {
    if (!s_) return;
    std::thread([s = std::move(s_)] { (void)waitState(*s); }).detach();
}

Result<Process> startProcess(const Context& ctx, ProcessSpec spec) {
    TRY(ctx.err());
    ignoreSigpipeOnce();
    std::vector<std::string> env = environmentFor(spec);
    std::string path = TRY(lookPathIn(spec.path, spec.env.count("PATH") ? spec.env.at("PATH") : envValue(env, "PATH")));

    std::vector<std::string> argvStore;
    argvStore.push_back(spec.path);
    for (auto& a : spec.args) argvStore.push_back(a);
    std::vector<char*> argv, envp;
    for (auto& a : argvStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    auto s = std::make_shared<Process::State>();
    s->outSpec = std::move(spec.out);
    s->errSpec = std::move(spec.err);
    s->ctx = ctx;
    s->esperaSalida = spec.esperaSalida;

    // Child ends (closed in the parent after the fork) and parent ends.
    int childFds[3] = {-1, -1, -1};
    std::vector<int> toClose;
    auto cleanup = [&] {
        for (int fd : toClose) ::close(fd);
    };
    auto devNull = [&]() -> int {
        int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (fd >= 0) toClose.push_back(fd);
        return fd;
    };
    auto makePipe = [&](int p[2]) -> Result<void> {
        if (::pipe2(p, O_CLOEXEC) != 0) return fail(Sprintf("pipe: %s", errnoText(errno)));
        return {};
    };

    switch (spec.in.kind) {
        case Input::Kind::Null:
            childFds[0] = devNull();
            break;
        case Input::Kind::Inherit:
            break;
        case Input::Kind::Text:
        case Input::Kind::Pipe: {
            int p[2];
            if (auto r = makePipe(p); !r) {
                cleanup();
                return fail(r.error());
            }
            childFds[0] = p[0];
            toClose.push_back(p[0]);
            if (spec.in.kind == Input::Kind::Text) {
                ::fcntl(p[1], F_SETFL, O_NONBLOCK);
                s->textInFd = p[1];
                s->textIn = std::move(spec.in.text);
            } else {
                s->stdinFd = p[1];
            }
            break;
        }
    }
    for (int i = 1; i <= 2; ++i) {
        const Output& o = i == 1 ? s->outSpec : s->errSpec;
        int& parentEnd = i == 1 ? s->outFd : s->errFd;
        switch (o.kind) {
            case Output::Kind::Discard:
                childFds[i] = devNull();
                break;
            case Output::Kind::Inherit:
                break;
            case Output::Kind::Collect:
            case Output::Kind::Lines:
            case Output::Kind::Bytes: {
                int p[2];
                if (auto r = makePipe(p); !r) {
                    cleanup();
                    return fail(r.error());
                }
                ::fcntl(p[0], F_SETFL, O_NONBLOCK);
                parentEnd = p[0];
                childFds[i] = p[1];
                toClose.push_back(p[1]);
                break;
            }
        }
    }
    if (s->esperaSalida >= 0) {
        if (auto r = makePipe(s->wakeFd); !r) {
            cleanup();
            return fail(r.error());
        }
    }
    int errPipe[2];
    if (auto r = makePipe(errPipe); !r) {
        cleanup();
        return fail(r.error());
    }

    ForkJob job;
    job.path = path.c_str();
    job.argv = argv.data();
    job.envp = envp.data();
    job.dir = spec.dir.empty() ? nullptr : spec.dir.c_str();
    for (int i = 0; i < 3; ++i) job.fds[i] = childFds[i];
    job.errPipe = errPipe[1];
    bool tie = spec.atarAlPrograma && atarActivo();
    job.deathSig = tie;
    job.session = spec.sesionPropia;
    job.parent = ::getpid();
    Spawner::get().fork(job);
    cleanup();
    ::close(errPipe[1]);
    if (job.pid < 0) {
        ::close(errPipe[0]);
        errno = job.forkErrno;
        return fail(pathError("fork/exec", path, job.forkErrno));
    }
    ChildFailure f{};
    size_t got = 0;
    while (got < sizeof f) {
        ssize_t r = ::read(errPipe[0], reinterpret_cast<char*>(&f) + got, sizeof f - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += size_t(r);
    }
    ::close(errPipe[0]);
    s->pid = job.pid;
    if (got == sizeof f) {
        // The child never ran the program: reap it here.
        while (::waitpid(job.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        s->reaped = true;
        s->waited = true;
        if (f.stage == 1) return fail(pathError("chdir", spec.dir, f.err));
        return fail(pathError("fork/exec", path, f.err));
    }

    if (tie) s->tiedSlot = tieSlot(job.pid);
    Process::State* raw = s.get();
    s->reader = std::thread([raw] { readerLoop(raw); });
    std::weak_ptr<Process::State> weak = s;
    s->ctxReg = ctx.onDone([weak] {
        if (auto st = weak.lock()) {
            st->ctxKilled.store(true);
            (void)killTreeOf(*st);
            if (st->wakeFd[1] >= 0) {
                char uno = 1;
                while (::write(st->wakeFd[1], &uno, 1) < 0 && errno == EINTR) {
                }
            }
        }
    });
    return Process(std::move(s));
}

ProcessResult runProcess(const Context& ctx, ProcessSpec spec) {
    ProcessResult r;
    auto p = startProcess(ctx, std::move(spec));
    if (!p) {
        r.status = fail(p.error());
        return r;
    }
    r.status = p->wait();
    r.out = p->outText();
    r.err = p->errText();
    r.exitCode = p->exitCode();
    return r;
}

Result<void> KillTree(Process* p) {
    if (!p || !p->s_) return {};
    return killTreeOf(*p->s_);
}

Result<std::string> lookPath(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        struct stat st {};
        int err = 0;
        if (::stat(name.c_str(), &st) != 0) {
            err = errno;
        } else if (S_ISDIR(st.st_mode)) {
            err = EISDIR;
        } else if (::access(name.c_str(), X_OK) != 0) {
            err = EACCES;
        }
        if (err) return fail(Sprintf("exec: %q: %s", name, pathError("stat", name, err).text()));
        return name;
    }
    const char* p = std::getenv("PATH");
    return lookPathIn(name, p ? p : "");
}

bool runsAsRoot() {
    return ::geteuid() == 0;
}

Result<ProcessSpec> throughPkexec(ProcessSpec spec) {
    std::string pkexec = TRY(lookPath("pkexec"));
    std::string program = TRY(lookPath(spec.path));
    spec.args.insert(spec.args.begin(), program);
    spec.path = pkexec;
    return spec;
}

void setAtarActivo(bool on) {
    if (on) installTieHandlers();
    gAtar.store(on);
}

bool atarActivo() {
    return gAtar.load();
}

void RefreshPath() {}

}  // namespace studio
