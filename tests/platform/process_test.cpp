/*
 * Drives startProcess and runProcess against real children, mostly short shell scripts, and
 * compares their exact output, exit codes and error texts. Tests about ending a tree poll until
 * the expected descendants exist, note their pids, kill or cancel, wait on the handle, and then
 * poll until those pids are gone, because the handle's wait answers for the direct child alone.
 * The tie switch and PATH belong to the whole test program, so the tests that change them put them
 * back at their end.
 */
#include "platform/process.h"
#include "platform/userdirs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "base/files.h"
#include "base/strings.h"
#include "platform/consolecmd.h"
#include "support/media.h"
#include "support/procs.h"
#include "support/tempdir.h"

using namespace studio;

namespace {

ProcessSpec cmd(const std::string& path, std::vector<std::string> args = {}) {
    ProcessSpec s;
    s.path = path;
    s.args = std::move(args);
    return s;
}

// The script travels as one argument after -c, so only sh parses its quoting. Inside it $$ is the
// pid of that shell, which lets a script signal itself.
ProcessSpec sh(const std::string& script) {
    ProcessSpec s;
    s.path = "sh";
    s.args = {"-c", script};
    return s;
}

// The environment variable wins over the compiled-in macro of the same name. The path is joined,
// not normalised: "/b/bin" gives "/b/bin/../fakes".
std::string fakesDir() {
    const char* bin = std::getenv("TOLVANE_BIN_DIR");
    return std::string(bin ? bin : TOLVANE_BIN_DIR) + "/../fakes";
}

// The first line a child prints, waited for.
struct FirstLine {
    // Guards line and got, which the line callback writes while a test may be blocked in wait().
    std::mutex mu;
    std::condition_variable cv;
    std::string line;
    bool got = false;
    // The callback keeps a pointer to this object, so the object must outlive the process that
    // prints. The tests declare it before the process handle, which makes it be destroyed after
    // it.
    LineFunc fn() {
        return [this](std::string_view l) {
            std::lock_guard lk(mu);
            if (got) return;
            line = l;
            got = true;
            cv.notify_all();
        };
    }
    // Gives up after 20 seconds and returns an empty string, so callers must check the content.
    // The predicate also covers a line that arrived before the call.
    std::string wait() {
        std::unique_lock lk(mu);
        cv.wait_for(lk, std::chrono::seconds(20), [&] { return got; });
        return line;
    }
};

}  // namespace

TEST(Process, CollectsOutputsAndReportsTheExit) {
    auto r = runProcess(Context::background(), sh("echo salida; echo error >&2; exit 3"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.status.error().text(), "exit status 3");
    EXPECT_TRUE(r.status.error().is(kExitError));
    ASSERT_NE(r.status.error().as<ExitDetail>(), nullptr);
    // The code is available in two places: in the typed detail of the error, for callers that only
    // pass the status on, and in the result itself.
    EXPECT_EQ(r.status.error().as<ExitDetail>()->code, 3);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, "salida\n");
    EXPECT_EQ(r.err, "error\n");

    auto ok = runProcess(Context::background(), sh("printf hola"));
    EXPECT_TRUE(ok.ok());
    EXPECT_EQ(ok.exitCode, 0);
    EXPECT_EQ(ok.out, "hola");

    auto killed = runProcess(Context::background(), sh("kill -TERM $$"));
    EXPECT_EQ(killed.status.error().text(), "signal: terminated");
    // A child ended by a signal has no exit code, so -1 stands in and the status text names the
    // signal.
    EXPECT_EQ(killed.exitCode, -1);
}

TEST(Process, ArgumentsAreNeverReadByAShell) {
    ProcessSpec s;
    s.path = "printf";
    // printf applies its format again for each remaining argument, so each one comes back followed
    // by a bar. The last, empty argument still counts, which is why the expected text ends in two
    // bars.
    s.args = {"%s|", "a b", "$(echo no)", "'; echo no", ""};
    auto r = runProcess(Context::background(), s);
    ASSERT_TRUE(r.ok()) << r.status.error().text();
    EXPECT_EQ(r.out, "a b|$(echo no)|'; echo no||");
}

TEST(Process, StreamsLinesAsTheyCome) {
    std::vector<std::string> out, err;
    // The script covers the line-splitting cases: "b\r\n" loses its carriage return, an empty line
    // is kept, and "c" is delivered although no newline ends it. That makes four lines.
    ProcessSpec s = sh("printf 'a\\nb\\r\\n\\nc'; printf 'x\\ny\\n' >&2");
    s.out = Output::lines([&](std::string_view l) { out.emplace_back(l); });
    s.err = Output::lines([&](std::string_view l) { err.emplace_back(l); });
    auto r = runProcess(Context::background(), s);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(out, (std::vector<std::string>{"a", "b", "", "c"}));
    EXPECT_EQ(err, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(r.out, "");  // streamed, not kept
}

TEST(Process, StandardInput) {
    // Bigger than any pipe buffer both ways: writing and reading must interleave.
    std::string big;
    // Comes to about 2.7 MB. If the parent wrote everything before reading, cat would block on its
    // full output, stop reading, and both sides would wait forever.
    for (int i = 0; i < 200000; ++i) big += "línea " + std::to_string(i) + "\n";
    ProcessSpec s;
    s.path = "cat";
    s.in = Input::fromText(big);
    auto r = runProcess(Context::background(), s);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.out, big);

    ProcessSpec p;
    p.path = "cat";
    p.in = Input::pipe();
    auto proc = startProcess(Context::background(), p);
    ASSERT_TRUE(proc);
    ASSERT_TRUE(proc->writeStdin("uno\n"));
    ASSERT_TRUE(proc->writeStdin("dos\n"));
    // cat ends only at end of file, so the input has to be closed before wait() or neither would
    // finish.
    proc->closeStdin();
    ASSERT_TRUE(proc->wait());
    EXPECT_EQ(proc->outText(), "uno\ndos\n");
    EXPECT_FALSE(proc->writeStdin("tarde"));

    // A child that stops reading gives an error to the writer, not the end of the program.
    ProcessSpec q = sh("exit 0");
    q.in = Input::pipe();
    auto gone = startProcess(Context::background(), q);
    ASSERT_TRUE(gone);
    ASSERT_TRUE(waitUntil([&] { return gone->exited(); }));
    // The child is known to have exited, so nobody can read this pipe. Such a write raises
    // SIGPIPE, whose default action would end the whole test program, so the failure must come
    // back as a result.
    EXPECT_FALSE(gone->writeStdin(std::string(1 << 20, 'x')));
    EXPECT_TRUE(gone->wait());

    // Without an input the child reads an empty one.
    auto none = runProcess(Context::background(), sh("cat; echo fin"));
    EXPECT_EQ(none.out, "fin\n");
}

TEST(Process, WorkingFolderAndEnvironment) {
    TempDir dir;
    setenv("TOLVANE_PRUEBA_QUITAR", "sigue", 1);
    setenv("TOLVANE_PRUEBA_HEREDAR", "heredado", 1);
    // The form ${VAR-word} without a colon prints the word only when the variable is unset. A
    // variable left empty would print an empty line, so removal and emptying are told apart.
    ProcessSpec s = sh("pwd; echo $FOO; echo ${TOLVANE_PRUEBA_QUITAR-quitada}; echo $TOLVANE_PRUEBA_HEREDAR");
    s.dir = dir.path();
    s.env = {{"FOO", "bar baz"}, {"TOLVANE_PRUEBA_HEREDAR", "cambiado"}};
    s.unsetEnv = {"TOLVANE_PRUEBA_QUITAR"};
    auto r = runProcess(Context::background(), s);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.out, dir.path() + "\nbar baz\nquitada\ncambiado\n");

    // PATH given to the child is also where its program is looked up.
    std::string tool = makeScript(dir.path(), "herramienta", "echo soy la herramienta");
    ProcessSpec t;
    t.path = "herramienta";
    t.env = {{"PATH", dir.path() + ":/usr/bin:/bin"}};
    auto rt = runProcess(Context::background(), t);
    ASSERT_TRUE(rt.ok()) << rt.status.error().text();
    EXPECT_EQ(rt.out, "soy la herramienta\n");
}

TEST(Process, StartFailures) {
    TempDir dir;
    std::string plain = dir.join("no-ejecutable");
    // The file exists but has no execute bit, which separates "permission denied" from "no such
    // file".
    ASSERT_TRUE(writeFile(plain, "#!/bin/sh\n", 0644));
    ProcessSpec badDir = cmd("true");
    badDir.dir = "/no/existe";
    // A bare name fails in the PATH lookup, while a path with a slash gets the system's own error.
    // The bad folder is reported as a chdir failure even though its program exists.
    struct Case {
        ProcessSpec spec;
        std::string want;
    } cases[] = {
        {cmd("tolvane-no-existe"), "exec: \"tolvane-no-existe\": executable file not found in $PATH"},
        {cmd("/no/existe"), "fork/exec /no/existe: no such file or directory"},
        {cmd(plain), "fork/exec " + plain + ": permission denied"},
        {badDir, "chdir /no/existe: no such file or directory"},
    };
    for (auto& c : cases) {
        auto p = startProcess(Context::background(), c.spec);
        ASSERT_FALSE(p) << c.want;
        EXPECT_EQ(p.error().text(), c.want);
    }
    // A context cancelled beforehand makes the start itself fail, so there is no handle to wait
    // on.
    auto [ctx, cancel] = withCancel(Context::background());
    cancel();
    auto p = startProcess(ctx, cmd("true"));
    ASSERT_FALSE(p);
    EXPECT_TRUE(p.error().is(kCanceled));

    EXPECT_EQ(*lookPath("sh"), "/usr/bin/sh");
    EXPECT_FALSE(lookPath("/no/existe"));
    EXPECT_EQ(executablePath()->substr(executablePath()->rfind('/') + 1), "test_platform");
}

TEST(Process, KillTreeEndsTheWholeTree) {
    // Two in the child's group, one that left it for a session of its own.
    auto p = startProcess(Context::background(), sh("sleep 300 & setsid sleep 300 & sleep 300"));
    ASSERT_TRUE(p);
    // The shell has two background sleeps and one in the foreground. Killing before all three
    // exist would test a smaller tree.
    ASSERT_TRUE(waitUntil([&] { return childrenOf(p->pid()).size() == 3; }));
    // Taken before the kill: once the shell is gone its children get another parent and can't be
    // found through its pid.
    auto sleeps = childrenOf(p->pid());
    ASSERT_TRUE(KillTree(&*p));
    auto w = p->wait();
    EXPECT_EQ(w.error().text(), "signal: killed");
    // These are not the test's own children, so wait() says nothing about them and their end has
    // to be polled.
    for (pid_t s : sleeps) EXPECT_TRUE(waitUntil([&] { return !processAlive(s); })) << s;

    // A reaped child is never signalled again.
    auto again = KillTree(&*p);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text(), "el proceso ya había terminado");
    // A null pointer and a handle without a process both count as success, since there is nothing
    // to end.
    EXPECT_TRUE(KillTree(nullptr));
    Process empty;
    EXPECT_TRUE(KillTree(&empty));
}

TEST(Process, TheContextEndsTheTree) {
    auto [ctx, cancel] = withCancel(Context::background());
    auto p = startProcess(ctx, sh("sleep 300 & sleep 300"));
    ASSERT_TRUE(p);
    ASSERT_TRUE(waitUntil([&] { return childrenOf(p->pid()).size() == 2; }));
    auto sleeps = childrenOf(p->pid());
    cancel();
    auto w = p->wait();
    ASSERT_FALSE(w);
    // The shell was in fact killed, but wait() reports the cancellation that caused it and not the
    // signal.
    EXPECT_TRUE(w.error().is(kCanceled));
    for (pid_t s : sleeps) EXPECT_TRUE(waitUntil([&] { return !processAlive(s); })) << s;

    // A deadline, with the output gathered before it.
    auto [tctx, tcancel] = withTimeout(Context::background(), 0.3);
    CancelOnExit c{tcancel};
    // exec makes the sleep take over the shell's pid, so a single process must be ended. What it
    // printed earlier is still returned beside the error.
    auto r = runProcess(tctx, sh("echo antes; exec sleep 300"));
    EXPECT_TRUE(r.status.error().is(kDeadlineExceeded));
    EXPECT_EQ(r.out, "antes\n");
}

TEST(Process, OutputsHeldByAProcessThatLeftTheTreeCloseAfterTheirLimit) {
    // The child's own child leaves the tree (its parent ends at once, so it
    // belongs to nobody the studio knows) and keeps the child's outputs.
    TempDir tmp;
    std::string pidFile = tmp.join("fuera.pid");
    auto [ctx, cancel] = withCancel(Context::background());
    // The subshell exits at once and orphans the inner shell, which setsid has put in its own
    // session. The pid is written to a temporary name and then renamed, so the file is complete as
    // soon as it exists, and exec keeps that pid for the sleep.
    ProcessSpec spec = sh("(setsid sh -c 'echo $$ > " + pidFile + ".tmp; mv " + pidFile + ".tmp " + pidFile +
                          "; exec sleep 300' &); echo antes; exec sleep 300");
    FirstLine first;
    spec.out = Output::lines(first.fn());
    spec.err = Output::collect();
    // The orphan keeps the pipes open for 300 seconds, so without this limit wait() would not see
    // end of file until then.
    spec.esperaSalida = 0.5;
    auto p = startProcess(ctx, std::move(spec));
    ASSERT_TRUE(p);
    ASSERT_EQ(first.wait(), "antes");
    ASSERT_TRUE(waitUntil([&] { return fileExists(pidFile); }));
    // A missing file becomes 0 and stops at the next assertion. That matters because kill with pid
    // 0 would signal the test's own process group.
    pid_t fuera = pid_t(std::stol(trimSpace(readFile(pidFile).value_or("0"))));
    ASSERT_GT(fuera, 0);
    cancel();
    // Runs on another thread so that a wait() that hangs becomes a failed assertion after 30
    // seconds.
    auto waited = std::async(std::launch::async, [&] { return p->wait(); });
    bool answered = waited.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Read before the kill below, which in turn must precede the assertions: the destructor of a
    // future from std::async blocks until its task ends, and killing the orphan closes the pipes
    // that could keep it stuck.
    bool held = processAlive(fuera);
    ::kill(fuera, SIGKILL);
    ASSERT_TRUE(answered) << "wait did not answer after the outputs' limit";
    EXPECT_TRUE(held) << "the process holding the outputs had ended: nothing was tested";
    auto w = waited.get();
    ASSERT_FALSE(w);
    EXPECT_TRUE(w.error().is(kCanceled));
}

TEST(Process, ADroppedHandleEndsItsChild) {
    pid_t pid;
    {
        auto p = startProcess(Context::background(), cmd("sleep", {"300"}));
        ASSERT_TRUE(p);
        pid = p->pid();
        EXPECT_FALSE(p->exited());
    }
    // Checked without polling, so the handle's destructor must have finished ending the child
    // before it returns.
    EXPECT_FALSE(processAlive(pid));

    // A detached one runs on and is reaped by itself.
    auto d = startProcess(Context::background(), sh("sleep 0.2"));
    ASSERT_TRUE(d);
    pid_t dp = d->pid();
    d->detach();
    // A dead process keeps its /proc entry until it is reaped, so the entry vanishing proves the
    // reaping and not just the exit.
    EXPECT_TRUE(waitUntil([&] { return !fileExists("/proc/" + std::to_string(dp) + "/stat"); }));
}

TEST(Process, TiedChildrenEndWithTheProgram) {
    std::string fake = fakesDir() + "/proceso_atado";
    ASSERT_TRUE(fileExists(fake)) << fake;

    struct Case {
        std::string mode;
        int signal;     // sent to the program; 0: it exits by itself
        int groupDies;  // 1: the grandchildren end too, 0: they run on, -1: not looked at
    } cases[] = {
        // Nothing runs in a killed program: the child's supervisor, told by
        // the kernel, ends the group.
        {"atado", SIGKILL, 1},
        {"atado", SIGTERM, 1},  {"atado", SIGINT, 1},   {"atado", SIGHUP, 1},
        {"atado-sale", 0, 1},   {"suelto", SIGTERM, 0},
    };
    // Every process below pid, from /proc.
    auto below = [](pid_t pid) {
        // The starting pid is left out of the result. The order is depth first, but callers use
        // only the count and the members.
        std::vector<pid_t> out, queue{pid};
        while (!queue.empty()) {
            pid_t p = queue.back();
            queue.pop_back();
            for (pid_t c : childrenOf(p)) {
                out.push_back(c);
                queue.push_back(c);
            }
        }
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode + " " + std::to_string(c.signal));
        FirstLine first;
        ProcessSpec s;
        s.path = fake;
        s.args = {c.mode, "sh", "-c", "sleep 300 & sleep 300"};
        s.out = Output::lines(first.fn());
        // The pipe is how the "atado-sale" case is told to exit, by the line "sal".
        s.in = Input::pipe();
        auto prog = startProcess(Context::background(), s);
        ASSERT_TRUE(prog) << prog.error().text();
        pid_t child = std::atoi(first.wait().c_str());
        ASSERT_GT(child, 0);
        // A tied child is its supervisor, above the shell.
        bool tied = c.mode != "suelto";
        // Tied, the supervisor has the shell and its two sleeps below it, three in all. Untied,
        // the child is the shell itself, with two.
        size_t under = tied ? 3 : 2;
        ASSERT_TRUE(waitUntil([&] { return below(child).size() == under; }));
        auto grandchildren = below(child);
        if (c.signal) {
            ::kill(prog->pid(), c.signal);
        } else {
            ASSERT_TRUE(prog->writeStdin("sal\n"));
        }
        (void)prog->wait();
        // For an untied child the poll is expected to run out, so its limit drops from 10 to 0.5
        // to keep the test quick.
        EXPECT_EQ(waitUntil([&] { return !processAlive(child); }, tied ? 10 : 0.5), tied);
        for (pid_t g : grandchildren) {
            if (c.groupDies < 0) break;
            EXPECT_EQ(waitUntil([&] { return !processAlive(g); }, c.groupDies ? 10 : 0.3), c.groupDies == 1);
        }
        // Whatever outlived the program is ended here.
        ::kill(-child, SIGKILL);
    }
}

TEST(Process, ManyAtOnce) {
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 15; ++i) {
                // Every word is unique, such as "3-7", so output that reached the wrong caller
                // would show as a mismatch.
                std::string word = std::to_string(t) + "-" + std::to_string(i);
                auto r = runProcess(Context::background(), cmd("echo", {word}));
                if (r.ok() && r.out == word + "\n") ++good;
            }
        });
    }
    for (auto& th : threads) th.join();
    // One failed or mixed-up run among the 120 leaves the count short.
    EXPECT_EQ(good.load(), 8 * 15);
}

TEST(Process, ATiedChildOutlivesTheThreadThatStartedIt) {
    // The death signal belongs to the forking thread; a request thread ending must not end the child.
    setAtarActivo(true);
    // Lives outside the thread, so the handle survives it and its destructor can't be what ends
    // the child.
    Process p;
    std::thread([&] {
        ProcessSpec s = cmd("sleep", {"300"});
        s.atarAlPrograma = true;
        auto r = startProcess(Context::background(), s);
        ASSERT_TRUE(r);
        p = std::move(*r);
    }).join();
    // Leaves time for a signal caused by the thread's exit to arrive. Checked at once, the child
    // could look alive by luck.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(processAlive(p.pid()));
    EXPECT_FALSE(p.exited());
    ASSERT_TRUE(KillTree(&p));
    EXPECT_EQ(p.wait().error().text(), "signal: killed");
    setAtarActivo(false);
}

TEST(Process, ATiedChildAnswersAsTheProgramItRuns) {
    // The supervisor in between changes nothing the caller reads.
    setAtarActivo(true);
    // An empty status means success. The signal case matters most: the shell dies below the
    // supervisor, yet the caller must read a signal and -1, not an exit status such as 143.
    struct Case {
        std::string script, status, out;
        int code;
    } cases[] = {
        {"echo hola; echo mal >&2", "", "hola\n", 0},
        {"echo fin; exit 3", "exit status 3", "fin\n", 3},
        {"kill -TERM $$", "signal: terminated", "", -1},
        {"read l; echo \"$l\"", "", "dicho\n", 0},
    };
    for (const auto& c : cases) {
        ProcessSpec s = sh(c.script);
        s.atarAlPrograma = true;
        s.in = Input::fromText("dicho\n");
        auto r = runProcess(Context::background(), s);
        EXPECT_EQ(r.ok() ? "" : r.status.error().text(), c.status) << c.script;
        EXPECT_EQ(r.out, c.out) << c.script;
        EXPECT_EQ(r.exitCode, c.code) << c.script;
    }
    // A program that cannot run fails the start, as it does untied.
    TempDir dir;
    std::string plain = dir.join("no-ejecutable");
    ASSERT_TRUE(writeFile(plain, "#!/bin/sh\n", 0644));
    ProcessSpec badDir = cmd("true");
    badDir.dir = "/no/existe";
    // The refusal has to come back past the supervisor before startProcess answers, and not as a
    // later exit status.
    std::pair<ProcessSpec, std::string> refused[] = {
        {cmd(plain), "fork/exec " + plain + ": permission denied"},
        {badDir, "chdir /no/existe: no such file or directory"},
    };
    for (auto& [spec, want] : refused) {
        spec.atarAlPrograma = true;
        auto p = startProcess(Context::background(), spec);
        ASSERT_FALSE(p);
        EXPECT_EQ(p.error().text(), want);
    }
    setAtarActivo(false);
}

TEST(Process, ConsoleCommandPreparesATerminal) {
    TempDir dir;
    std::string term = makeScript(dir.path(), "xterm", "exit 0");
    const char* old = std::getenv("PATH");
    std::string saved = old ? old : "";
    // With only this folder in PATH, the lookup finds the fake xterm and no installed terminal.
    setenv("PATH", dir.path().c_str(), 1);
    // In the title "&" becomes "y" while "%", "|" and "^" are dropped with their spaces kept. In
    // the command and its arguments quotes are dropped and CR and LF each become a space, so
    // "log\"in\r\nya" ends as "login  ya".
    auto spec = ConsoleCommand("Tolvane: a & b % c | d ^", "/opt/herr \"x\"/tool", {"auth", "log\"in\r\nya"});
    ASSERT_TRUE(spec) << spec.error().text();
    EXPECT_EQ(spec->path, term);
    EXPECT_EQ(spec->args,
              (std::vector<std::string>{"-T", "Tolvane: a y b  c  d ", "-e", "/opt/herr x/tool", "auth", "login  ya"}));
    EXPECT_FALSE(spec->atarAlPrograma);
    setenv("PATH", "/nonexistent", 1);
    auto none = ConsoleCommand("t", "tool", {});
    // Restored before the assertion that follows, because a failing ASSERT leaves the test at once
    // and later tests would run with a useless PATH.
    setenv("PATH", saved.c_str(), 1);
    ASSERT_FALSE(none);
    EXPECT_NE(none.error().text().find("no hay una terminal"), std::string::npos);
}
